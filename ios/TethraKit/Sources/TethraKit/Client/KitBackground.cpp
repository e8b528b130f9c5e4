#include "TethraKit/Client/KitBackground.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "CorvaneCore/ContextThreads.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/ThreadPriority.h"

namespace tethra::KitBackground {

namespace kit_background_detail {
struct Worker {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable done;
  std::deque<std::function<void()>> jobs;
  uint64_t posted = 0;
  uint64_t finished = 0;
  // Long work nobody waits on runs at the utility level: the file worker, by default.
  explicit Worker(const char* name, corvane::QueuePriority priority = corvane::QueuePriority::utility) {
    std::thread([this, name, priority] {
      corvane::ThreadPriority::applyToThisThread(priority, name);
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
// Never destroyed: the detached threads may outlive static destruction.
Worker& worker() {
  static auto* w = new Worker("vorn.kit.files");
  return *w;
}
Worker& decoder() {
  static auto* w = new Worker("vorn.kit.decode", corvane::QueuePriority::userInitiated);
  return *w;
}

// A worker of its own name and priority.
Worker* named(const char* name, corvane::QueuePriority priority) { return new Worker(name, priority); }
Worker& transcripts() {
  static auto* w = named("vorn.rodazi.transcript", corvane::QueuePriority::utility);
  return *w;
}
Worker& thumbnailDecoder(corvane::QueuePriority priority) {
  static auto* asked = named("vorn.kit.thumbs", corvane::QueuePriority::userInitiated);
  static auto* desk = named("vorn.kit.desk.thumbs", corvane::QueuePriority::utility);
  return priority == corvane::QueuePriority::utility ? *desk : *asked;
}

void post(Worker& w, std::function<void()> job) {
  std::lock_guard lock(w.mutex);
  w.jobs.push_back(std::move(job));
  ++w.posted;
  w.wake.notify_one();
}

void drain(Worker& w) {
  std::unique_lock lock(w.mutex);
  auto target = w.posted;
  w.done.wait(lock, [&] { return w.finished >= target; });
}
}  // namespace kit_background_detail

void once(boost::asio::io_context& main, const char* name, corvane::QueuePriority priority,
          std::function<void()> job) {
  if (corvane::HostClock::isVirtual()) {
    boost::asio::post(main, std::move(job));
    return;
  }
  // A thread of `main`'s own: the context's end waits for it, so what the job hands back never
  // reaches a context that is gone.
  corvane::ContextThreads::run(main, [name, priority, job = std::move(job)] {
    corvane::ThreadPriority::applyToThisThread(priority, name);
    job();
  });
}

void post(std::function<void()> job) { kit_background_detail::post(kit_background_detail::worker(), std::move(job)); }
void drain() { kit_background_detail::drain(kit_background_detail::worker()); }
void decode(std::function<void()> job) { kit_background_detail::post(kit_background_detail::decoder(), std::move(job)); }
void drainDecodes() { kit_background_detail::drain(kit_background_detail::decoder()); }
void transcript(std::function<void()> job) {
  kit_background_detail::post(kit_background_detail::transcripts(), std::move(job));
}
void drainTranscripts() { kit_background_detail::drain(kit_background_detail::transcripts()); }
void decodeThumbnails(corvane::QueuePriority priority, std::function<void()> job) {
  kit_background_detail::post(kit_background_detail::thumbnailDecoder(priority), std::move(job));
}
void drainThumbnailDecodes() {
  for (auto priority : {corvane::QueuePriority::userInitiated, corvane::QueuePriority::utility})
    kit_background_detail::drain(kit_background_detail::thumbnailDecoder(priority));
}

}  // namespace tethra::KitBackground
