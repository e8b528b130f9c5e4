#include <gtest/gtest.h>

#include "CorvaneCore/Adapt/LatencyMonitor.h"
#include "CorvaneCore/Adapt/SendLedger.h"
#include "../TestInstants.h"

using namespace corvane;

namespace {
using test::T0;
using test::at;

SendLedger ledgerOf(std::initializer_list<uint16_t> seqs) {
  SendLedger l;
  double t = 0;
  for (uint16_t s : seqs) l = l.sending(s, 1000, at(t += 0.01), false);
  return l;
}
std::vector<uint16_t> seqsOf(const std::vector<SendLedger::Entry>& es) {
  std::vector<uint16_t> out;
  for (const auto& e : es) out.push_back(e.seq);
  return out;
}
}  // namespace

TEST(SendLedger, AcknowledgementsWrapAround) {
  SendLedger l = ledgerOf({65534, 65535, 0, 1});
  EXPECT_EQ(seqsOf(l.acknowledging(65535).entries), (std::vector<uint16_t>{0, 1}));
  EXPECT_TRUE(l.acknowledging(65535).acknowledging(1).entries.empty());
  EXPECT_EQ(seqsOf(l.acknowledgedEntries(65535)), (std::vector<uint16_t>{65534, 65535}));
  auto covered = l.covered(65535);
  EXPECT_EQ(covered.bytes, 2000);
  EXPECT_EQ(covered.frames, 2);

  SendLedger m = ledgerOf({10, 11, 12});
  EXPECT_EQ(m.acknowledging(5).unacked(), 3);
  EXPECT_EQ(seqsOf(m.acknowledging(11).entries), (std::vector<uint16_t>{12}));
  // 32,768 steps ahead counts as acknowledged; 32,767 ahead does not.
  EXPECT_TRUE(ledgerOf({32768}).acknowledging(0).entries.empty());
  EXPECT_EQ(ledgerOf({32767}).acknowledging(0).unacked(), 1);
  EXPECT_TRUE(SendLedger::isAfter(0, 65535));
  EXPECT_FALSE(SendLedger::isAfter(5, 5));
}

TEST(SendLedger, ForgetsEntriesTenSecondsOld) {
  SendLedger l = SendLedger().sending(1, 10, at(10), false).sending(2, 10, at(10.5), false);
  l = l.sending(3, 10, at(20), false);
  EXPECT_EQ(seqsOf(l.entries), (std::vector<uint16_t>{2, 3}));
  EXPECT_EQ(l.unackedBytes(), 20);
  EXPECT_DOUBLE_EQ(*l.oldestAge(at(21)), 10.5);
  EXPECT_EQ(SendLedger().oldestAge(at(1)), std::nullopt);
  EXPECT_EQ(SendLedger().unackedBytes(), 0);
}

