#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "CorvaneCore/Auto/AutoTabInputs.h"

using namespace corvane;
using Viewer = AutoTabInputs::Viewer;

namespace auto_tab_inputs_test {

const HostClock::time_point kT0 = HostClock::time_point{} + std::chrono::hours(5);

Viewer viewer(double age, int64_t unacked, bool returning = false) {
  Viewer v;
  v.oldestUnackedAge = age;
  v.unackedBytes = unacked;
  v.isReturning = returning;
  return v;
}

std::vector<double> ages(const std::vector<Viewer>& vs) {
  std::vector<double> out;
  for (const auto& v : vs) out.push_back(v.oldestUnackedAge);
  return out;
}


TEST(AutoTabInputs, HoldingViewers) {
  struct Case {
    std::string name;
    std::vector<Viewer> viewers;
    std::vector<double> holding;  // by age
  };
  const std::vector<Case> cases = {
      {"one viewer 5 s behind still holds: the rule needs two", {viewer(5, 1)}, {5}},
      {"1.5 s is current, 1.6 s is not", {viewer(1.5, 1), viewer(1.6, 1)}, {1.5}},
      {"both 2 s behind: none holds", {viewer(2, 1), viewer(2.0, 2)}, {}},
      {"a returning viewer gives way to a settled one", {viewer(0.2, 1, true), viewer(0.4, 1)}, {0.4}},
      {"both returning: both hold", {viewer(0.2, 1, true), viewer(0.4, 1, true)}, {0.2, 0.4}},
      {"no viewer", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ages(AutoTabInputs::holding(c.viewers)), c.holding) << c.name;
}

TEST(AutoTabInputs, WatchingReadingsAndBottlenecks) {
  AutoTabInputs in;
  Viewer paused = viewer(0.1, 1);
  paused.isPaused = true;
  paused.reading.isLinkBound = true;
  paused.reading.pace = 1;
  Viewer stalled = viewer(0.1, 1);
  stalled.isStalled = true;
  stalled.reading.isLinkBound = true;
  stalled.reading.pace = 2;
  Viewer stills = viewer(0.1, 1);
  stills.wantsVideo = false;
  stills.reading.isLinkBound = true;
  stills.reading.pace = 3;
  Viewer free = viewer(0.1, 1);
  free.reading.pace = 4;
  Viewer bound = viewer(0.1, 1);
  bound.reading.isLinkBound = true;
  bound.reading.pace = 5;
  in.viewers = {paused, stalled, stills, free, bound};
  ASSERT_EQ(in.watching().size(), 2u);
  ASSERT_EQ(in.readings().size(), 2u);
  EXPECT_EQ(in.readings()[0].pace, 4);
  ASSERT_EQ(in.linkBound().size(), 1u);
  EXPECT_EQ(in.linkBound()[0].pace, 5);
}

TEST(AutoTabInputs, GateQueueFollowsTheHoldingViewers) {
  AutoTabInputs in;
  in.pressure.queue = QueueState{90'000, 1.8, 0.05, 7, QueueGate::legacyGate()};
  // One viewer fell behind: the others' backlog is judged, the rest of the queue kept.
  in.viewers = {viewer(0.3, 20'000), viewer(1.8, 90'000), viewer(0.5, 12'000)};
  EXPECT_EQ(in.gateQueue(), (QueueState{20'000, 0.5, 0.05, 7, QueueGate::legacyGate()}));
  // Everyone behind: no holding viewer, the tab's own queue.
  in.viewers = {viewer(2, 20'000), viewer(2, 90'000)};
  EXPECT_TRUE(in.holding().empty());
  EXPECT_EQ(in.gateQueue(), in.pressure.queue);
  // Everyone holding: the tab's own queue.
  in.viewers = {viewer(0.3, 20'000), viewer(0.4, 10'000)};
  EXPECT_EQ(in.gateQueue(), in.pressure.queue);
}

TEST(AutoTabInputs, StillPictureAndGateReference) {
  AutoTabInputs in;
  in.at = kT0;
  EXPECT_TRUE(in.isStill()) << "no previous frame";
  in.counters.previousFrameAt = kT0 - std::chrono::seconds(2);
  EXPECT_TRUE(in.isStill());
  in.counters.previousFrameAt = kT0 - std::chrono::milliseconds(1999);
  EXPECT_FALSE(in.isStill());

  struct Case {
    QueueGate gate;
    std::optional<int64_t> ms;
  };
  const Case cases[] = {
      {QueueGate::ageGate(0.0125), 13},
      {QueueGate::ageGate(-0.0125), -13},
      {QueueGate::legacyGate(), std::nullopt},
      {QueueGate::ageGate(std::numeric_limits<double>::quiet_NaN()), std::nullopt},
      {QueueGate::ageGate(std::numeric_limits<double>::infinity()), std::nullopt},
      {QueueGate::ageGate(1e17), std::nullopt},
  };
  for (const auto& c : cases) {
    AutoTabInputs::Pressure p;
    p.queue.gate = c.gate;
    EXPECT_EQ(p.gateReferenceMs(), c.ms) << c.gate.reference;
  }

  AutoTabInputs::Counters counters;
  counters.encodedBytes = 500;
  counters.keyframeBytes = 200;
  EXPECT_EQ(counters.interFrameBytes(), 300);
}

}  // namespace auto_tab_inputs_test
