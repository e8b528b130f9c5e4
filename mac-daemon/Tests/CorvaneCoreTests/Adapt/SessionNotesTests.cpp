#include <gtest/gtest.h>

#include "CorvaneCore/Adapt/SessionPathStats.h"
#include "CorvaneCore/Adapt/StalledViewerNote.h"
#include "../TestInstants.h"

using namespace corvane;

namespace {
using test::T0;
using test::at;
}  // namespace

TEST(SessionPathStats, PathsAndShares) {
  SessionPathStats late(at(0));
  late.notePath("direto", at(3));
  ASSERT_EQ(late.paths.size(), 1u);
  EXPECT_EQ(late.paths[0], (SessionPathStats::PathTime{"sem leitura", 3}));
  SessionPathStats s(at(0));
  s.notePath("direto", at(0));
  EXPECT_TRUE(s.paths.empty());
  s.notePath("direto", at(5));
  s.notePath("relay", at(10));
  s.noteNetwork("wifi");
  s.noteNetwork("wifi");
  s.noteNetwork("celular");
  s.noteNetwork("wifi");
  s.noteSample(0, 25, false, 100);
  s.noteSample(0, 0, true, 100);
  EXPECT_EQ(s.baselines, (std::vector<int64_t>{0}));
  EXPECT_EQ(s.rtts, (std::vector<int64_t>{25}));
  EXPECT_EQ(s.samples, 2);
  EXPECT_EQ(s.line("iPad", ConnectionAddress::Kind::tunnel, at(20)),
            "sessão: iPad · tunnel · 20 s · direto 50 % / relay 50 % · rede wifi→celular→wifi · base p50 0 / p90 0 ms · "
            "rtt p90 25 ms · pressão 50 % · 0 kB/s");
  EXPECT_EQ(SessionPathStats(at(0)).line("iPad", ConnectionAddress::Kind::lan, at(5)), std::nullopt);
}

TEST(SessionPathStats, PercentilesDurationsAndLoss) {
  EXPECT_EQ(SessionPathStats::percentile({40, 10, 30, 20}, 0.5), 20);
  EXPECT_EQ(SessionPathStats::percentile({40, 10, 30, 20}, 0.9), 40);
  EXPECT_EQ(SessionPathStats::percentile({}, 0.5), std::nullopt);
  EXPECT_EQ(SessionPathStats::durationText(59.4), "59 s");
  EXPECT_EQ(SessionPathStats::durationText(59.6), "60 s");
  EXPECT_EQ(SessionPathStats::durationText(90), "2 min");

  SessionPathStats q(at(0));
  for (int i = 0; i < 100; ++i) q.noteSample(0, 0, i < 12, 128'000);
  q.noteTransfer({1'000'000, 25'000, 30, 30, TransferTransport::quic, std::nullopt, std::nullopt});
  for (int i = 0; i < 3; ++i) {
    q.noteTransfer({0, 0, 30, 30, TransferTransport::quic, QuicPathSample(30, 1, 1, 0, false, std::nullopt), std::nullopt});
  }
  EXPECT_EQ(q.line("Mac", ConnectionAddress::Kind::internet, at(100)),
            "sessão: Mac · internet · 2 min · rede ? · pressão 12 % · 125 kB/s · perda 2,5 % em 4 s");
  SessionPathStats ten(at(0));
  for (int i = 0; i < 10; ++i) ten.noteSample(10, 20, i < 3, 1024);
  EXPECT_NE(ten.line("d", ConnectionAddress::Kind::lan, at(10))->find("pressão 30 %"), std::string::npos);
}

// A session's percentiles cover all of it: a day on a quiet link followed by a day on a
// congested one reads as both, not as the second day alone.
TEST(SessionPathStats, KeepsEveryRoundTripOfALongSession) {
  SessionPathStats s(at(0));
  constexpr int64_t day = 86'400;
  for (int64_t i = 0; i < day; ++i) s.noteSample(10, 15, false, 10);
  for (int64_t i = 0; i < day; ++i) s.noteSample(500, 505, true, 10);
  EXPECT_EQ(static_cast<int64_t>(s.baselines.size()), 2 * day);
  EXPECT_EQ(static_cast<int64_t>(s.rtts.size()), 2 * day);
  EXPECT_EQ(s.baselines.front(), 10);
  EXPECT_EQ(s.rtts.back(), 505);
  EXPECT_EQ(s.samples, 2 * day);
  EXPECT_EQ(s.videoBytes, 2 * day * 10);
  const auto line = s.line("iPad", ConnectionAddress::Kind::lan, at(2 * day));
  ASSERT_TRUE(line);
  EXPECT_NE(line->find(" · base p50 10 / p90 500 ms · rtt p90 505 ms · pressão 50 % · "), std::string::npos) << *line;
}

TEST(StalledViewerNote, ValuesAndTexts) {
  SendLedger empty;
  StalledViewerNote none("Zed", empty, nullptr, at(10));
  EXPECT_EQ(none.unacked, 0);
  EXPECT_EQ(none.oldestMs, 0);
  EXPECT_EQ(none.text(), " · parado Zed · pendentes 0 · 0 kB (mais antigo 0 ms) · último rtt-ack — · base —");

  SendLedger ledger;
  ledger = ledger.sending(1, 100'000, at(10 - 3.4567), false);
  for (uint16_t i = 2; i <= 5; ++i) ledger = ledger.sending(i, 50'000, at(9), false);
  LatencyMonitor monitor = LatencyMonitor().recording(0.0625, at(1)).recording(0.1234, at(2));
  StalledViewerNote ipad("iPad", ledger, &monitor, at(10));
  EXPECT_EQ(ipad.unacked, 5);
  EXPECT_EQ(ipad.unackedBytes, 300'000);
  EXPECT_EQ(ipad.oldestMs, 3457);
  EXPECT_EQ(ipad.lastRttMs, 123);
  EXPECT_EQ(ipad.baselineMs, 63);
  StalledViewerNote iphone = ipad;
  iphone.device = "iPhone";

  std::vector<StalledViewerNote> notes{iphone, ipad, none};
  EXPECT_EQ(StalledViewerNote::pacingKey(notes), "Zed,iPad,iPhone");
  EXPECT_EQ(StalledViewerNote::suffix(notes), none.text() + ipad.text() + iphone.text());
  std::vector<StalledViewerNote> one{ipad};
  EXPECT_EQ(StalledViewerNote::quietLine(one),
            "parado: iPad · pendentes 5 · 292 kB (mais antigo 3457 ms) · último rtt-ack 123 ms · base 63 ms");
  EXPECT_EQ(StalledViewerNote::suffix({}), "");
  EXPECT_EQ(StalledViewerNote::quietLine({}), std::nullopt);
  EXPECT_EQ(StalledViewerNote::pacingKey({}), std::nullopt);
}
