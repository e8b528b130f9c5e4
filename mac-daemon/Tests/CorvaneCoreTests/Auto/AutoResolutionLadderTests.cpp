#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "CorvaneCore/Auto/AutoLadderSecond.h"
#include "CorvaneCore/Auto/AutoResolutionLadder.h"

using namespace corvane;
using Ladder = AutoResolutionLadder;
using Second = AutoLadderSecond;
using Viewer = AutoTabInputs::Viewer;

namespace auto_ladder_test {

const HostClock::time_point kT0 = HostClock::time_point{} + std::chrono::hours(5);
const std::vector<int64_t> kWidths{1280, 960, 640, 448, 320, 224, 160};

HostClock::time_point t(double s) {
  return kT0 + std::chrono::duration_cast<HostClock::duration>(std::chrono::duration<double>(s));
}

// A moving second with a locked peak that is tight: its queue is stuck, or (when
// given a moving queue) its bottleneck pace is under the floor.
Second tight(double s, double queueAge = 0.8, bool delayNormal = false) {
  return Second(t(s), 30, 30, 0, 0, 30, true, true, delayNormal, 2e6, queueAge, true, true, false, 2e6, false);
}

Second healthy(double s, bool lockedPeak = false, std::optional<double> estimate = 2e6) {
  return Second(t(s), 30, 30, 0, 0, 30, true, lockedPeak, true, estimate, 0.1, true, false, false, estimate, false);
}

Second still(double s, bool lockedPeak = false) {
  return Second(t(s), 0, 0, 0, 0, 0, true, lockedPeak, true, 2e6, 0, true, false, false, 2e6, false);
}

Ladder at(int64_t index, double wait = 10, std::vector<Ladder::FailedStep> failed = {}) {
  return Ladder(index, wait, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt,
                std::move(failed), false, false);
}

Ladder run(Ladder l, const std::vector<Second>& seconds, const std::vector<int64_t>& widths = kWidths) {
  for (const auto& s : seconds) l = std::move(l).observing(s, widths);
  return l;
}

// Healthy seconds without a peak, one a second from `from`, until the ladder climbs.
Ladder climbFrom(Ladder l, double& clock) {
  const auto index = l.index;
  while (l.index == index) {
    clock += 1;
    l = l.observing(healthy(clock), kWidths);
  }
  return l;
}


TEST(AutoLadderSecond, Predicates) {
  struct Case {
    std::string name;
    Second s;
    bool tight, healthy, proves, neutral;
  };
  const auto make = [](int64_t fresh, int64_t delivered, int64_t held, int64_t noData, bool peak, bool normal,
                       double queueAge, bool settled, bool underFloor, bool overused, bool outside) {
    return Second(t(1), fresh, delivered, held, noData, 30, true, peak, normal, 2e6, queueAge, settled, underFloor,
                  overused, 2e6, outside);
  };
  const std::vector<Case> cases = {
      {"26 of 30 delivered, 4 held by admission", make(30, 26, 4, 0, true, true, 0.1, true, false, false, false), true,
       false, true, false},
      {"29 of 30 delivered", make(30, 29, 0, 0, true, true, 0.1, true, false, false, false), false, true, false,
       false},
      {"28 of 30 delivered", make(30, 28, 0, 0, true, true, 0.1, true, false, false, false), false, false, false,
       false},
      {"no locked peak is healthy whatever the cadence", make(30, 5, 0, 0, false, true, 0.1, true, false, false, false),
       false, true, false, false},
      {"unless a viewer is outside (then neutral)", make(30, 5, 0, 0, false, true, 0.1, true, false, false, true),
       false, false, false, true},
      {"a stuck queue is tight and proves the step", make(30, 30, 0, 0, true, true, 0.75, true, false, false, false),
       true, true, true, false},
      {"a stuck queue without a settled estimate proves nothing",
       make(30, 30, 0, 0, true, true, 0.8, false, false, false, false), true, true, false, false},
      {"a tenth of empty submissions is tight but proves nothing",
       make(30, 30, 0, 3, true, true, 0.1, true, false, false, false), true, false, false, false},
      {"a still second is nothing", make(29, 0, 0, 0, true, true, 5, true, true, true, true), false, false, false,
       false},
      {"rising delay, everything carried: neutral", make(30, 30, 0, 0, true, false, 0.1, true, false, false, false),
       false, false, false, true},
      {"overused delay is not neutral", make(30, 30, 0, 0, true, false, 0.1, true, false, true, false), false, false,
       false, false},
      {"pace under the floor is tight", make(30, 30, 0, 0, true, true, 0.1, true, true, false, false), true, false,
       true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.s.isTight(), c.tight) << c.name;
    EXPECT_EQ(c.s.isHealthy(), c.healthy) << c.name;
    EXPECT_EQ(c.s.provesTheStep(), c.proves) << c.name;
    EXPECT_EQ(c.s.isNeutral(), c.neutral) << c.name;
  }
  const Second none = make(0, 0, 0, 0, false, true, 0, true, false, false, false);
  EXPECT_EQ(none.cadence(), 1.0);
  EXPECT_EQ(make(30, 30, 0, 0, true, true, 0, true, false, false, false).networkLossShare(), 0.0);
}

TEST(AutoLadderSecond, NormalisesItsFields) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Second s(t(1), -1, -2, -3, -4, -5, true, true, true, inf, nan, true, false, false, 0.0, false);
  EXPECT_EQ(s.fresh, 0);
  EXPECT_EQ(s.submitted, 0);
  EXPECT_EQ(s.estimate, std::nullopt);
  EXPECT_EQ(s.capacity, std::nullopt);
  EXPECT_EQ(s.queueAge, 0.0);
  EXPECT_EQ(Second(t(1), 0, 0, 0, 0, 0, true, true, true, -3.0, -1, true, false, false, nan, false).queueAge, 0.0);
  EXPECT_EQ(Second(t(1), 0, 0, 0, 0, 0, true, true, true, 5.0, inf, true, false, false, 7.0, false).failureRate(), 7.0);
}

