#pragma once
// Blocking jobs of several askers (the devices wanting thumbnails), run a few at a time and taken
// in turn: each asker's jobs in the order it asked; a free place goes to the waiting asker with
// the fewest jobs running, then to the one served longest ago, so that one device asking for many
// slow pictures never holds up another's.
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "CorvaneEngine/Folders/Deadline.h"

namespace corvane {

class FairLane : public std::enable_shared_from_this<FairLane> {
 public:
  // `runner` runs each job (a pool of threads; tests run them inline); at most `width` at once.
  static std::shared_ptr<FairLane> make(Deadline::Runner runner, std::size_t width);

  void post(const std::string& asker, std::function<void()> job);
  // A runner whose jobs wait in `asker`'s turn.
  Deadline::Runner runnerFor(std::string asker);

 private:
  FairLane(Deadline::Runner runner, std::size_t width) : runner_(std::move(runner)), width_(width) {}
  struct Asker {
    std::deque<std::function<void()>> waiting;
    std::size_t running = 0;
    uint64_t served = 0;  // when its last job started (0: never), in starts of the lane
    uint64_t since = 0;   // when it began to wait
  };
  // The next job to start, taking a place for it; none when the lane is full or nothing waits.
  std::function<void()> nextLocked();
  void start(const std::string& asker, std::function<void()> job);

  const Deadline::Runner runner_;
  const std::size_t width_;
  std::mutex lock_;
  std::map<std::string, Asker> askers_;  // those with jobs waiting or running
  std::size_t running_ = 0;
  uint64_t tick_ = 0;
  std::string nextAsker_;  // whose job `nextLocked` gave
};

inline std::shared_ptr<FairLane> FairLane::make(Deadline::Runner runner, std::size_t width) {
  return std::shared_ptr<FairLane>(new FairLane(std::move(runner), width == 0 ? 1 : width));
}

inline void FairLane::post(const std::string& asker, std::function<void()> job) {
  std::function<void()> next;
  std::string whose;
  {
    std::lock_guard guard(lock_);
    auto& a = askers_[asker];
    if (a.waiting.empty()) a.since = ++tick_;
    a.waiting.push_back(std::move(job));
    next = nextLocked();
    whose = nextAsker_;
  }
  if (next) start(whose, std::move(next));
}

inline Deadline::Runner FairLane::runnerFor(std::string asker) {
  return [self = shared_from_this(), asker = std::move(asker)](std::function<void()> job) {
    self->post(asker, std::move(job));
  };
}

inline std::function<void()> FairLane::nextLocked() {
  if (running_ >= width_) return nullptr;
  auto pick = askers_.end();
  for (auto it = askers_.begin(); it != askers_.end(); ++it) {
    if (it->second.waiting.empty()) continue;
    const auto& a = it->second;
    if (pick == askers_.end()) {
      pick = it;
      continue;
    }
    const auto& b = pick->second;
    if (std::tie(a.running, a.served, a.since) < std::tie(b.running, b.served, b.since)) pick = it;
  }
  if (pick == askers_.end()) return nullptr;
  auto& a = pick->second;
  auto job = std::move(a.waiting.front());
  a.waiting.pop_front();
  if (!a.waiting.empty()) a.since = tick_ + 1;
  ++a.running;
  a.served = ++tick_;
  ++running_;
  nextAsker_ = pick->first;
  return job;
}

inline void FairLane::start(const std::string& asker, std::function<void()> job) {
  runner_([self = shared_from_this(), asker, job = std::move(job)] {
    job();
    std::function<void()> next;
    std::string whose;
    {
      std::lock_guard guard(self->lock_);
      --self->running_;
      if (auto it = self->askers_.find(asker); it != self->askers_.end() && --it->second.running == 0 &&
                                               it->second.waiting.empty())
        self->askers_.erase(it);
      next = self->nextLocked();
      whose = self->nextAsker_;
    }
    if (next) self->start(whose, std::move(next));
  });
}

}  // namespace corvane
