#include "TethraKit/Client/KitBackground.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace tethra::KitBackground {

namespace kit_background_detail {
struct Worker {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable done;
  std::deque<std::function<void()>> jobs;
  uint64_t posted = 0;
  uint64_t finished = 0;
  Worker() {
    std::thread([this] {
      for (;;) {
        std::function<void()> job;
        {
          std::unique_lock lock(mutex);
          wake.wait(lock, [&] { return !jobs.empty(); });
          job = std::move(jobs.front());
          jobs.pop_front();
        }
        try {
          job();
        } catch (...) {
          // A failing job stays inside it; the worker goes on.
        }
        std::lock_guard lock(mutex);
        ++finished;
        done.notify_all();
      }
    }).detach();
  }
};
// Never destroyed: the detached thread may outlive static destruction.
Worker& worker() {
  static auto* w = new Worker;
  return *w;
}
}  // namespace kit_background_detail

void post(std::function<void()> job) {
  auto& w = kit_background_detail::worker();
  std::lock_guard lock(w.mutex);
  w.jobs.push_back(std::move(job));
  ++w.posted;
  w.wake.notify_one();
}

void drain() {
  auto& w = kit_background_detail::worker();
  std::unique_lock lock(w.mutex);
  auto target = w.posted;
  w.done.wait(lock, [&] { return w.finished >= target; });
}

}  // namespace tethra::KitBackground