TEST(AutoLadderSecond, Closing) {
  const AutoSecondCounts counts{30, 28, 1, 0, 30};
  // Nobody watching.
  Viewer paused;
  paused.isPaused = true;
  paused.reading.peak = 1;
  paused.reading.delay = DelayState::overuse;
  paused.oldestUnackedAge = 3;
  const std::vector<Viewer> none{paused};
  const auto empty = Second::closing(counts, t(1), true, none);
  EXPECT_EQ(empty, Second(t(1), 30, 28, 1, 0, 30, true, false, true, std::nullopt, 0, true, false, false,
                          std::nullopt, false));

  const auto link = [](double age, std::optional<int64_t> estimate, int64_t pace) {
    Viewer v;
    v.oldestUnackedAge = age;
    v.reading.isLinkBound = true;
    v.reading.phase = RatePhase::steady;
    v.reading.baseline = 0.02;
    v.reading.estimate = estimate;
    v.reading.pace = pace;
    v.reading.delivered = 1'500'000;
    return v;
  };
  // Everyone left out by the holding rule: everyone judged, nobody outside.
  const std::vector<Viewer> behind{link(2, 3'000'000, 300'000), link(1.7, 0, 200'000)};
  const auto all = Second::closing(counts, t(1), true, behind);
  EXPECT_FALSE(all.hasViewerOutside);
  EXPECT_EQ(all.estimate, std::nullopt) << "an estimate of 0 is none";
  EXPECT_EQ(all.capacity, 1'500'000.0);
  EXPECT_EQ(all.queueAge, 2.0);
  EXPECT_TRUE(all.isPaceUnderTheFloor);

  // One viewer behind, one current: only the current one is judged.
  Viewer start = link(0.2, 4'000'000, 3'000'000);
  start.reading.phase = RatePhase::start;
  start.reading.peak = 5'000'000;
  const std::vector<Viewer> split{link(2, 100, 100), start};
  const auto judged = Second::closing(counts, t(1), false, split);
  EXPECT_TRUE(judged.hasViewerOutside);
  EXPECT_TRUE(judged.hasLockedPeak);
  EXPECT_EQ(judged.estimate, 4'000'000.0);
  EXPECT_EQ(judged.queueAge, 0.2);
  EXPECT_FALSE(judged.isEstimateSettled);
  EXPECT_FALSE(judged.isPaceUnderTheFloor);
  EXPECT_FALSE(judged.isQpFree);
}

TEST(AutoResolutionLadder, InitialiserClamps) {
  EXPECT_EQ(at(9).index, 6);
  EXPECT_EQ(at(-3).index, 0);
  EXPECT_EQ(at(9).scale(), 0.125);
  EXPECT_EQ(at(0, 5).stepUpWait, 10);
  EXPECT_EQ(at(0, 100).stepUpWait, 80);
  const Ladder l(2, 20, Ladder::FailedStep{1, 3.0}, std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt,
                 {Ladder::FailedStep{0, std::nullopt}}, true, true);
  EXPECT_FALSE(l.opensUnlocked) << "no tight run";
  EXPECT_EQ(l.failedSteps, (std::vector<Ladder::FailedStep>{{0, std::nullopt}, {1, 3.0}}));
  EXPECT_EQ(l.failedStep(), (Ladder::FailedStep{1, 3.0}));
  EXPECT_EQ(at(1, 10, {{1, 1.0}, {3, 2.0}}).failedStep(), std::nullopt) << "only steps above count";
  EXPECT_EQ(at(6, 10, {{2, 1.0}, {4, 2.0}, {4, 3.0}}).failedStep(), (Ladder::FailedStep{4, 2.0}));
}

