#pragma once
// An Asio executor whose work runs in the Qt event loop of the main thread.
// Timers and sockets made from it belong to the io_context it names (its
// threads wait on them); their completions, and coroutines spawned on it,
// resume on the GUI thread. Its queue drops work once closed, when the loop
// is gone. No Qt header here: the queue's receiver lives in the .cpp.
#include <boost/asio/execution.hpp>
#include <boost/asio/io_context.hpp>

#include <memory>
#include <mutex>
#include <utility>

namespace corvane {

struct QtMainJob {
  virtual ~QtMainJob() = default;
  virtual void run() = 0;
};

// Jobs posted from any thread into the event loop of the thread that made it.
class QtMainQueue {
 public:
  // On the GUI thread, once its application object exists.
  static std::shared_ptr<QtMainQueue> make();
  ~QtMainQueue();
  QtMainQueue(const QtMainQueue&) = delete;
  QtMainQueue& operator=(const QtMainQueue&) = delete;

  void push(std::unique_ptr<QtMainJob> job);
  // Later jobs are dropped, queued ones discarded; on the GUI thread.
  void close();

 private:
  QtMainQueue();
  struct Receiver;
  std::mutex m_;
  Receiver* receiver_ = nullptr;
};

class QtMainExecutor {
 public:
  QtMainExecutor(std::shared_ptr<QtMainQueue> queue, boost::asio::io_context& ctx)
      : queue_(std::move(queue)), ctx_(&ctx) {}

  boost::asio::execution_context& query(boost::asio::execution::context_t) const noexcept { return *ctx_; }
  static constexpr boost::asio::execution::blocking_t query(boost::asio::execution::blocking_t) noexcept {
    return boost::asio::execution::blocking.never;
  }
  QtMainExecutor require(boost::asio::execution::blocking_t::never_t) const { return *this; }

  template <class F>
  void execute(F f) const {
    struct Job final : QtMainJob {
      explicit Job(F fn) : fn(std::move(fn)) {}
      void run() override { std::move(fn)(); }
      F fn;
    };
    queue_->push(std::make_unique<Job>(std::move(f)));
  }

  friend bool operator==(const QtMainExecutor& a, const QtMainExecutor& b) noexcept {
    return a.queue_ == b.queue_ && a.ctx_ == b.ctx_;
  }
  friend bool operator!=(const QtMainExecutor& a, const QtMainExecutor& b) noexcept { return !(a == b); }

 private:
  std::shared_ptr<QtMainQueue> queue_;
  boost::asio::io_context* ctx_;
};

}  // namespace corvane