TEST(SendLedger, HeavyExcusesQueueAndCap) {
  SendLedger l = SendLedger().sendingHeavy(500'000, at(0));
  EXPECT_EQ(l.heavyUntil, at(4));
  l = l.sendingHeavy(500'000, at(1));
  EXPECT_EQ(l.heavyUntil, at(8));
  l = l.sendingHeavy(2'000'000, at(2));
  EXPECT_EQ(l.heavyUntil, at(10));
  EXPECT_TRUE(l.heavyExplainsLateness(at(9.9)));
  EXPECT_FALSE(l.heavyExplainsLateness(at(10)));
  EXPECT_EQ(SendLedger().sendingHeavy(63'999, at(0)), SendLedger());
  EXPECT_EQ(SendLedger().sendingTerminal(0, at(0)), SendLedger());
  EXPECT_EQ(SendLedger().sendingTerminal(1, at(5)).heavyUntil, at(5) + std::chrono::microseconds(8));
}

TEST(SendLedger, KeyframeInTransitAndExcuse) {
  SendLedger l = SendLedger().sending(7, 90'000, at(0), true);
  EXPECT_TRUE(l.keyframeInTransit(at(1), 1.5));
  EXPECT_FALSE(l.keyframeInTransit(at(1.5), 1.5));
  SendLedger acked = l.acknowledging(7);
  EXPECT_FALSE(acked.keyframeInTransit(at(1), 1.5));
  EXPECT_TRUE(acked.keyframeExplainsLateness(at(1.49), 1.5));
  EXPECT_FALSE(acked.keyframeExplainsLateness(at(1.5), 1.5));
}

TEST(QueueGateEpisode, LineAndHolding) {
  QueueGateEpisode e(3, at(0), 80, 1);
  e = e.holding().holding();
  EXPECT_EQ(e.frames, 3);
  EXPECT_EQ(e.tab, 3);
  EXPECT_EQ(e.referenceMs, 80);
  QueueGateEpisode twelve(3, at(0), 80, 12);
  EXPECT_EQ(twelve.line(at(0.2504), false), "portão: aba 3 · segurou 250 ms · 12 quadros · fim por ack · ref 80 ms");
  EXPECT_EQ(twelve.line(at(0), true), "portão: aba 3 · segurou 0 ms · 12 quadros · fim por isStalled · ref 80 ms");
  for (auto [s, ms] : {std::pair{0.0126, "13"}, {0.0124, "12"}, {0.0125, "13"}}) {
    EXPECT_NE(twelve.line(at(s), false).find(std::string("segurou ") + ms + " ms"), std::string::npos) << s;
  }
}

TEST(LatencyMonitor, EmptyAndReasons) {
  LatencyMonitor empty;
  EXPECT_EQ(empty.baseline(), std::nullopt);
  EXPECT_EQ(empty.recent(), std::nullopt);
  EXPECT_DOUBLE_EQ(empty.bloat(), 0.08);
  EXPECT_FALSE(empty.isPressured());
  EXPECT_EQ(empty.pressureReason(), "—");
  EXPECT_TRUE(empty.isDelayed(0.3));
  EXPECT_FALSE(empty.isDelayed(0.25));

  struct Case { double baseline, rtt; bool delayed; };
  const Case cases[] = {{0.1, 0.19, true}, {0.1, 0.18, false}, {0.3, 0.44, false}, {0.3, 0.46, true},
                        {0.2, 0.27, true}, {0.2, 0.31, true}, {0.2, 0.25, false}};
  for (const Case& c : cases) {
    LatencyMonitor m = LatencyMonitor().recording(c.baseline, at(0));
    EXPECT_EQ(m.isDelayed(c.rtt), c.delayed) << c.baseline << " " << c.rtt;
  }
  LatencyMonitor b2 = LatencyMonitor().recording(0.2, at(0));
  EXPECT_DOUBLE_EQ(b2.bloat(), 0.1);
  EXPECT_EQ(b2.recording(0.27, at(1)).recording(0.27, at(2)).recording(0.27, at(3)).pressureReason(), "abs");
  EXPECT_EQ(b2.recording(0.5, at(1)).recording(0.5, at(2)).recording(0.5, at(3)).pressureReason(), "bloat");
}

TEST(LatencyMonitor, RecentAndPruning) {
  LatencyMonitor m;
  m = m.recording(0.1, at(0));
  EXPECT_DOUBLE_EQ(*m.recent(), 0.1);
  m = m.recording(0.2, at(0.1));
  EXPECT_DOUBLE_EQ(*m.recent(), 0.15);
  m = m.recording(0.3, at(0.2)).recording(0.4, at(0.3)).recording(0.5, at(0.4));
  EXPECT_DOUBLE_EQ(*m.recent(), 0.4);

  LatencyMonitor burst;
  for (int i = 0; i < 25; ++i) burst = std::move(burst).recording(0.05 + i * 0.001, at(i * 0.04));
  burst = std::move(burst).recording(0.2, at(12));
  ASSERT_EQ(burst.samples.size(), 20u);
  EXPECT_DOUBLE_EQ(burst.samples.front().rtt, 0.05 + 6 * 0.001);

  LatencyMonitor spread;
  for (int i = 0; i < 30; ++i) spread = std::move(spread).recording(0.05, at(i * 0.3));
  EXPECT_EQ(spread.samples.size(), 30u);
  LatencyMonitor longer;
  for (int i = 0; i < 40; ++i) longer = std::move(longer).recording(0.05, at(i * (15.0 / 39)));
  // Samples of the last 10 s (ages below 10 s at 15 s): those at 5.0+ s.
  for (const auto& s : longer.samples) EXPECT_LT(HostClock::seconds(at(15) - s.at), 10.0);
  EXPECT_GE(longer.samples.size(), 20u);
}

// The baseline is the lowest round trip of the last 10 s, except that a queue of ours does not
// become it while it is still there and draining: its round trips have stood bloated over the
// link's own since that one was seen, and the recent ones have come down from the highest. A
// raised round trip that holds level (a longer path, another flow's queue) is the baseline
// after 10 s, as is everything once a round trip comes back within the allowance.
TEST(LatencyMonitor, AQueueThatOutlastsTheWindowIsNotTheBaselineWhileItDrains) {
  auto feed = [](LatencyMonitor m, double from, double to, auto rttAt) {
    for (double t = from; t < to - 1e-9; t += 0.1) m = std::move(m).recording(rttAt(t), at(t));
    return m;
  };
  LatencyMonitor clear = feed(LatencyMonitor{}, 0, 5, [](double) { return 0.06; });

  // A queue rises to 2 s within a second and then drains 0.1 s a second.
  auto draining = [](double t) { return t < 6 ? 0.06 + 1.94 * (t - 5) : std::max(0.06, 2.0 - 0.1 * (t - 6)); };
  LatencyMonitor queued = feed(clear, 5, 22, draining);
  EXPECT_DOUBLE_EQ(*queued.baseline(), 0.06);
  EXPECT_EQ(queued.pressureReason(), "bloat");
  EXPECT_TRUE(queued.isDelayed(1.0));
  // Once it has drained back within the allowance, the old round trip ages out as usual.
  LatencyMonitor drained = feed(queued, 22, 40, [](double) { return 0.07; });
  EXPECT_DOUBLE_EQ(*drained.baseline(), 0.07);
  for (const auto& s : drained.samples) EXPECT_LT(HostClock::seconds(at(39.9) - s.at), 10.0);

  // A round trip that rises to 0.3 s and holds there is the baseline once the old one is 10 s old.
  LatencyMonitor longer = feed(clear, 5, 16, [](double) { return 0.3; });
  EXPECT_DOUBLE_EQ(*longer.baseline(), 0.3);
  EXPECT_FALSE(longer.isPressured());
}
