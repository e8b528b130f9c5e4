#include "CorvaneEngine/Iroh/HangWatchdog.h"

#include <time.h>

#include "CorvaneCore/ThreadPriority.h"

namespace corvane {

std::shared_ptr<HangWatchdog> HangWatchdog::make(std::vector<Probe> probes, HangAction action, Clock now, Log log,
                                                 std::function<void()> onHang) {
  return std::shared_ptr<HangWatchdog>(
      new HangWatchdog(std::move(probes), action, std::move(now), std::move(log), std::move(onHang)));
}

HangWatchdog::HangWatchdog(std::vector<Probe> probes, HangAction action, Clock now, Log log,
                           std::function<void()> onHang)
    : probes_(std::move(probes)),
      action_(action),
      now_(now ? std::move(now) : Clock(&HangWatchdog::uptime)),
      log_(std::move(log)),
      onHang_(std::move(onHang)),
      signal_(std::make_shared<Signal>()) {
  state_.with([&](State& s) {
    for (const auto& p : probes_) s.probes.emplace_back(p.name);
  });
}

HangWatchdog::~HangWatchdog() { stop(); }

HostClock::time_point HangWatchdog::uptime() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return HostClock::time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

void HangWatchdog::start() {
  {
    std::lock_guard guard(signal_->lock);
    if (signal_->running) return;
    signal_->running = true;
  }
  std::lock_guard threads(threadLock_);
  // A thread of an earlier start that has not ended yet is waited for first.
  if (thread_.joinable()) thread_.join();
  std::weak_ptr<HangWatchdog> weak = weak_from_this();
  thread_ = std::thread([weak, signal = signal_] {
    // Long work nobody waits on: it runs below the queues it watches.
    ThreadPriority::applyToThisThread(QueuePriority::utility, std::string(threadName));
    for (;;) {
      {
        std::lock_guard guard(signal->lock);
        if (!signal->running) return;
      }
      {
        auto self = weak.lock();
        if (!self) return;
        self->tick();
      }
      std::unique_lock guard(signal->lock);
      signal->wake.wait_for(guard, interval, [&] { return !signal->running; });
    }
  });
}

void HangWatchdog::stop() {
  {
    std::lock_guard guard(signal_->lock);
    signal_->running = false;
  }
  signal_->wake.notify_all();
  std::lock_guard threads(threadLock_);
  if (!thread_.joinable()) return;
  // The watchdog may be released by its own thread (the last holder let go
  // during a tick): that thread cannot wait for itself, and ends on its own.
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();
  else
    thread_.join();
}

bool HangWatchdog::isRunning() const {
  std::lock_guard guard(signal_->lock);
  return signal_->running;
}

void HangWatchdog::tick() {
  const auto t = now_();
  std::weak_ptr<HangWatchdog> weak = weak_from_this();
  for (std::size_t i = 0; i < probes_.size(); ++i) {
    struct Outcome {
      std::optional<HangEvent> event;
      bool ping = false;
      bool act = false;
    };
    const auto outcome = state_.with([&](State& s) {
      Outcome o;
      auto [probe, event] = s.probes[i].checking(t);
      if (!probe.sentAt) {
        probe = probe.sending(t);
        o.ping = true;
      }
      s.probes[i] = std::move(probe);
      o.event = std::move(event);
      if (o.event && o.event->kind == HangEvent::Kind::hung && action_ == HangAction::relaunch && !s.acted) {
        s.acted = true;
        o.act = true;
      }
      return o;
    });
    if (outcome.event && log_) log_(HangWatch::line(*outcome.event, action_));
    if (outcome.act && onHang_) onHang_();
    if (outcome.ping && probes_[i].send) {
      probes_[i].send([weak, i] {
        if (auto self = weak.lock()) self->answered(i);
      });
    }
  }
}

void HangWatchdog::answered(std::size_t index) {
  const auto t = now_();
  const auto event = state_.with([&](State& s) -> std::optional<HangEvent> {
    if (index >= s.probes.size()) return std::nullopt;
    auto [probe, e] = s.probes[index].answering(t);
    s.probes[index] = std::move(probe);
    return e;
  });
  if (event && log_) log_(HangWatch::line(*event, action_));
}

}  // namespace corvane