TEST(AutoResolutionLadder, Widths) {
  const std::vector<int64_t> twins{1280, 960, 640, 448, 320, 240, 240};
  const std::vector<int64_t> flat{400, 300, 200, 200, 200, 200, 200};
  const auto twinSizes = Ladder::usableWidths(twins);
  const auto flatSizes = Ladder::usableWidths(flat);
  EXPECT_EQ(Ladder::upperIndex(6, twinSizes), 4);
  EXPECT_EQ(Ladder::upperIndex(5, flatSizes), 1);
  EXPECT_EQ(Ladder::upperIndex(0, flatSizes), std::nullopt);
  EXPECT_EQ(Ladder::lowerIndex(4, twinSizes), 5);
  EXPECT_EQ(Ladder::lowerIndex(5, twinSizes), std::nullopt);
  EXPECT_EQ(Ladder::lowerIndex(2, flatSizes), std::nullopt);
  const std::vector<int64_t> six{10, 10, 10, 10, 10, 10};
  EXPECT_EQ(Ladder::usableWidths(six), (Ladder::Sizes{7, 6, 5, 4, 3, 2, 1}));
  // Six widths: every step its own, so two tight seconds step down at once.
  EXPECT_EQ(run(at(0), {tight(1), tight(2)}, six).index, 1);
}

TEST(AutoResolutionLadder, StepsDown) {
  struct Case {
    std::string name;
    Ladder start;
    std::vector<Second> seconds;
    int64_t index;
  };
  const std::vector<Case> cases = {
      {"one tight second stays", at(0), {tight(1)}, 0},
      {"two tight seconds step down", at(0), {tight(1), tight(2)}, 1},
      {"four step down twice", at(0), {tight(1), tight(2), tight(3), tight(4)}, 2},
      {"a step down 1.5 s before blocks the next", at(0), {tight(1), tight(2), tight(2.5), tight(3.5)}, 1},
      {"a gap over 1.5 s restarts the run", at(0), {tight(1), tight(2.6)}, 0},
      {"a gap of 1.5 s does not", at(0), {tight(1), tight(2.5)}, 1},
      {"a healthy second between breaks the run", at(0), {tight(1), healthy(2), tight(3)}, 0},
      {"an unlocked opening with a moving queue needs three", at(0),
       {still(0), tight(1, 0.2, true), tight(2, 0.2, true)}, 0},
      {"… and steps on the third", at(0), {still(0), tight(1, 0.2, true), tight(2, 0.2, true), tight(3, 0.2, true)},
       1},
      {"an unlocked opening with a rising delay needs two", at(0), {still(0), tight(1, 0.2, false), tight(2, 0.2)}, 1},
      {"a locked opening needs two", at(0), {still(0, true), tight(1, 0.2, true), tight(2, 0.2, true)}, 1},
      {"the bottom step never steps down", at(6), {tight(1), tight(2), tight(3)}, 6},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.start, c.seconds).index, c.index) << c.name;

  // At the bottom the run keeps its start.
  const auto bottom = run(at(6), {tight(1), tight(2), tight(3)});
  EXPECT_EQ(bottom.tightSince, t(0));
  // A step down records when it happened and clears the runs.
  const auto down = run(at(0), {healthy(0), tight(1), tight(2)});
  EXPECT_EQ(down.lastStepDown, t(2));
  EXPECT_EQ(down.tightSince, std::nullopt);
  EXPECT_TRUE(down.healthyMotion.empty());
  EXPECT_EQ(down.lastSeen, t(2));
  // Leaving a step on a second that proves it records the step.
  EXPECT_EQ(down.failedSteps, (std::vector<Ladder::FailedStep>{{0, 2e6}}));
}

