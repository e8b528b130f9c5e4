#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "CorvaneCore/Auto/AutoHeadroom.h"
#include "CorvaneCore/Auto/AutoTabPlan.h"
#include "CorvaneCore/Format.h"

using namespace corvane;
using Viewer = AutoTabInputs::Viewer;
using std::chrono::milliseconds;

namespace auto_tab_plan_test {

const HostClock::time_point kT0 = HostClock::time_point{} + std::chrono::hours(5);

Viewer bound(int64_t pace, std::optional<int64_t> estimate = std::nullopt) {
  Viewer v;
  v.reading.phase = RatePhase::steady;
  v.reading.isLinkBound = true;
  v.reading.pace = pace;
  v.reading.estimate = estimate ? estimate : pace;
  return v;
}

// A tab in motion for a while (no start gain), nominal 8,000,000.
AutoTabInputs moving(std::vector<Viewer> viewers, int64_t nominal = 8'000'000) {
  AutoTabInputs in;
  in.nominal = nominal;
  in.viewers = std::move(viewers);
  in.counters.previousFrameAt = kT0 - milliseconds(30);
  in.fps = 30;
  in.at = kT0;
  return in;
}

AutoTabState applied(int64_t budget, HostClock::time_point changedAt) {
  AutoTabState s;
  s.budget = {budget, changedAt};
  s.motionStartedAt = kT0 - std::chrono::seconds(30);
  return s;
}


TEST(AutoTabPlan, Target) {
  struct Case {
    std::string name;
    AutoTabInputs in;
    double obedience;
    int64_t target;
  };
  Viewer unbound = bound(1);
  unbound.reading.isLinkBound = false;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {"slowest pace over the obedience", moving({bound(3'000'000), bound(2'000'000)}), 1.25, 1'600'000},
      {"with the start burst", moving({bound(3'000'000), bound(2'000'000)}), 2.1 * 1.25, 761'905},
      {"floor behind a bottleneck", moving({bound(100'000)}), 1.0, 250'000},
      {"never above nominal", moving({bound(5'000'000)}, 1'000'000), 1.0, 1'000'000},
      {"no bottleneck: nominal, no floor", moving({unbound}, 100'000), 1.0, 100'000},
      {"the floor even above a low nominal", moving({bound(5'000'000)}, 100'000), 1.0, 250'000},
      {"an obedience below 1 counts as 1", moving({bound(2'000'000)}), 0.5, 2'000'000},
      {"a NaN obedience counts as 1", moving({bound(2'000'000)}), nan, 2'000'000},
  };
  for (const auto& c : cases) EXPECT_EQ(AutoTabPlan::target(c.in, c.obedience), c.target) << c.name;
}

TEST(AutoTabPlan, BurstGain) {
  EXPECT_EQ(AutoTabPlan::burstGain(std::nullopt, kT0), 1.0);
  const std::pair<int, double> cases[] = {{0, 2.1}, {490, 2.1}, {500, 1.4}, {999, 1.4}, {1000, 1.0}, {5000, 1.0}};
  for (auto [ms, gain] : cases) EXPECT_EQ(AutoTabPlan::burstGain(kT0 - milliseconds(ms), kT0), gain) << ms;
}

TEST(AutoTabPlan, BudgetSteps) {
  struct Case {
    std::string name;
    AutoTabInputs in;
    AutoTabState state;
    int64_t budget;
    bool changes;
    HostClock::time_point changedAt;
  };
  const auto ago = [](int ms) { return kT0 - milliseconds(ms); };
  Viewer unbound = bound(1);
  unbound.reading.isLinkBound = false;
  const std::vector<Case> cases = {
      {"within the dead band", moving({bound(1'090'000)}), applied(1'000'000, ago(10'000)), 1'000'000, false,
       ago(10'000)},
      {"a rise 0.33 s after a change waits", moving({bound(1'100'000)}), applied(1'000'000, ago(330)), 1'000'000,
       false, ago(330)},
      {"a rise 0.34 s after a change applies", moving({bound(1'100'000)}), applied(1'000'000, ago(340)), 1'100'000,
       true, kT0},
      {"a shallow drop 0.1 s after waits", moving({bound(900'000)}), applied(1'000'000, ago(100)), 1'000'000, false,
       ago(100)},
      {"a shallow drop 0.34 s after applies", moving({bound(900'000)}), applied(1'000'000, ago(340)), 900'000, true,
       kT0},
      {"a deep drop applies at once", moving({bound(700'000)}), applied(1'000'000, ago(100)), 700'000, true, kT0},
      {"no bottleneck: nominal at once", moving({unbound}, 100'000), applied(1'000'000, ago(1)), 100'000, true, kT0},
      {"no bottleneck, already nominal: kept", moving({unbound}, 100'000), applied(100'000, ago(1)), 100'000, false,
       ago(1)},
      {"applied above a lowered nominal: at once", moving({bound(950'000)}, 800'000), applied(1'000'000, ago(1)),
       800'000, true, kT0},
      {"a change in the future counts as now", moving({bound(1'100'000)}), applied(1'000'000, kT0 + milliseconds(900)),
       1'000'000, false, kT0},
  };
  for (const auto& c : cases) {
    const auto got = AutoTabPlan::decide(c.in, c.state);
    EXPECT_EQ(got.decision.budget, c.budget) << c.name;
    EXPECT_EQ(got.decision.changesBudget, c.changes) << c.name;
    EXPECT_EQ(got.state.budget.applied, c.budget) << c.name;
    EXPECT_EQ(got.state.budget.changedAt, c.changedAt) << c.name;
  }
}

TEST(AutoTabPlan, FirstDecision) {
  AutoTabInputs in = moving({bound(2'000'000)});
  in.counters.previousFrameAt.reset();
  in.counters.freshFrames = 7;
  in.presetMaxQP = 30;
  const auto got = AutoTabPlan::decide(in, AutoTabState::initial);
  // A still picture starts motion now; the start burst does not apply to this decision.
  EXPECT_EQ(got.state.motionStartedAt, kT0);
  EXPECT_EQ(got.decision.budget, 2'000'000);
  EXPECT_TRUE(got.decision.changesBudget);
  // Target below nominal: the ceiling is lifted, and none was set, so nothing to apply.
  EXPECT_TRUE(got.decision.isQpFree);
  EXPECT_EQ(got.decision.maxQP, std::nullopt);
  EXPECT_FALSE(got.decision.appliesMaxQP);
  // The obedience window only restarts.
  EXPECT_EQ(got.state.obedience.startedAt, kT0);
  EXPECT_EQ(got.state.obedience.lastAt, kT0);
  EXPECT_EQ(got.state.obedience.startFresh, 7);
  EXPECT_FALSE(got.state.obedience.isMeasured);
  EXPECT_EQ(got.decision.obedience, 1.0);
  // A still picture reserves a keyframe.
  EXPECT_EQ(got.decision.admission, AutoAdmission::admitting(150'000));
  EXPECT_TRUE(got.decision.audioAllowed);

  // Nothing limits the tab: the preset ceiling is set.
  AutoTabInputs open = moving({}, 3'000'000);
  open.presetMaxQP = 30;
  const auto capped = AutoTabPlan::decide(open, AutoTabState::initial);
  EXPECT_FALSE(capped.decision.isQpFree);
  EXPECT_EQ(capped.decision.maxQP, 30);
  EXPECT_TRUE(capped.decision.appliesMaxQP);
  open.appliedMaxQP = 30;
  EXPECT_FALSE(AutoTabPlan::decide(open, AutoTabState::initial).decision.appliesMaxQP);
}

TEST(AutoTabPlan, Obedience) {
  // A measuring window opened 2 s ago whose budget allowed 4,000,000 bits.
  const auto window = [](int64_t fresh, int64_t interBytes, double value, bool measured) {
    AutoTabInputs in = moving({bound(9'000'000)});
    in.counters.encodedBytes = interBytes;
    in.counters.freshFrames = fresh;
    AutoTabState s = applied(1'000'000, kT0 - std::chrono::seconds(5));
    s.qp.isFree = true;
    s.obedience = AutoObedience{value, measured, kT0 - std::chrono::seconds(2), kT0, 0, 0, 0, 4'000'000};
    return AutoTabPlan::decide(in, s);
  };
  struct Case {
    std::string name;
    int64_t fresh;
    int64_t bytes;
    double before;
    bool measured;
    double after;
    bool measuredAfter;
  };
  const std::vector<Case> cases = {
      {"60 frames in 2 s, 600,000 bytes against 4,000,000 bits", 60, 600'000, 1.0, false, 1.2, true},
      {"a new 1.5 is smoothed against the 1.2 before", 60, 750'000, 1.2, true, 1.35, true},
      {"29 frames a second keeps the value", 58, 600'000, 1.1, true, 1.1, true},
      {"a ratio of 0.8 is clamped to 1.0", 60, 400'000, 1.0, false, 1.0, true},
      {"a ratio above 1.5 is clamped to 1.5", 60, 2'000'000, 1.0, false, 1.5, true},
  };
  for (const auto& c : cases) {
    const auto got = window(c.fresh, c.bytes, c.before, c.measured);
    EXPECT_DOUBLE_EQ(got.decision.obedience, c.after) << c.name;
    EXPECT_EQ(got.state.obedience.isMeasured, c.measuredAfter) << c.name;
    // Measured or not, the window restarts now.
    EXPECT_EQ(got.state.obedience.startedAt, kT0) << c.name;
    EXPECT_EQ(got.state.obedience.startBytes, c.bytes) << c.name;
    EXPECT_EQ(got.state.obedience.budgetBits, 0) << c.name;
  }
}

TEST(AutoTabPlan, ObedienceWindowGrows) {
  AutoTabInputs in = moving({bound(9'000'000)});
  in.counters.encodedBytes = 100'000;
  in.counters.freshFrames = 40;
  AutoTabState s = applied(1'000'000, kT0 - std::chrono::seconds(5));
  s.qp.isFree = true;
  s.obedience = AutoObedience{1.2, true, kT0 - milliseconds(1000), kT0 - milliseconds(500), 10, 0, 10, 100};
  const auto grown = AutoTabPlan::decide(in, s).state.obedience;
  // 30 new frames are 1 s of cadence but only 0.5 s passed: 0.5 s of a 1,000,000 budget.
  EXPECT_EQ(grown, (AutoObedience{1.2, true, kT0 - milliseconds(1000), kT0, 10, 0, 40, 500'100}));

  // The ceiling was not free: the window restarts and nothing is measured.
  s.qp.isFree = false;
  EXPECT_EQ(AutoTabPlan::decide(in, s).state.obedience, (AutoObedience{1.2, true, kT0, kT0, 100'000, 40, 40, 0}));
  // A counter went down: restart.
  s.qp.isFree = true;
  in.counters.freshFrames = 5;
  EXPECT_EQ(AutoTabPlan::decide(in, s).state.obedience, (AutoObedience{1.2, true, kT0, kT0, 100'000, 5, 5, 0}));
}

TEST(AutoTabPlan, Windows) {
  const auto reading = [](std::optional<int64_t> estimate, std::optional<double> baseline) {
    RateReading r;
    r.estimate = estimate;
    r.baseline = baseline;
    return r;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string name;
    RateReading reading;
    std::optional<double> p90;
    int64_t window;
  };
  const std::vector<Case> cases = {
      {"8 Mbit/s, baseline 0.05 s", reading(8'000'000, 0.05), std::nullopt, 150'000},
      {"400 kbit/s stays at its half-second floor", reading(400'000, std::nullopt), std::nullopt, 25'000},
      {"no estimate", reading(std::nullopt, 3.0), 0.3, 32'000},
      {"an estimate of 0", reading(0, std::nullopt), std::nullopt, 0},
      {"percentile 0.05 counts as 0.1", reading(8'000'000, std::nullopt), 0.05, 100'000},
      {"percentile 0.5 counts as 0.35", reading(8'000'000, std::nullopt), 0.5, 350'000},
      {"baseline 1.0 counts as 0.4", reading(8'000'000, 1.0), std::nullopt, 500'000},
      {"a NaN percentile counts as 0.1", reading(8'000'000, std::nullopt), nan, 100'000},
      {"the floor caps at 32,000", reading(800'000, std::nullopt), std::nullopt, 32'000},
  };
  for (const auto& c : cases) EXPECT_EQ(AutoTabPlan::window(c.reading, c.p90), c.window) << c.name;
}

TEST(AutoTabPlan, Admission) {
  // One holding viewer whose window is 150,000.
  Viewer v = bound(8'000'000);
  v.reading.baseline = 0.05;
  struct Case {
    std::string name;
    int64_t inFlight;
    int64_t reserved;
    int64_t unacked;
    bool admits;
  };
  const std::vector<Case> cases = {
      {"at the window", 0, 50'000, 100'000, false},
      {"one byte under", 0, 50'000, 99'999, true},
      {"two frames in flight", 2, 0, 0, false},
      {"one frame in flight", 1, 0, 0, true},
  };
  for (const auto& c : cases) {
    Viewer w = v;
    w.unackedBytes = c.unacked;
    AutoTabInputs in = moving({w});
    in.pressure.inFlight = c.inFlight;
    in.reservedBytes = c.reserved;
    EXPECT_EQ(AutoTabPlan::admits(in, 1'000'000), c.admits) << c.name;
  }
  // A window of 0 with nothing sent and nothing reserved does not block.
  Viewer zero = bound(0, 0);
  EXPECT_TRUE(AutoTabPlan::admits(moving({zero}), 1'000'000));
  zero.unackedBytes = 1;
  EXPECT_FALSE(AutoTabPlan::admits(moving({zero}), 1'000'000));
  // The gate queue holds the frame back.
  AutoTabInputs held = moving({v});
  held.pressure.queue = QueueState{3'000'000, 1.0, 0.1, 9, QueueGate::legacyGate()};
  EXPECT_FALSE(AutoTabPlan::admits(held, 1'000'000));
  // A viewer that fell behind does not block the others.
  Viewer behind = v;
  behind.unackedBytes = 900'000;
  behind.oldestUnackedAge = 1.6;
  EXPECT_TRUE(AutoTabPlan::admits(moving({v, behind}), 1'000'000));
}

TEST(AutoTabPlan, Reservations) {
  AutoTabInputs in = moving({});
  in.fps = 0;
  EXPECT_EQ(AutoTabPlan::frameReservation(in, 1'200'000, std::nullopt), 1'812);
  EXPECT_EQ(AutoTabPlan::frameReservation(in, 1'200'000, kT0 - milliseconds(490)), 2'625);
  EXPECT_EQ(AutoTabPlan::frameReservation(in, 1'200'000, kT0 - milliseconds(500)), 1'812);
  in.counters.lastPBytes = 5'000;
  EXPECT_EQ(AutoTabPlan::frameReservation(in, 1'200'000, std::nullopt), 5'000);

  struct Case {
    std::string name;
    bool pending;
    bool still;
    std::optional<int64_t> keyframe;
    int64_t lastP;
    int64_t held;
    int64_t reservation;
  };
  const std::vector<Case> cases = {
      {"a pending keyframe of unknown size", true, false, std::nullopt, 10'000, 0, 150'000},
      {"a still picture", false, true, 40'000, 10'000, 0, 40'000},
      {"an ordinary frame", false, false, 30'000, 10'000, 0, 10'000},
      {"three held: capped at the keyframe", false, false, 30'000, 10'000, 3, 30'000},
      {"three held, small keyframe", false, false, 5'000, 10'000, 3, 10'000},
      {"one held", false, false, 30'000, 10'000, 1, 20'000},
      {"endlessly held does not overflow", false, false, 30'000, INT64_MAX / 2, INT64_MAX, INT64_MAX / 2},
  };
  for (const auto& c : cases) {
    AutoTabInputs r = moving({});
    r.counters.keyframePending = c.pending;
    if (c.still) r.counters.previousFrameAt = kT0 - std::chrono::seconds(2);
    r.counters.lastIdrBytes = c.keyframe;
    r.counters.lastPBytes = c.lastP;
    r.counters.heldInARow = c.held;
    EXPECT_EQ(AutoTabPlan::reservation(r, 0, std::nullopt), c.reservation) << c.name;
  }
}

TEST(AutoHeadroom, Budget) {
  EXPECT_EQ(AutoHeadroom::budget(1'000'001, true), 800'001);
  EXPECT_EQ(AutoHeadroom::budget(1'000'001, false), 1'000'001);
  EXPECT_EQ(AutoHeadroom::budget(INT64_MAX, true), Format::rounded(static_cast<double>(INT64_MAX) * 0.8));
}

TEST(AutoTabPlan, DecisionCarriesAudioAndAdmission) {
  Viewer weak = bound(2'000'000, 2'000'000);
  weak.reading.peak = 2'500'000;
  AutoTabInputs in = moving({weak});
  const auto got = AutoTabPlan::decide(in, applied(2'000'000, kT0 - std::chrono::seconds(5)));
  EXPECT_FALSE(got.decision.audioAllowed);
  EXPECT_EQ(got.decision.audioEdge, AutoAudioEdge::suspended);
  EXPECT_EQ(got.state.audio.suspendedSince, kT0);
  // 1.45 × 2,000,000 / 8 / 30 fps
  EXPECT_EQ(got.decision.admission, AutoAdmission::admitting(12'083));
  in.pressure.inFlight = 2;
  EXPECT_EQ(AutoTabPlan::decide(in, got.state).decision.admission, AutoAdmission::holding());
}

}  // namespace auto_tab_plan_test

namespace auto_tab_plan_test {

// The motion start a decision keeps, and the start gain it puts on the target and
// on the bits an obedience window budgets.
TEST(AutoTabPlan, MotionStartAndItsGain) {
  using std::chrono::milliseconds;
  struct Case {
    std::string name;
    std::optional<HostClock::time_point> previousFrameAt;
    std::optional<HostClock::time_point> storedStart;
    std::optional<HostClock::time_point> motion;
    int64_t budget;  // a pace of 2,100,000 over the start gain
  };
  const std::vector<Case> cases = {
      {"in the start burst", kT0 - milliseconds(30), kT0 - milliseconds(200), kT0 - milliseconds(200), 1'000'000},
      {"in the rest of the first second", kT0 - milliseconds(30), kT0 - milliseconds(700), kT0 - milliseconds(700),
       1'500'000},
      {"long in motion", kT0 - milliseconds(30), kT0 - milliseconds(1000), kT0 - milliseconds(1000), 2'100'000},
      {"moving with no start known: none, no gain", kT0 - milliseconds(30), std::nullopt, std::nullopt, 2'100'000},
      {"a start in the future counts as now", kT0 - milliseconds(30), kT0 + milliseconds(5000), kT0, 1'000'000},
      {"1.999 s since the last frame is still motion", kT0 - milliseconds(1999), kT0 - milliseconds(200),
       kT0 - milliseconds(200), 1'000'000},
      {"2 s since the last frame: a still, motion starts now without gain", kT0 - milliseconds(2000),
       kT0 - milliseconds(200), kT0, 2'100'000},
      {"no frame before: motion starts now without gain", std::nullopt, kT0 - milliseconds(200), kT0, 2'100'000},
  };
  for (const auto& c : cases) {
    AutoTabInputs in = moving({bound(2'100'000)});
    in.counters.previousFrameAt = c.previousFrameAt;
    AutoTabState s;
    s.motionStartedAt = c.storedStart;
    const auto got = AutoTabPlan::decide(in, s);
    EXPECT_EQ(got.state.motionStartedAt, c.motion) << c.name;
    EXPECT_EQ(got.decision.budget, c.budget) << c.name;
  }

  // The gain weighs the budget an obedience window counts: 2.1 × 1,000,000 × 0.5 s.
  AutoTabInputs in = moving({bound(9'000'000)});
  in.counters.encodedBytes = 100'000;
  in.counters.freshFrames = 40;
  AutoTabState s = applied(1'000'000, kT0 - std::chrono::seconds(5));
  s.motionStartedAt = kT0 - milliseconds(200);
  s.qp.isFree = true;
  s.obedience = AutoObedience{1.2, true, kT0 - milliseconds(1000), kT0 - milliseconds(500), 10, 0, 10, 100};
  EXPECT_DOUBLE_EQ(AutoTabPlan::decide(in, s).state.obedience.budgetBits, 1'050'100);
}

}  // namespace auto_tab_plan_test
