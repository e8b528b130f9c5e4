#include "TethraKit/Voice/LiveLines.h"

#include <boost/asio/io_context.hpp>

#include "CorvaneCore/Async.h"
#include "TethraKit/Client/MirrorClient.h"

namespace tethra {

void ResumeGate::arm(std::function<void()> continuation) {
  std::lock_guard g(lock_);
  continuation_ = std::move(continuation);
}

void ResumeGate::setSleeper(std::function<void()> cancel) {
  std::lock_guard g(lock_);
  cancelSleeper_ = std::move(cancel);
}

void ResumeGate::fire() {
  std::function<void()> continuation, cancel;
  {
    std::lock_guard g(lock_);
    continuation = std::exchange(continuation_, nullptr);
    cancel = std::exchange(cancelSleeper_, nullptr);
  }
  if (!continuation) return;
  if (cancel) cancel();
  continuation();
}

void ResumeGate::drop() {
  std::function<void()> continuation, cancel;
  {
    std::lock_guard g(lock_);
    continuation = std::exchange(continuation_, nullptr);
    cancel = std::exchange(cancelSleeper_, nullptr);
  }
  if (cancel) cancel();
}

namespace LiveToolTurn {

std::function<void()> nextChange(MirrorClient& client, corvane::SleepCountingClock::time_point deadline,
                                 std::function<void()> done) {
  auto gate = std::make_shared<ResumeGate>();
  // The tracking handle lives until the gate fires.
  auto tracking = std::make_shared<ObservationRegistrar::Observation>();
  gate->arm([done = std::move(done), tracking]() mutable {
    tracking->reset();
    if (done) done();
  });
  *tracking = client.registrar()->track([&client] { (void)client.agentTranscript(); }, [gate] { gate->fire(); });
  auto wait = std::max(corvane::HostClock::duration::zero(),
                       std::chrono::duration_cast<corvane::HostClock::duration>(deadline - corvane::SleepCountingClock::now()));
  auto sleeper = std::make_shared<corvane::Scheduled>(
      corvane::scheduleCountingSleep(client.mainContext().get_executor(), wait, [gate] { gate->fire(); }));
  gate->setSleeper([sleeper] { sleeper->cancel(); });
  return [gate] { gate->drop(); };
}

}  // namespace LiveToolTurn

}  // namespace tethra
