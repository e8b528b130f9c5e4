#include <gtest/gtest.h>

#include "CorvaneCore/Adapt/RateController.h"
#include "LinkSimulator.h"
#include "../TestInstants.h"

using namespace corvane;
using RC = RateController;

namespace {
using test::T0;
using test::at;

// One acknowledgement of `bytes` sent `span` seconds before it arrived.
DeliverySample sample(double ackedAt, int64_t bytes, double span, double rtt = 0.05, bool drained = false) {
  DeliverySample s;
  s.bytes = bytes;
  s.largestFrame = bytes;
  s.oldestSentAt = at(ackedAt - span);
  s.ackedAt = at(ackedAt);
  s.rtt = rtt;
  s.backlogBefore = bytes;
  s.framesBefore = 1;
  s.drainedAfter = drained;
  return s;
}

DeliveryRateMeter::Measure measure(int64_t bps, double t, double since) {
  return {bps, at(t), at(since), false};
}
}  // namespace

TEST(RateController, NewControllerReading) {
  RateReading r = RC().reading(at(0));
  EXPECT_EQ(r.phase, RatePhase::start);
  EXPECT_TRUE(r.isLinkBound);
  EXPECT_EQ(r.estimate, std::nullopt);
  EXPECT_EQ(r.pace, 2'000'000);
  EXPECT_EQ(r.delivered, 0);
  EXPECT_EQ(r.capacity(), 0);
  EXPECT_EQ((RateReading{RatePhase::steady, false, 3'000'000, 0, {}, {}, {}, DelayState::normal, 5'000'000}.capacity()),
            5'000'000);
  EXPECT_EQ(RateReading{}.capacity(), std::nullopt);
  EXPECT_EQ(ratePhaseFromRaw("backoff"), RatePhase::backoff);
  EXPECT_EQ(ratePhaseFromRaw("Backoff"), std::nullopt);
  EXPECT_EQ(rawValue(RatePhase::steady), "steady");
}

