#include <gtest/gtest.h>

#include "CorvaneCore/Adapt/LinkAlarm.h"
#include "CorvaneCore/Adapt/NetworkQueueSignal.h"
#include "../TestInstants.h"

using namespace corvane;
using Verdict = NetworkQueueVerdict;

namespace {
using test::T0;
using test::at;
using test::dateAt;
TransferSample tcp(int64_t sent, int64_t srtt, int64_t minRtt, int64_t resent = 0) {
  return {sent, resent, srtt, minRtt, TransferTransport::tcp, std::nullopt, std::nullopt};
}
}  // namespace

TEST(NetworkQueueSignal, Verdicts) {
  NetworkQueueSignal empty;
  EXPECT_EQ(empty.verdict(at(0), std::nullopt), Verdict::absent);
  EXPECT_EQ(empty.barredLine("iPad", tcp(1, 1, 1)), std::nullopt);

  NetworkQueueSignal s = empty.noting(tcp(100'000, 90, 30), at(0)).noting(tcp(100'000, 40, 30), at(1));
  EXPECT_EQ(s.verdict(at(1.5), std::nullopt), Verdict::queued);
  EXPECT_EQ(s.verdict(at(2), std::nullopt), Verdict::clear);

  NetworkQueueSignal base = empty.noting(tcp(100'000, 70, 40), at(0));
  EXPECT_EQ(base.verdict(at(0.5), 0.018), Verdict::queued);
  EXPECT_EQ(base.verdict(at(0.5), std::nullopt), Verdict::clear);
  EXPECT_EQ(empty.noting(tcp(100'000, 80, 30), at(0)).verdict(at(0), std::nullopt), Verdict::queued);
  EXPECT_EQ(empty.noting(tcp(100'000, 79, 30), at(0)).verdict(at(0), std::nullopt), Verdict::clear);

  TransferSample quic{100'000, 0, 40, 40, TransferTransport::quic, std::nullopt, std::nullopt};
  for (const TransferSample& unusable : {quic, tcp(31'999, 90, 30), tcp(100'000, 0, 0)}) {
    EXPECT_EQ(s.noting(unusable, at(1.2)).verdict(at(1.3), std::nullopt), Verdict::absent);
  }
  EXPECT_EQ(networkQueueVerdictFromRaw("queued"), Verdict::queued);
  EXPECT_EQ(networkQueueVerdictFromRaw("late"), std::nullopt);
  EXPECT_EQ((NetworkQueueSignal::Reading{at(0), 40, 30}.queueMs(-5)), 45);
  EXPECT_EQ((NetworkQueueSignal::Reading{at(0), 20, 30}.queueMs()), 0);
}

// A link whose bottleneck is the host's own interface: the socket holds the queue, the
// transport's round trips stay at the floor, and only the unsent bytes tell.
TEST(NetworkQueueSignal, BytesWaitingInTheHostAreAQueue) {
  auto held = [](int64_t sent, int64_t unsent, std::optional<int64_t> durationMs) {
    TransferSample s = tcp(sent, 22, 20);
    s.unsentBytes = unsent;
    s.durationMs = durationMs;
    return s;
  };
  struct Case {
    TransferSample sample;
    std::optional<int64_t> waitMs;
    Verdict verdict;
  };
  const Case cases[] = {
      // 2.5 MB carried in 1 s, 500 kB still in the host: 200 ms behind.
      {held(2'500'000, 500'000, 1000), 200, Verdict::queued},
      // 48 ms behind plus the transport's 2 ms: exactly the 50 ms of a queue.
      {held(1'000'000, 48'000, 1000), 48, Verdict::queued},
      {held(1'000'000, 47'000, 1000), 47, Verdict::clear},
      {held(1'000'000, 0, 1000), 0, Verdict::clear},
      // Without the interval's length the wait is unknown: the transport alone judges.
      {held(1'000'000, 500'000, std::nullopt), std::nullopt, Verdict::clear},
      {tcp(1'000'000, 22, 20), std::nullopt, Verdict::clear},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NetworkQueueSignal::hostWaitMs(c.sample), c.waitMs) << c.sample.unsentBytes.value_or(-1);
    const NetworkQueueSignal s = NetworkQueueSignal().noting(c.sample, at(0));
    EXPECT_EQ(s.readings.back().hostWaitMs, c.waitMs);
    EXPECT_EQ(s.verdict(at(0.5), 0.02), c.verdict) << c.sample.unsentBytes.value_or(-1);
  }
  // A late acknowledgement on such a link is no longer withdrawn as "clear network".
  LatencyMonitor monitor = LatencyMonitor().recording(0.022, at(0));
  LinkAlarm::Ack late(0.2, 114'000, 20'000'000, monitor, std::nullopt);
  const auto queued = NetworkQueueSignal().noting(held(2'500'000, 500'000, 1000), at(0));
  const auto decision = LinkAlarm::deciding(true, late, queued, false, at(0.5));
  EXPECT_TRUE(decision.delayed);
  EXPECT_EQ(decision.signal.barredClear, 0);
}

TEST(NetworkQueueSignal, ResumeCountersAndLine) {
  NetworkQueueSignal s = NetworkQueueSignal().notingResume(at(0));
  EXPECT_TRUE(s.isResuming(at(1.99)));
  EXPECT_FALSE(s.isResuming(at(2)));
  EXPECT_EQ(s.notingResume(std::nullopt), s);

  NetworkQueueSignal counted = NetworkQueueSignal()
                                   .barring(NetworkQueueSignal::Bar::clearNetwork)
                                   .barring(NetworkQueueSignal::Bar::clearNetwork)
                                   .barring(NetworkQueueSignal::Bar::ownFrame)
                                   .barring(NetworkQueueSignal::Bar::ownFrame)
                                   .barring(NetworkQueueSignal::Bar::ownFrame);
  EXPECT_EQ(counted.barredLine("iPad", tcp(1'000'000, 48, 31, 15'000)),
            "alarme barrado: iPad · 2 com a rede limpa · 3 pelo próprio quadro · retx 14 kB (1,5 %) · srtt 48 ms · "
            "mín 31 ms");
  NetworkQueueSignal resuming = NetworkQueueSignal().barring(NetworkQueueSignal::Bar::resuming);
  EXPECT_EQ(resuming.barredLine("d", tcp(0, 0, 0)),
            "alarme barrado: d · 0 com a rede limpa · 0 pelo próprio quadro · retx 0 kB (0,0 %) · srtt 0 ms · mín 0 ms"
            " · 1 na retomada sem leitura da rede");
  // Noting a sample sets the counters back and keeps the resume instant.
  NetworkQueueSignal noted = counted.notingResume(at(1)).noting(tcp(1, 1, 1), at(2));
  EXPECT_EQ(noted.barredClear + noted.barredOwn + noted.barredResuming, 0);
  EXPECT_EQ(noted.resumedAt, at(1));
}

namespace {
GoodputEstimator estimatorWithAcks(std::initializer_list<double> times, std::optional<int64_t> peak,
                                   bool lastDrained = false) {
  GoodputEstimator g;
  std::vector<GoodputEstimator::Ack> acks;
  for (double t : times) acks.push_back({dateAt(t), 1000, false, dateAt(t), false});
  if (!acks.empty()) acks.back().drained = lastDrained;
  g.acks = GoodputEstimator::AckList(acks);
  g.peak = peak;
  return g;
}
}  // namespace

TEST(LinkAlarm, BuildingTheAck) {
  GoodputEstimator g = estimatorWithAcks({8.2, 9}, 10'000'000);
  EXPECT_EQ(LinkAlarm::provenBps(g, dateAt(10)), std::nullopt);  // oldest kept 1.8 s old
  EXPECT_EQ(LinkAlarm::provenBps(g, dateAt(10.1)), 10'000'000);  // 1.9 s
  EXPECT_EQ(LinkAlarm::provenBps(GoodputEstimator(), dateAt(1)), std::nullopt);

  SendLedger ledger = SendLedger().sending(4, 250'000, at(9), false).sending(5, 1000, at(9.1), false);
  auto ack = LinkAlarm::Ack::from(0.3, 65536 + 4, ledger, g, LatencyMonitor(), at(10.1), dateAt(10.1));
  EXPECT_EQ(ack.ownBytes, 250'000);
  EXPECT_EQ(LinkAlarm::Ack::from(0.3, 7, ledger, g, LatencyMonitor(), at(10.1), dateAt(10.1)).ownBytes, 0);
  EXPECT_DOUBLE_EQ(ack.ownTransmission(), 0.2);

  // The ack carries the monitor as it was, and compares it by its samples: two monitors with
  // the same baseline but other round trips make other acks.
  LatencyMonitor one = LatencyMonitor().recording(0.05, at(1)).recording(0.09, at(2));
  LatencyMonitor other = LatencyMonitor().recording(0.05, at(1)).recording(0.07, at(2));
  ASSERT_EQ(one.baseline(), other.baseline());
  const auto withOne = LinkAlarm::Ack::from(0.3, 4, ledger, g, one, at(10.1), dateAt(10.1));
  EXPECT_EQ(withOne.monitor, one);
  EXPECT_EQ(withOne, LinkAlarm::Ack::from(0.3, 4, ledger, g, one, at(10.1), dateAt(10.1)));
  EXPECT_NE(withOne, LinkAlarm::Ack::from(0.3, 4, ledger, g, other, at(10.1), dateAt(10.1)));

  GoodputEstimator drained = estimatorWithAcks({0}, std::nullopt, true);
  EXPECT_EQ(LinkAlarm::resumeStart(drained, 0.1, dateAt(2.6)), dateAt(2.5));
  EXPECT_EQ(LinkAlarm::resumeStart(drained, 0.1, dateAt(2.0)), std::nullopt);  // 1.9 s gap
  EXPECT_EQ(LinkAlarm::resumeStart(estimatorWithAcks({0}, std::nullopt, false), 0.1, dateAt(5)), std::nullopt);
  // The machine slept 30 s after the drained acknowledgement: the idle spell counts on dates,
  // and the resume is the frame's send time on the host clock, which the queue signal keeps.
  EXPECT_EQ(LinkAlarm::Ack::from(0.1, 9, SendLedger(), drained, LatencyMonitor(), at(0.5), dateAt(30.5)).resumedAt,
            at(0.4));
  EXPECT_EQ(LinkAlarm::Ack::from(0.1, 9, SendLedger(), drained, LatencyMonitor(), at(0.5), dateAt(0.5)).resumedAt,
            std::nullopt);
}

TEST(LinkAlarm, DecidingTable) {
  LatencyMonitor monitor = LatencyMonitor().recording(0.05, at(0));
  LinkAlarm::Ack ownFrame(0.3, 250'000, 10'000'000, monitor, std::nullopt);  // tested as 0.1 s: not late
  LinkAlarm::Ack late(0.3, 1000, 10'000'000, monitor, std::nullopt);
  NetworkQueueSignal queued = NetworkQueueSignal().noting(tcp(100'000, 200, 30), at(9.5));
  NetworkQueueSignal clear = NetworkQueueSignal().noting(tcp(100'000, 35, 30), at(9.5));
  NetworkQueueSignal none;

  // Not delayed today: nothing counted, the resume is still noted.
  LinkAlarm::Ack resumingAck = late;
  resumingAck.resumedAt = at(9.8);
  auto quiet = LinkAlarm::deciding(false, resumingAck, queued, false, at(10));
  EXPECT_FALSE(quiet.delayed);
  EXPECT_EQ(quiet.signal.resumedAt, at(9.8));
  EXPECT_EQ(quiet.signal.barredOwn + quiet.signal.barredClear + quiet.signal.barredResuming, 0);

  // A tunnel link is never barred.
  auto tunnel = LinkAlarm::deciding(true, ownFrame, clear, true, at(10));
  EXPECT_TRUE(tunnel.delayed);
  EXPECT_EQ(tunnel.signal, clear);

  auto barredClear = LinkAlarm::deciding(true, late, clear, false, at(10));
  EXPECT_FALSE(barredClear.delayed);
  EXPECT_EQ(barredClear.signal.barredClear, 1);

  auto barredResume = LinkAlarm::deciding(true, resumingAck, none, false, at(10));
  EXPECT_FALSE(barredResume.delayed);
  EXPECT_EQ(barredResume.signal.barredResuming, 1);

  auto own = LinkAlarm::deciding(true, ownFrame, none, false, at(10));
  EXPECT_FALSE(own.delayed);
  EXPECT_EQ(own.signal.barredOwn, 1);
  auto queuedOwn = LinkAlarm::deciding(true, ownFrame, queued, false, at(10));
  EXPECT_FALSE(queuedOwn.delayed);
  EXPECT_EQ(queuedOwn.signal.barredOwn, 1);
  auto stands = LinkAlarm::deciding(true, late, queued, false, at(10));
  EXPECT_TRUE(stands.delayed);
  EXPECT_EQ(stands.signal, queued);

  EXPECT_EQ(LinkAlarm::bar(Verdict::clear, true), NetworkQueueSignal::Bar::clearNetwork);
  EXPECT_EQ(LinkAlarm::bar(Verdict::absent, true), NetworkQueueSignal::Bar::resuming);
  EXPECT_EQ(LinkAlarm::bar(Verdict::queued, true), NetworkQueueSignal::Bar::ownFrame);
  EXPECT_TRUE(LinkAlarm::isDelayed(true, ownFrame, Verdict::unmeasured, false));
}
