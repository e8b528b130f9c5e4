#pragma once
// A timer that fires every `period` (the first time one period after it
// starts) until it is stopped or replaced. Starting cancels a running one.
// The fire runs on the io_context's pool, or on the context's shared queue of
// a level (a thread at that level), never under the timer's lock; a fire that
// was already due when the timer stopped is dropped.
#include <cstdint>
#include <functional>
#include <memory>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/ThreadPriority.h"

namespace boost::asio {
class io_context;
}

namespace corvane {

class RepeatingTimer {
 public:
  explicit RepeatingTimer(boost::asio::io_context& ctx);
  // Fires on the context's shared queue of `level` (a thread at that level; the pool when none is named).
  RepeatingTimer(boost::asio::io_context& ctx, QueuePriority level);
  ~RepeatingTimer();
  RepeatingTimer(const RepeatingTimer&) = delete;
  RepeatingTimer& operator=(const RepeatingTimer&) = delete;

  void start(HostClock::duration period, std::function<void()> fire);
  // Only when none runs; true when this call started it.
  bool startIfStopped(HostClock::duration period, std::function<void()> fire);
  void stop();
  bool running() const;

 private:
  struct State;
  static void arm(std::weak_ptr<State> weak, uint64_t generation, HostClock::duration period,
                  std::shared_ptr<std::function<void()>> fire);

  std::shared_ptr<State> state_;
};

}  // namespace corvane