TEST(RateController, CutsFromTheBestKnownRate) {
  RC fresh;
  RC c = fresh.cutting(at(1), std::nullopt);
  EXPECT_EQ(c.retained, 1'700'000);
  EXPECT_EQ(c.phase, RatePhase::backoff);
  EXPECT_EQ(c.backoffUntil, at(3));
  EXPECT_EQ(c.cut, (RC::Cut{2'000'000, true}));
  EXPECT_EQ(c.peak, std::nullopt);  // nothing was retained before
  EXPECT_EQ(c.lastCutAt, at(1));

  RC low = fresh;
  low.meter.latest = measure(200'000, 1, 0.5);
  low.meter.measures.push_back(*low.meter.latest);
  RC lowCut = low.cutting(at(1), std::nullopt);
  EXPECT_EQ(lowCut.retained, 250'000);
  EXPECT_TRUE(lowCut.meter.measures.empty());
  EXPECT_TRUE(lowCut.meter.latest);

  RC withEstimate = fresh;
  withEstimate.retained = 6'000'000;
  withEstimate.isProvenFree = true;
  RC given = withEstimate.cutting(at(1), 4'000'000);
  EXPECT_EQ(given.retained, 3'400'000);
  EXPECT_EQ(given.peak, 6'000'000);
  EXPECT_FALSE(given.isProvenFree);
  EXPECT_EQ(given.cut, (RC::Cut{4'000'000, false}));
}

TEST(RateController, BackoffReadsSteadyOnceExpired) {
  RC c = RC().cutting(at(1), std::nullopt);
  c.lastSampleAt = at(1);
  EXPECT_EQ(c.reading(at(2.9)).phase, RatePhase::backoff);
  EXPECT_EQ(c.reading(at(3)).phase, RatePhase::steady);
  EXPECT_EQ(c.phase, RatePhase::backoff);
  RC settled = c.settled(at(3));
  EXPECT_EQ(settled.phase, RatePhase::steady);
  EXPECT_EQ(settled.backoffUntil, std::nullopt);
  EXPECT_EQ(c.settled(at(2)).phase, RatePhase::backoff);
}

TEST(RateController, NoRecutWithinOneSecondOfBackoff) {
  RC c = RC();
  c.retained = 4'000'000;
  c = c.cutting(at(1), std::nullopt);  // retained 3,400,000; nothing delivered since
  EXPECT_EQ(c.overusing(at(1.9)), c);
  RC again = c.overusing(at(2.0));
  EXPECT_EQ(again.lastCutAt, at(2.0));
  EXPECT_EQ(again.retained, 250'000);  // 0.85 x 0 delivered, floored
}

TEST(RateController, OveruseOutsideBackoffRecutsOnlyBelowTheCut) {
  RC c;
  c.phase = RatePhase::steady;
  c.retained = 5'000'000;
  c.cut = RC::Cut{4'000'000, false};
  c.meter.latest = measure(3'900'000, 1, 0.5);
  EXPECT_EQ(c.overusing(at(1)), c);  // 3.9 M is not below 0.95 x 4 M
  c.meter.latest = measure(3'700'000, 1, 0.5);
  EXPECT_EQ(c.overusing(at(1)).retained, 3'145'000);
}

TEST(RateController, SameStretchCutIsRevisedUpwardOnly) {
  RC c;
  c.meter.latest = measure(3'000'000, 1, 0.5);
  c = c.cutting(at(1), std::nullopt);
  ASSERT_EQ(c.retained, 2'550'000);
  c.meter.latest = measure(4'000'000, 1.2, 0.5);
  RC up = c.growing(at(1.2));
  EXPECT_EQ(up.retained, 3'400'000);
  EXPECT_EQ(up.cut, (RC::Cut{4'000'000, true}));
  up.meter.latest = measure(1'000'000, 1.3, 0.5);
  RC down = up.growing(at(1.3));
  EXPECT_EQ(down.retained, 3'400'000);
  EXPECT_EQ(down.cut->delivered, 4'000'000);
  // A new stretch ends the revision.
  RC next = up.countingStretch(true);
  EXPECT_FALSE(next.cut->isSameStretch);
  next.meter.latest = measure(8'000'000, 1.4, 1.3);
  EXPECT_EQ(next.growing(at(1.4)).retained, 3'400'000);
}

TEST(RateController, GrowthBoundIgnoresOldAndPreCutMeasures) {
  RC c;
  c.meter.measures.push_back(measure(9'000'000, 0, -0.5));
  c.meter.measures.push_back(measure(5'000'000, 9, 8.5));
  c.meter.latest = measure(3'000'000, 10, 9.5);
  EXPECT_EQ(c.growthBound(at(10)), 5'000'000);  // the 9 M measure is 10 s old
  c.lastCutAt = at(9);
  EXPECT_EQ(c.growthBound(at(10)), 3'000'000);  // the 5 M one began before the cut
  EXPECT_EQ(c.growing(at(10)).retained, 3'000'000);
  c.cut = RC::Cut{1, false};
  EXPECT_EQ(c.growing(at(10)).retained, std::nullopt);
}

TEST(RateController, StartPhaseEndsAfterThreeFlatStretches) {
  RC c;
  c.retained = 1'000'000;
  c = c.countingStretch(true);
  EXPECT_EQ(c.startMark, 1'000'000);
  c.retained = 1'250'000;
  c = c.countingStretch(true);
  EXPECT_EQ(c.startMark, 1'250'000);
  EXPECT_EQ(c.flatStretches, 0);
  for (int i = 0; i < 2; ++i) c = c.countingStretch(true);
  EXPECT_EQ(c.phase, RatePhase::start);
  EXPECT_EQ(c.countingStretch(false), c);
  c = c.countingStretch(true);
  EXPECT_EQ(c.phase, RatePhase::steady);
}

TEST(RateController, GainTable) {
  RC base;
  base.retained = 4'000'000;
  EXPECT_DOUBLE_EQ(base.gain(at(1)), 1.0);  // no sample yet
  EXPECT_EQ(base.pace(at(1)), 4'000'000);
  base.lastSampleAt = at(0);
  EXPECT_DOUBLE_EQ(base.gain(at(1)), 2.0);
  EXPECT_EQ(base.pace(at(1)), 8'000'000);
  EXPECT_DOUBLE_EQ(base.gain(at(10)), 1.0);  // exactly 10 s: stale
  RC cut = base;
  cut.cut = RC::Cut{1, false};
  EXPECT_DOUBLE_EQ(cut.gain(at(1)), 1.0);
  RC held = base;
  held.loss.heldAt = at(0);
  EXPECT_DOUBLE_EQ(held.gain(at(1.9)), 1.0);
  EXPECT_DOUBLE_EQ(held.gain(at(2)), 2.0);
  RC backoff = base;
  backoff.phase = RatePhase::backoff;
  backoff.backoffUntil = at(2);
  EXPECT_DOUBLE_EQ(backoff.gain(at(1)), 1.0);

  // Steady: probing needs 0.7 of the estimate delivered over 2 s; draining wins.
  RC steady = base;
  steady.phase = RatePhase::steady;
  EXPECT_DOUBLE_EQ(steady.gain(at(1)), 1.0);
  for (int i = 1; i <= 20; ++i) steady.meter.recent.push_back(sample(i * 0.1, 40'000, 0.1));
  EXPECT_DOUBLE_EQ(steady.gain(at(2)), 1.25);
  steady.isDraining = true;
  EXPECT_DOUBLE_EQ(steady.gain(at(2)), 0.9);
  EXPECT_EQ(steady.pace(at(2)), 3'600'000);
}

TEST(RateController, ProvingSetsAndClearsThePeak) {
  RC c;
  c.phase = RatePhase::steady;
  c.retained = 3'000'000;
  auto bound = std::optional(measure(3'000'000, 1, 0.5));
  RC p = c.proving(bound, std::nullopt);
  EXPECT_EQ(p.peak, 3'000'000);
  EXPECT_TRUE(p.reading(at(1)).isLinkBound);
  // Twice the peak clears it, or the nominal rate when that is lower.
  EXPECT_FALSE(p.clears(measure(5'999'999, 2, 1.5), std::nullopt));
  EXPECT_TRUE(p.clears(measure(6'000'000, 2, 1.5), std::nullopt));
  EXPECT_TRUE(p.clears(measure(4'000'000, 2, 1.5), 4'000'000));
  RC cleared = p.proving(measure(6'000'000, 2, 1.5), std::nullopt);
  EXPECT_EQ(cleared.peak, std::nullopt);
  EXPECT_TRUE(cleared.isProvenFree);

  // In start, an app-limited link that carries the nominal rate is proven free.
  RC start;
  start.nominal = 2'000'000;
  start.isProvisional = false;
  DeliveryRateMeter::Measure limited{2'500'000, at(1), at(0.5), true};
  RC free = start.proving(limited, 2'000'000);
  EXPECT_TRUE(free.isProvenFree);
  EXPECT_FALSE(free.reading(at(1)).isLinkBound);
  EXPECT_FALSE(start.proving(limited, 3'000'000).isProvenFree);
}

TEST(RateController, FreshMeasureIsTheOneCompletedNow) {
  DeliveryRateMeter m;
  m.latest = measure(3'000'000, 1, 0.5);
  m.measures.push_back(measure(4'000'000, 1, 0.2));
  EXPECT_EQ(RC::fresh(m, at(1))->bitsPerSecond, 4'000'000);
  EXPECT_EQ(RC::fresh(m, at(1.1)), std::nullopt);
  m.measures.push_back(measure(3'000'000, 1, 0.1));
  EXPECT_EQ(RC::fresh(m, at(1))->since, at(0.5));  // a tie keeps the earlier candidate (latest)
}

TEST(RateController, PathChanges) {
  RC c;
  c.retained = 10'000'000;
  c.phase = RatePhase::steady;
  RC moved = c.noting(RatePathChange::newInterface);
  EXPECT_EQ(moved.restartRate, 4'000'000);
  EXPECT_EQ(moved.pace(at(0)), 4'000'000);
  EXPECT_EQ(moved.phase, RatePhase::start);
  c.retained = 1'000'000;
  EXPECT_EQ(c.noting(RatePathChange::directToRelay).restartRate, 1'000'000);

  RC learned = RC().recording(sample(1, 40'000, 0.1), std::nullopt, std::nullopt, std::nullopt);
  learned.retained = 3'000'000;
  learned.phase = RatePhase::steady;
  RC direct = learned.noting(RatePathChange::relayToDirect);
  EXPECT_EQ(direct.retained, 3'000'000);
  EXPECT_EQ(direct.phase, RatePhase::steady);
  EXPECT_EQ(direct.tracker, QueueDelayTracker());
  EXPECT_EQ(direct.meter, learned.meter);

  RC resumed = learned.noting(RatePathChange::resumed);
  EXPECT_FALSE(resumed.isProvisional);
  EXPECT_EQ(resumed.lastSampleAt, std::nullopt);
  EXPECT_DOUBLE_EQ(resumed.gain(at(2)), 1.0);
}

TEST(RateController, RecordingFeedsMeterAndTracker) {
  RC c = RC().recording(sample(1, 40'000, 0.1), std::nullopt, std::nullopt, 5'000'000);
  EXPECT_FALSE(c.isProvisional);
  EXPECT_EQ(c.lastSampleAt, at(1));
  EXPECT_EQ(c.nominal, 5'000'000);
  EXPECT_EQ(c.meter.recent.size(), 1u);
  EXPECT_DOUBLE_EQ(*c.tracker.baseline(), 0.05);
  // The 40 kB frame in 0.1 s is a 3.2 Mbit/s measure: the estimate grows to it.
  EXPECT_EQ(c.retained, 3'200'000);
  EXPECT_EQ(c.hearing(at(3)).tracker.lastAckAt(), at(3));
  EXPECT_EQ(c.hearing(at(3)).meter, c.meter);
}

TEST(LossBackground, HoldsOnlyOnLossAboveItsOwnTransport) {
  using LB = RC::LossBackground;
  auto tcp = [](int64_t sent, int64_t resent) {
    return TransferSample{sent, resent, 40, 30, TransferTransport::tcp, std::nullopt, std::nullopt};
  };
  auto quic = [](int64_t sent, int64_t resent, std::optional<int64_t> events) {
    std::optional<QuicPathSample> path;
    if (events) path = QuicPathSample(30, 1, *events, 0, false, std::nullopt);
    return TransferSample{sent, resent, 30, 30, TransferTransport::quic, path, std::nullopt};
  };
  LB b = LB().noting(tcp(1000, 500), at(0));
  EXPECT_EQ(b.heldAt, std::nullopt);  // the first sample never stands out
  b = b.noting(tcp(1000, 10), at(1)).noting(tcp(1000, 10), at(2));
  EXPECT_EQ(b.noting(tcp(1000, 50), at(3)).heldAt, std::nullopt);  // exactly 5 %
  LB low = LB().noting(tcp(1000, 10), at(0)).noting(tcp(1000, 20), at(1));
  LB held = low.noting(tcp(1000, 60), at(2));
  EXPECT_EQ(held.heldAt, at(2));
  EXPECT_EQ(held.noting(tcp(1000, 0), at(2.5)).heldAt, std::nullopt);  // an ordinary sample clears it
  LB idle = held.noting(tcp(0, 0), at(2.5));
  EXPECT_EQ(idle.heldAt, std::nullopt);
  EXPECT_EQ(idle.tcp, held.tcp);
  // A lossy TCP history does not raise the bar for QUIC; QUIC without a path counts 0 events.
  LB mixed = held.noting(quic(1000, 0, std::nullopt), at(3));
  EXPECT_EQ(mixed.quic.back().events, 0);
  EXPECT_EQ(mixed.noting(quic(1000, 0, 2), at(4)).heldAt, at(4));
  // Only the newest point of each transport counts as recent loss.
  EXPECT_TRUE(held.hasRecentLoss(at(3)));
  EXPECT_FALSE(held.noting(tcp(1000, 0), at(3)).hasRecentLoss(at(3.5)));
  EXPECT_FALSE(held.hasRecentLoss(at(4)));
  EXPECT_EQ(LB::recent(held.tcp, at(11)).size(), 1u);  // the point at 1 s is exactly 10 s old
}

TEST(RateController, FollowsASimulatedLink) {
  // Not a performance assertion: the controller must find most of the link and must cut when the
  // capacity halves, so the queue that builds then drains again before the run ends.
  sim::LinkConfig cfg;
  cfg.capacityBps = 8'000'000;
  cfg.baseRtt = 0.04;
  sim::LinkReport r = sim::LinkSimulator(cfg).run();
  EXPECT_GT(r.utilisation, 0.5);
  EXPECT_LT(r.finalPace, 8'000'000);
  EXPECT_LT(r.frames.back().wait, 0.1);
}

TEST(RateController, RisingDelayBlocksStartGainAndProbesOnlyWithoutLoss) {
  // A tracker whose round trips climb 10 ms per 50 ms ack, 50+ ms above a 40 ms baseline: rising.
  QueueDelayTracker rising = QueueDelayTracker().recording(
      QueueDelayTracker::Ack(at(0), 0.04, 0, 0, std::nullopt, std::nullopt, std::nullopt, 0), std::nullopt);
  for (int i = 0; i < 6; ++i) {
    rising = rising.recording(
        QueueDelayTracker::Ack(at(0.1 + i * 0.05), 0.09 + i * 0.01, 0, 0, std::nullopt, std::nullopt, std::nullopt, 0),
        std::nullopt);
  }
  ASSERT_EQ(rising.state(), DelayState::rising);

  RC c;
  c.retained = 2'000'000;
  c.lastSampleAt = at(0.35);
  c.tracker = rising;
  EXPECT_DOUBLE_EQ(c.gain(at(0.4)), 1.0);  // start: 2.0 only with a normal delay
  EXPECT_EQ(c.reacting(at(0.4)).phase, RatePhase::steady);

  c.phase = RatePhase::steady;
  for (int i = 1; i <= 20; ++i) c.meter.recent.push_back(sample(i * 0.02, 20'000, 0.02));
  EXPECT_DOUBLE_EQ(c.gain(at(0.4)), 1.25);
  TransferSample lossy{100'000, 1'000, 40, 30, TransferTransport::tcp, std::nullopt, std::nullopt};
  RC withLoss = c.noting(lossy, at(0.3));
  EXPECT_EQ(withLoss.loss.heldAt, std::nullopt);  // the first sample never stands out
  EXPECT_DOUBLE_EQ(withLoss.gain(at(0.4)), 1.0);    // but rising delay with recent loss does not probe
}
