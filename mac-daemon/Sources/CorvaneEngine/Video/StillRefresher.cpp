#include "CorvaneEngine/Video/StillRefresher.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>

#include "CorvaneCore/Async.h"

namespace corvane {

struct StillRefresher::Task {
  std::atomic<bool> cancelled{false};
};

std::shared_ptr<StillRefresher> StillRefresher::create(boost::asio::io_context& ctx) {
  return std::shared_ptr<StillRefresher>(new StillRefresher(ctx));
}

StillRefresher::~StillRefresher() {
  if (auto t = state_.with([](State& s) { return s.task; })) t->cancelled = true;
}

void StillRefresher::start(std::function<void()> onRefresh) {
  auto task = std::make_shared<Task>();
  state_.with([&](State& s) {
    if (s.task) s.task->cancelled = true;
    s = State{};
    s.task = task;
  });
  std::weak_ptr<StillRefresher> weak = weak_from_this();
  boost::asio::co_spawn(
      ctx_,
      [weak, task, onRefresh = std::move(onRefresh)]() -> boost::asio::awaitable<void> {
        while (!task->cancelled) {
          co_await after(pollInterval);
          bool fire = false;
          {
            // Held only for this poll: a released refresher ends the task.
            auto self = weak.lock();
            if (!self || task->cancelled) co_return;
            fire = self->due(HostClock::now());
          }
          if (fire) onRefresh();
        }
      },
      boost::asio::detached);
}

bool StillRefresher::due(HostClock::time_point now) {
  return state_.with([&](State& s) {
    if (s.refreshed || !s.lastFrameAt || now - *s.lastFrameAt < stillAfter) return false;
    s.refreshed = true;
    return true;
  });
}

void StillRefresher::noteFrame(HostClock::time_point at) {
  state_.with([&](State& s) {
    s.lastFrameAt = at;
    s.refreshed = false;
  });
}

void StillRefresher::postpone(double seconds, HostClock::time_point now) {
  state_.with([&](State& s) {
    if (!s.task) return;
    s.lastFrameAt = now + HostClock::fromSeconds(seconds) - stillAfter;
    s.refreshed = false;
  });
}

void StillRefresher::stop() {
  state_.with([](State& s) {
    if (s.task) s.task->cancelled = true;
    s = State{};
  });
}

bool StillRefresher::isRunning() const {
  return state_.read([](const State& s) { return s.task != nullptr; });
}

}  // namespace corvane
