#pragma once
// Work that may block for a while (the account password check) runs here,
// away from the engine's threads, on threads the host can wait for: the host
// joins them before its io_context goes, so a job that posts its answer to
// that context never posts into a destroyed one.
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace corvane {

class BlockingJobs {
 public:
  BlockingJobs() = default;
  ~BlockingJobs();
  BlockingJobs(const BlockingJobs&) = delete;
  BlockingJobs& operator=(const BlockingJobs&) = delete;

  // Runs `job` on a thread of its own. Once `join` has begun, the job runs at
  // once on the caller instead, so nothing given late is lost or left running.
  void run(std::function<void()> job);
  // Waits for every job given so far; later jobs run on their callers.
  void join();

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;
  std::list<Worker> workers_;
  bool closed_ = false;
};

}  // namespace corvane