TEST(AutoResolutionLadder, StepsUp) {
  std::vector<Second> ten;
  for (int s = 1; s <= 10; ++s) ten.push_back(healthy(s));
  EXPECT_EQ(run(at(2), std::vector<Second>(ten.begin(), ten.begin() + 9)).index, 2);
  const auto up = run(at(2), ten);
  EXPECT_EQ(up.index, 1);
  EXPECT_EQ(up.climb, (Ladder::Climb{1, t(10), 2e6}));
  EXPECT_TRUE(up.healthyMotion.empty());
  EXPECT_EQ(run(at(0), ten).index, 0) << "nothing above the top";

  // Still seconds keep the healthy ones; the lookback window drops the old ones.
  std::vector<Second> spread(ten.begin(), ten.begin() + 9);
  spread.push_back(still(30));
  spread.push_back(healthy(31));
  EXPECT_EQ(run(at(2), spread).index, 1);
  spread.back() = healthy(62);
  EXPECT_EQ(run(at(2), spread).index, 2) << "only 8 within the last 60 s";
  // A moving second that is neither healthy nor neutral breaks the run.
  std::vector<Second> broken = ten;
  broken.insert(broken.begin() + 5, Second(t(5.5), 30, 20, 0, 0, 30, false, true, true, 2e6, 0.1, true, false,
                                           false, 2e6, false));
  EXPECT_EQ(run(at(2), broken).index, 2);
}

TEST(AutoResolutionLadder, FallBacksDoubleTheWaitAndAreRemembered) {
  Ladder l = at(2);
  double clock = 0;
  std::vector<double> waits;
  for (int i = 0; i < 5; ++i) {
    l = climbFrom(l, clock);
    ASSERT_EQ(l.index, 1);
    // Falls back 15 s after the climb.
    const double climbAt = clock;
    l = run(l, {tight(climbAt + 14), tight(climbAt + 15)});
    clock = climbAt + 15;
    ASSERT_EQ(l.index, 2);
    waits.push_back(l.stepUpWait);
    ASSERT_EQ(l.failedSteps.size(), 1u);
    EXPECT_EQ(l.failedSteps[0].index, 1);
    EXPECT_EQ(l.failedSteps[0].estimate, 2e6);
  }
  EXPECT_EQ(waits, (std::vector<double>{20, 40, 80, 80, 80}));
}

TEST(AutoResolutionLadder, FailedStepBlocksTheRetryBehindALockedPeak) {
  const auto tryClimb = [](std::optional<double> estimate, bool locked) {
    std::vector<Second> seconds;
    for (int s = 1; s <= 12; ++s) seconds.push_back(healthy(s, locked, estimate));
    return run(at(2, 10, {{1, 2e6}}), seconds).index;
  };
  EXPECT_EQ(tryClimb(2.4e6, true), 2);
  EXPECT_EQ(tryClimb(std::nullopt, true), 2);
  EXPECT_EQ(tryClimb(2.5e6, true), 1) << "1.25 times the record";
  EXPECT_EQ(tryClimb(1e6, false), 1) << "no locked peak";
  // A climb forgets the records of its step and every smaller one.
  std::vector<Second> ten;
  for (int s = 1; s <= 10; ++s) ten.push_back(healthy(s));
  EXPECT_EQ(run(at(3, 10, {{0, 1.0}, {2, 1.0}, {5, 1.0}}), ten).failedSteps,
            (std::vector<Ladder::FailedStep>{{0, 1.0}}));
}

TEST(AutoResolutionLadder, ClimbConfirmedAfter20Seconds) {
  Ladder climbed = at(2, 40);
  climbed.climb = Ladder::Climb{2, t(0), 3e6};
  const auto held = run(climbed, {still(19.9)});
  EXPECT_TRUE(held.climb.has_value());
  const auto confirmed = run(climbed, {still(20)});
  EXPECT_EQ(confirmed.climb, std::nullopt);
  EXPECT_EQ(confirmed.stepUpWait, 10);
  // With a failed step above, the grown wait stays.
  Ladder blocked = climbed;
  blocked.failedSteps = {{1, 5e6}};
  EXPECT_EQ(run(blocked, {still(20)}).stepUpWait, 40);
  // Falling back after the climb is confirmed is not a failed climb.
  const auto late = run(climbed, {still(20), tight(21, 0.8), tight(22, 0.8)});
  EXPECT_EQ(late.index, 3);
  EXPECT_EQ(late.stepUpWait, 10);
}

TEST(AutoResolutionLadder, ResettingAndChangingPath) {
  Ladder l(3, 40, Ladder::FailedStep{1, 2.0}, Ladder::Climb{3, t(1), 1.0}, t(2), t(3), {t(4)}, t(5), {}, true, true);
  EXPECT_EQ(l.resetting(), Ladder());
  const auto moved = l.changingPath();
  EXPECT_EQ(moved, Ladder(3, 10, std::nullopt, std::nullopt, t(2), t(3), {t(4)}, t(5), {}, false, true));
}

}  // namespace auto_ladder_test
