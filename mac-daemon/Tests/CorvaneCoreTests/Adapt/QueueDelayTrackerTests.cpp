#include <gtest/gtest.h>

#include "CorvaneCore/Adapt/QueueDelayTracker.h"
#include "../TestInstants.h"

using namespace corvane;
using Q = QueueDelayTracker;

namespace {
using test::T0;
using test::at;

Q::Ack ack(double t, double rtt, int64_t backlogBytes = 0, int64_t backlogFrames = 0,
           std::optional<int64_t> delivered = std::nullopt, std::optional<int64_t> sent = std::nullopt,
           std::optional<Q::Keyframe> keyframe = std::nullopt, int64_t ackedBytes = 0) {
  return Q::Ack(at(t), rtt, backlogBytes, backlogFrames, delivered, sent, keyframe, ackedBytes);
}
}  // namespace

TEST(QueueDelayTracker, FirstAckSetsBaseline) {
  Q t = Q().recording(ack(0, 0.040), std::nullopt);
  EXPECT_DOUBLE_EQ(*t.baseline(), 0.040);
  EXPECT_DOUBLE_EQ(*t.queueDelay(), 0);
  EXPECT_DOUBLE_EQ(*t.floorDelay(), 0);
  EXPECT_TRUE(t.silences().empty());
  EXPECT_EQ(t.state(), DelayState::normal);
  EXPECT_EQ(t.resettingPath(), Q());
}

