#include "CorvaneApp/BlockingJobs.h"

#include <vector>

namespace corvane {

BlockingJobs::~BlockingJobs() { join(); }

void BlockingJobs::run(std::function<void()> job) {
  std::vector<std::thread> finished;
  {
    std::unique_lock lock(mutex_);
    if (closed_) {
      lock.unlock();
      job();
      return;
    }
    // Threads of jobs already over are joined here, so a long-running host
    // does not keep one per password check until it quits.
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (it->done->load(std::memory_order_acquire)) {
        finished.push_back(std::move(it->thread));
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([job = std::move(job), done]() mutable {
      job();
      // What the job holds goes before it counts as over.
      job = nullptr;
      done->store(true, std::memory_order_release);
    });
    workers_.push_back(Worker{std::move(thread), std::move(done)});
  }
  for (auto& t : finished) t.join();
}

void BlockingJobs::join() {
  std::list<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    workers.swap(workers_);
  }
  for (auto& w : workers)
    if (w.thread.joinable()) w.thread.join();
}

}  // namespace corvane
