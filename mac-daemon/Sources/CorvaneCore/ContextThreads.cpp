#include "CorvaneCore/ContextThreads.h"

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace corvane::ContextThreads {

// The context's service: the jobs' threads, waited for when the context shuts down.
class Service final : public boost::asio::execution_context::service {
 public:
  using key_type = Service;
  static inline boost::asio::execution_context::id id;

  explicit Service(boost::asio::execution_context& owner)
      : service(owner), threads_(std::make_shared<Threads>()) {}

  ~Service() override {
    joinAll();
    // A job still running here is the one this context ended in: its thread lets itself go when it is done.
    std::lock_guard guard(threads_->lock);
    threads_->closed = true;
  }

  void start(Job job, Job wake = nullptr) {
    auto threads = threads_;
    std::vector<std::thread> ended;
    {
      std::lock_guard guard(threads->lock);
      ended.swap(threads->ended);
      auto at = threads->running.emplace(threads->running.end());
      at->wake = std::move(wake);
      // The new thread takes the lock before it files itself away, so it finds its own slot filled in.
      at->thread = std::thread([threads, at, job = std::move(job)]() mutable {
        job();
        job = nullptr;  // what the job holds goes while the context still stands
        std::unique_lock done(threads->lock);
        std::thread me = std::move(at->thread);
        Job wake = std::move(at->wake);
        threads->running.erase(at);
        if (threads->closed)
          me.detach();
        else
          threads->ended.push_back(std::move(me));
        threads->changed.notify_all();
        done.unlock();
        wake = nullptr;  // what it holds goes outside the lock
      });
    }
    // Threads whose jobs are over: each is at most leaving its last lines.
    for (auto& t : ended) t.join();
  }

  void shutdown() override { joinAll(); }

  // Waits for every running job but the one on this very thread, if the context ends inside a job of its own.
  void joinAll() {
    const auto self = std::this_thread::get_id();
    std::vector<Job> wakes;
    {
      std::lock_guard guard(threads_->lock);
      for (auto& r : threads_->running)
        if (r.wake && r.thread.get_id() != self) wakes.push_back(std::exchange(r.wake, nullptr));
    }
    // Outside the lock: a wake may wait for what its job holds, and the job takes the lock to end.
    for (auto& wake : wakes) wake();
    wakes.clear();
    std::vector<std::thread> ended;
    {
      std::unique_lock guard(threads_->lock);
      threads_->changed.wait(guard, [&] {
        return std::all_of(threads_->running.begin(), threads_->running.end(),
                           [&](const Running& r) { return r.thread.get_id() == self; });
      });
      ended.swap(threads_->ended);
    }
    for (auto& t : ended) t.join();
  }

 private:
  struct Running {
    std::thread thread;
    Job wake;  // none: the job ends by itself
  };
  struct Threads {
    std::mutex lock;
    std::condition_variable changed;
    std::list<Running> running;  // a job on each
    std::vector<std::thread> ended;  // their jobs done, not yet joined
    bool closed = false;             // the service is gone
  };

  std::shared_ptr<Threads> threads_;
};

void run(boost::asio::execution_context& context, Job job) {
  boost::asio::use_service<Service>(context).start(std::move(job));
}

void run(boost::asio::execution_context& context, Job job, Job wake) {
  boost::asio::use_service<Service>(context).start(std::move(job), std::move(wake));
}

void finish(boost::asio::execution_context& context) {
  if (boost::asio::has_service<Service>(context)) boost::asio::use_service<Service>(context).joinAll();
}

Runner runner(boost::asio::execution_context& context) {
  auto* service = &boost::asio::use_service<Service>(context);
  return [service](Job job) { service->start(std::move(job)); };
}

void run(boost::asio::io_context& context, Job job) {
  run(static_cast<boost::asio::execution_context&>(context), std::move(job));
}

void run(boost::asio::io_context& context, Job job, Job wake) {
  run(static_cast<boost::asio::execution_context&>(context), std::move(job), std::move(wake));
}

Runner runner(boost::asio::io_context& context) {
  return runner(static_cast<boost::asio::execution_context&>(context));
}

Job atPriority(QueuePriority priority, std::string name, Job job) {
  if (HostClock::isVirtual()) return job;
  return [priority, name = std::move(name), job = std::move(job)] {
    ThreadPriority::applyToThisThread(priority, name);
    job();
  };
}

}  // namespace corvane::ContextThreads