TEST(QueueDelayTracker, SilenceRecordedOnlyForFramesInFlight) {
  Q first = Q().recording(ack(0, 0.04), std::nullopt);
  // Sent 0.6 s before arriving at 0.5 s: it was in flight when the link was last heard.
  Q silent = first.recording(ack(0.5, 0.6, 1000, 1), std::nullopt);
  ASSERT_EQ(silent.silences().size(), 1u);
  EXPECT_EQ(silent.silences()[0].start, at(0));
  EXPECT_EQ(silent.silences()[0].end, at(0.5));
  // Heard share 0.5 doubles a delivered rate; whole-second silence is at most a 10x factor.
  EXPECT_DOUBLE_EQ(Q::heard(silent.silences(), at(0.5)), 0.5);
  Q::Silence whole{at(-1), at(1)};
  EXPECT_DOUBLE_EQ(Q::heard(std::span<const Q::Silence>(&whole, 1), at(1)), 0.1);
  // Sent after the last hearing: no silence.
  EXPECT_TRUE(first.recording(ack(0.5, 0.05), std::nullopt).silences().empty());
  // With a serialising rate the gap shrinks by the wire time of the acknowledged bytes:
  // 0.5 s - 50,000 B at 1 Mbit/s (0.4 s) = 0.1 s < 0.12 s.
  EXPECT_TRUE(first.recording(ack(0.5, 0.6, 1000, 1, {}, {}, {}, 50'000), 1'000'000).silences().empty());
  Q small = first.recording(ack(0.5, 0.6, 1000, 1, {}, {}, {}, 40'000), 1'000'000);
  ASSERT_EQ(small.silences().size(), 1u);
  EXPECT_NEAR(HostClock::seconds(small.silences()[0].end - small.silences()[0].start), 0.18, 1e-6);
}

TEST(QueueDelayTracker, HearingOnlyMovesForward) {
  Q t = Q().recording(ack(1, 0.04), std::nullopt);
  EXPECT_EQ(t.hearing(at(0.5)).lastAckAt(), at(1));
  EXPECT_EQ(t.hearing(at(2)).lastAckAt(), at(2));
  EXPECT_EQ(Q().hearing(at(3)).lastAckAt(), at(3));
  // Recording replaces the instant outright.
  EXPECT_EQ(t.hearing(at(2)).recording(ack(1.5, 0.01), std::nullopt).lastAckAt(), at(1.5));
}

TEST(QueueDelayTracker, KeyframeWindowAndThreshold) {
  EXPECT_DOUBLE_EQ(Q::keyframeWindow(1'000'000, 0), 8);
  EXPECT_DOUBLE_EQ(Q::keyframeWindow(1'000'000, std::nullopt), 8);
  EXPECT_DOUBLE_EQ(Q::keyframeWindow(1'000'000, 4'000'000), 2);
  EXPECT_DOUBLE_EQ(Q::keyframeWindow(500'000, 2'000'000), 2);
  EXPECT_DOUBLE_EQ(Q::keyframeWindow(4'000'000, 2'000'000), 8);
}

TEST(QueueDelayTracker, LowestListAndBaselineCandidate) {
  std::vector<Q::Lowest> list;
  Q::pushing({at(0), 0.05, false}, list, at(0));
  Q::pushing({at(1), 0.03, true}, list, at(1));  // explained: the unexplained 0.05 stays
  ASSERT_EQ(list.size(), 2u);
  Q::pushing({at(2), 0.02, false}, list, at(2));  // unexplained: evicts both
  ASSERT_EQ(list.size(), 1u);
  Q::pushing({at(13), 0.09, false}, list, at(13));  // the 11 s old entry ages out
  ASSERT_EQ(list.size(), 1u);
  EXPECT_DOUBLE_EQ(list[0].rtt, 0.09);

  std::vector<Q::Lowest> explained{{at(0), 0.06, true}, {at(1), 0.07, true}};
  EXPECT_DOUBLE_EQ(*Q::lowestRtt(explained, 0.04), 0.04);
  EXPECT_DOUBLE_EQ(*Q::lowestRtt(explained, std::nullopt), 0.06);
  EXPECT_EQ(Q::lowestRtt({}, 0.03), 0.03);
  std::vector<Q::Lowest> mixed{{at(0), 0.05, false}, {at(1), 0.03, true}};
  EXPECT_DOUBLE_EQ(*Q::lowestRtt(mixed, 0.01), 0.03);
}

TEST(QueueDelayTracker, SuffixNeedsCountAndSpan) {
  std::vector<Q::Sample> s;
  for (int i = 0; i < 3; ++i) s.push_back({at(i * 0.1), 0.04, 0, 0});
  EXPECT_FALSE(Q::suffix(s, 4, 0.15));
  s.push_back({at(0.3), 0.04, 0, 0});
  auto run = Q::suffix(s, 4, 0.15);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->size(), 4u);
  for (int i = 4; i < 10; ++i) s.push_back({at(0.3 + i * 0.01), 0.04, 0, 0});
  EXPECT_FALSE(Q::suffix(s, 10, 0.9));
}

namespace {
// Round trips that climb 10 ms per 50 ms ack (slope 0.2) with a growing backlog.
Q climbing(Q t, double start, int n, double rtt0, int64_t backlog0, std::optional<int64_t> estimate,
           std::optional<int64_t> delivered, std::optional<int64_t> sent, std::optional<Q::Keyframe> kf = {}) {
  for (int i = 0; i < n; ++i) {
    double time = start + i * 0.05;
    t = std::move(t).recording(ack(time, rtt0 + i * 0.01, backlog0 + i * 4000, 5, delivered, sent, kf, 1000),
                               estimate);
  }
  return t;
}
}  // namespace

TEST(QueueDelayTracker, RisingThenOveruse) {
  Q base = Q().recording(ack(0, 0.04, 0, 0), std::nullopt);
  // Rising: floor more than 30 ms above a 40 ms baseline, slope above 0.05; but backlog small.
  Q rising = climbing(base, 0.1, 6, 0.09, 0, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(rising.state(), DelayState::rising);
  // Overuse: floor > 80 ms above baseline for 0.1 s, backlog >= 16 kB and 3 frames, delivery short.
  Q over = climbing(base, 0.1, 8, 0.15, 20'000, std::nullopt, 1'000'000, 2'000'000);
  EXPECT_EQ(over.state(), DelayState::overuse);
  // A keyframe whose excuse lasts (500 kB at 2 Mbit/s = 2 s) turns it back to the rising test.
  Q::Keyframe kf{at(0.05), 500'000};
  Q excused = climbing(base, 0.1, 8, 0.15, 20'000, 2'000'000, 1'000'000, 2'000'000, kf);
  EXPECT_EQ(excused.state(), DelayState::rising);
  // An old keyframe (sent 3 s earlier) no longer excuses.
  Q::Keyframe old{at(-3), 500'000};
  EXPECT_EQ(climbing(base, 0.1, 8, 0.15, 20'000, 2'000'000, 1'000'000, 2'000'000, old).state(),
            DelayState::overuse);
}

TEST(QueueDelayTracker, LateSinceClearsOnOneNormalFloor) {
  Q t = Q().recording(ack(0, 0.04), std::nullopt);
  t = t.recording(ack(0.1, 0.2), std::nullopt);  // floor (one sample run absent -> queue delay) 0.16 > 0.08
  EXPECT_EQ(t.lateSince(), at(0.1));
  t = t.recording(ack(0.2, 0.2), std::nullopt);
  EXPECT_EQ(t.lateSince(), at(0.1));
  t = t.recording(ack(0.3, 0.05), std::nullopt);
  EXPECT_EQ(t.lateSince(), std::nullopt);
}

TEST(QueueDelayTracker, BaselineDoesNotFollowClimbingRoundTrips) {
  // Only explained entries at 60+ ms, with an old baseline of 40 ms: the baseline stays.
  Q t = Q().recording(ack(0, 0.04), std::nullopt);
  t = t.recording(ack(0.05, 0.06, 100'000, 5), 1'000'000);  // backlog time 0.8 s explains 0.06
  EXPECT_DOUBLE_EQ(*t.baseline(), 0.04);
  // Window minimum rises (after 10 s) while round trips climb: the baseline holds.
  Q c = Q().recording(ack(0, 0.04), std::nullopt);
  for (int i = 0; i < 9; ++i) c = c.recording(ack(9.6 + i * 0.1, 0.1 + i * 0.02), std::nullopt);
  EXPECT_DOUBLE_EQ(*c.baseline(), 0.04);  // the 40 ms entry aged out at 10.1 s, but rtts climb
  // Flat higher round trips after the window let it rise.
  Q f = Q().recording(ack(0, 0.04), std::nullopt);
  for (int i = 0; i < 6; ++i) f = f.recording(ack(10.5 + i * 0.1, 0.1), std::nullopt);
  EXPECT_DOUBLE_EQ(*f.baseline(), 0.1);
}

TEST(QueueDelayTracker, FallingRoundTrips) {
  Q t = Q();
  for (int i = 0; i < 5; ++i) t = t.recording(ack(i * 0.1, 0.3 - i * 0.02), std::nullopt);
  EXPECT_TRUE(t.isRttFalling());
  Q flat = Q();
  for (int i = 0; i < 5; ++i) flat = flat.recording(ack(i * 0.1, 0.1), std::nullopt);
  EXPECT_FALSE(flat.isRttFalling());
}

TEST(QueueDelayTracker, OveruseThresholdFollowsTheBaseline) {
  struct Case { double baseline, rtt; bool late; };
  const Case cases[] = {{0.2, 0.305, true}, {0.2, 0.295, false}, {0.1, 0.185, true}, {0.1, 0.175, false}};
  for (const Case& c : cases) {
    Q t = Q().recording(ack(0, c.baseline), std::nullopt).recording(ack(0.1, c.rtt), std::nullopt);
    EXPECT_EQ(t.lateSince().has_value(), c.late) << c.baseline << " " << c.rtt;
  }
}

TEST(QueueDelayTracker, TooFewSamplesSinceASilenceStayNormal) {
  // Climbing round trips, but a silence leaves only three samples after it: not rising.
  Q t = Q().recording(ack(0, 0.04), std::nullopt);
  for (int i = 1; i <= 4; ++i) t = t.recording(ack(i * 0.05, 0.09 + i * 0.01), std::nullopt);
  t = t.recording(ack(1.0, 1.0), std::nullopt);  // in flight across 0.8 s of silence
  ASSERT_FALSE(t.silences().empty());
  for (int i = 1; i <= 2; ++i) t = t.recording(ack(1.0 + i * 0.1, 0.15 + i * 0.02), std::nullopt);
  EXPECT_EQ(t.state(), DelayState::normal);
}
