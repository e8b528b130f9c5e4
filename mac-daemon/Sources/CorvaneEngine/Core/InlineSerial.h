#pragma once
// Jobs that must not overlap and must keep the order in which they were handed
// in, run where they are handed in rather than on a queue of their own: the
// caller that finds no job running runs its own, then every job handed in
// meanwhile (from other threads, or from inside a job), each outside the lock.
// A caller that finds one running leaves its job to that caller and returns at
// once, so that a job may hand in another without waiting for itself.
#include <deque>
#include <functional>
#include <mutex>

namespace corvane {

class InlineSerial {
 public:
  using Job = std::function<void()>;

  // Runs the job now, or after the jobs before it on the thread running them. A job that throws
  // hands the exception to whoever ran it; the jobs behind it run with the next call.
  void run(Job job);

 private:
  std::mutex lock_;
  std::deque<Job> pending_;
  bool running_ = false;
};

}  // namespace corvane
