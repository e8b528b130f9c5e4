#include "CorvaneEngine/Sessions/RepeatingTimer.h"

#include <optional>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Box.h"
#include "CorvaneCore/GlobalQueue.h"

namespace corvane {

namespace {
struct Run {
  uint64_t generation = 0;
  bool running = false;
  Scheduled next;
};
}  // namespace

struct RepeatingTimer::State {
  explicit State(boost::asio::any_io_executor ex) : executor(std::move(ex)) {}
  const boost::asio::any_io_executor executor;
  Box<Run> run;
};

RepeatingTimer::RepeatingTimer(boost::asio::io_context& ctx) : state_(std::make_shared<State>(ctx.get_executor())) {}
RepeatingTimer::RepeatingTimer(boost::asio::io_context& ctx, QueuePriority level)
    : state_(std::make_shared<State>(GlobalQueue::executor(ctx, level))) {}
RepeatingTimer::~RepeatingTimer() { stop(); }

void RepeatingTimer::arm(std::weak_ptr<State> weak, uint64_t generation, HostClock::duration period,
                         std::shared_ptr<std::function<void()>> fire) {
  auto state = weak.lock();
  if (!state) return;
  auto next = schedule(state->executor, period, [weak, generation, period, fire] {
    auto alive = weak.lock();
    if (!alive) return;
    const bool current = alive->run.read([&](const Run& r) { return r.running && r.generation == generation; });
    if (!current) return;
    // The next fire is armed first, so a slow fire does not stretch the period.
    arm(weak, generation, period, fire);
    (*fire)();
  });
  Scheduled stale;
  state->run.with([&](Run& r) {
    if (r.running && r.generation == generation) std::swap(stale, r.next);
    if (r.running && r.generation == generation) r.next = std::move(next);
    else next.cancel();  // stopped meanwhile
  });
  stale.cancel();
}

void RepeatingTimer::start(HostClock::duration period, std::function<void()> fire) {
  Scheduled previous;
  const uint64_t generation = state_->run.with([&](Run& r) {
    std::swap(previous, r.next);
    r.running = true;
    return ++r.generation;
  });
  previous.cancel();
  arm(state_, generation, period, std::make_shared<std::function<void()>>(std::move(fire)));
}

bool RepeatingTimer::startIfStopped(HostClock::duration period, std::function<void()> fire) {
  std::optional<uint64_t> generation = state_->run.with([&](Run& r) -> std::optional<uint64_t> {
    if (r.running) return std::nullopt;
    r.running = true;
    return ++r.generation;
  });
  if (!generation) return false;
  arm(state_, *generation, period, std::make_shared<std::function<void()>>(std::move(fire)));
  return true;
}

void RepeatingTimer::stop() {
  Scheduled previous;
  state_->run.with([&](Run& r) {
    std::swap(previous, r.next);
    r.running = false;
    ++r.generation;
  });
  previous.cancel();
}

bool RepeatingTimer::running() const {
  return state_->run.read([](const Run& r) { return r.running; });
}

}  // namespace corvane
