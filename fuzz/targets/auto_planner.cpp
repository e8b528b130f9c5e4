// Arbitrary numbers, infinities and NaN through the automatic quality planner:
// a tab's decision, the resolution ladder and the status line. Nothing may
// crash or overflow, the ladder stays on its steps, and a log line never
// carries a control character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CorvaneCore/Auto/AutoLadderSecond.h"
#include "CorvaneCore/Auto/AutoLine.h"
#include "CorvaneCore/Auto/AutoResolutionLadder.h"
#include "CorvaneCore/Auto/AutoTabPlan.h"

using namespace corvane;

namespace {

struct Bytes {
  const uint8_t* data;
  size_t size;

  template <class T>
  T take() {
    T out{};
    const size_t n = size < sizeof(T) ? size : sizeof(T);
    std::memcpy(&out, data, n);
    data += n;
    size -= n;
    return out;
  }
  bool flag() { return take<uint8_t>() & 1; }
  int64_t integer() {
    // Mostly small numbers, sometimes the extremes.
    switch (take<uint8_t>() % 4) {
      case 0: return take<int64_t>();
      case 1: return take<int16_t>();
      default: return take<int32_t>();
    }
  }
  double real() {
    switch (take<uint8_t>() % 4) {
      case 0: return take<double>();  // any bits: NaN, infinities, denormals
      case 1: return take<int16_t>() / 100.0;
      default: return take<int32_t>() / 1000.0;
    }
  }
  template <class T>
  std::optional<T> maybe(T value) {
    return flag() ? std::optional<T>(value) : std::nullopt;
  }
  // Instants from the clock, within a day of one another.
  HostClock::time_point instant() {
    return HostClock::time_point{} + std::chrono::hours(48) + std::chrono::milliseconds(take<int32_t>() % 86'400'000);
  }
  RateReading reading() {
    RateReading r;
    r.phase = static_cast<RatePhase>(take<uint8_t>() % 3);
    r.isLinkBound = flag();
    r.estimate = maybe(integer());
    r.pace = integer();
    r.peak = maybe(integer());
    r.baseline = maybe(real());
    r.queueDelay = maybe(real());
    r.delay = static_cast<DelayState>(take<uint8_t>() % 3);
    r.delivered = maybe(integer());
    return r;
  }
  AutoTabInputs::Viewer viewer() {
    AutoTabInputs::Viewer v;
    v.reading = reading();
    v.unackedBytes = integer();
    v.oldestUnackedAge = real();
    v.ackDelayP90 = maybe(real());
    v.isPaused = flag();
    v.wantsVideo = flag();
    v.isStalled = flag();
    v.isReturning = flag();
    return v;
  }
};

void check(bool ok) {
  if (!ok) std::abort();
}

void checkLine(const std::string& line) {
  for (unsigned char c : line) check(c >= 0x20 && c != 0x7f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in{data, size};

  AutoTabInputs tab;
  tab.nominal = in.integer();
  const int viewers = in.take<uint8_t>() % 5;
  for (int i = 0; i < viewers; ++i) tab.viewers.push_back(in.viewer());
  tab.pressure.inFlight = in.integer();
  tab.pressure.queue = QueueState{in.integer(), in.real(), in.real(), in.integer(),
                                  in.flag() ? QueueGate::ageGate(in.real()) : QueueGate::legacyGate()};
  tab.counters = {in.integer(), in.integer(),           in.integer(),        in.integer(),
                  in.flag(),    in.maybe(in.instant()), in.maybe(in.integer()), in.maybe(in.integer())};
  tab.reservedBytes = in.integer();
  tab.presetMaxQP = in.maybe(in.integer());
  tab.appliedMaxQP = in.maybe(in.integer());
  tab.fps = in.integer();
  tab.at = in.instant();
  (void)tab.pressure.gateReferenceMs();

  AutoTabState state;
  state.budget = {in.maybe(in.integer()), in.maybe(in.instant())};
  state.qp = {in.flag(), in.maybe(in.instant())};
  state.obedience = {in.real(),     in.flag(),    in.maybe(in.instant()), in.maybe(in.instant()),
                     in.integer(), in.integer(), in.integer(),          in.real()};
  state.motionStartedAt = in.maybe(in.instant());
  state.audio = {in.maybe(in.instant())};

  for (int round = 0; round < 3; ++round) {
    const auto decided = AutoTabPlan::decide(tab, state);
    check(decided.state.budget.applied == decided.decision.budget);
    check(decided.decision.isQpFree == !decided.decision.maxQP.has_value() || !tab.presetMaxQP);
    state = decided.state;
    tab.at += std::chrono::milliseconds(in.take<uint16_t>());
    tab.counters.freshFrames = in.integer();
  }

  AutoResolutionLadder ladder(in.integer(), in.real(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, {},
                              std::nullopt, {}, in.flag(), in.flag());
  std::vector<int64_t> widths;
  const int count = in.take<uint8_t>() % 9;
  for (int i = 0; i < count; ++i) widths.push_back(in.integer());
  const int seconds = in.take<uint8_t>() % 24;
  for (int i = 0; i < seconds && in.size > 0; ++i) {
    AutoSecondCounts counts{in.integer(), in.integer(), in.integer(), in.integer(), in.integer()};
    AutoLadderSecond second;
    if (in.flag()) {
      second = AutoLadderSecond::closing(counts, in.instant(), in.flag(), tab.viewers);
    } else {
      second = AutoLadderSecond(in.instant(), counts.fresh, counts.delivered, counts.heldByAdmission, counts.noData,
                                counts.submitted, in.flag(), in.flag(), in.flag(), in.maybe(in.real()), in.real(),
                                in.flag(), in.flag(), in.flag(), in.maybe(in.real()), in.flag());
    }
    ladder = std::move(ladder).observing(second, widths);
    check(ladder.index >= 0 && ladder.index <= 6);
    check(ladder.stepUpWait >= 10 && ladder.stepUpWait <= 80);
    check(!ladder.opensUnlocked || ladder.tightSince);
  }

  std::string device(reinterpret_cast<const char*>(in.data), in.size < 24 ? in.size : 24);
  AutoLine line{in.integer(), device,      in.integer(), in.reading(), in.integer(),
                in.integer(), in.integer(), in.integer(), in.integer(), in.maybe(in.integer()),
                in.real(),    in.real(),    {in.integer(), in.integer(), in.integer(), in.integer()},
                {in.integer(), in.integer(), in.integer()}};
  checkLine(line.text());
  checkLine(AutoTransition::phase(line.tab, device, line.connection, line.reading.phase, RatePhase::steady).text());
  checkLine(AutoTransition::resolution(line.tab, line.scale, line.obedience).text());
  return 0;
}
