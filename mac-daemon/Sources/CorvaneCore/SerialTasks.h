#pragma once
// The engine's chain of asynchronous jobs: each job starts only after the one
// enqueued before it has completed, whether it succeeded, failed or was
// cancelled. Enqueueing returns at once.
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace boost::asio {
class io_context;
}

namespace corvane {

class SerialTasks {
 public:
  using Job = std::function<boost::asio::awaitable<void>()>;

  explicit SerialTasks(boost::asio::io_context& ctx);
  ~SerialTasks();
  SerialTasks(const SerialTasks&) = delete;
  SerialTasks& operator=(const SerialTasks&) = delete;

  void enqueue(Job job);
  // Jobs enqueued and not yet completed (the running one included); the hang
  // watchdog reads it.
  std::size_t length() const;
  // Called with the failure text of a job that threw; later jobs still run.
  void setOnFailure(std::function<void(const std::string&)> fn);

  struct State;  // shared with the running chain, so jobs outlive no state

  // A hold on the chain that does not keep it: for a thread of its own (a child's exit report) that
  // may report after the chain's owner is gone, when its job is dropped.
  class Weak {
   public:
    // False (the job dropped) once the chain is gone.
    bool enqueue(Job job) const;

   private:
    friend class SerialTasks;
    std::weak_ptr<State> state_;
  };
  Weak weak() const;

 private:
  static void enqueueOn(const std::shared_ptr<State>& state, Job job);
  std::shared_ptr<State> state_;
};

}  // namespace corvane
