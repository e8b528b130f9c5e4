#include <gtest/gtest.h>

#include "CorvaneCore/Measure/FlowMeter.h"
#include "CorvaneCore/Measure/HeldFrameBook.h"

using namespace corvane;

TEST(HoldCause, OfAndRawValues) {
  EXPECT_EQ(HoldCause::of(1), HoldCause::gate);
  EXPECT_EQ(HoldCause::of(2), HoldCause::inFlight);
  EXPECT_EQ(HoldCause::of(0), HoldCause::gate);
  EXPECT_EQ(HoldCause::of(-4), HoldCause::gate);
  EXPECT_EQ(HoldCause::fromRaw("portão"), HoldCause::gate);
  EXPECT_EQ(HoldCause::fromRaw("voo"), HoldCause::inFlight);
  EXPECT_FALSE(HoldCause::fromRaw("portao"));
  EXPECT_FALSE(HoldCause::fromRaw("Voo"));
}

TEST(HeldFrameBook, HoldsEndAsDelayedOrDropped) {
  const HeldFrameBook empty;
  EXPECT_EQ(empty.counts.suffix(), " · descartados portão 0 voo 0 · atrasados portão 0 voo 0 · refresh 0");

  // A then B refused on one tab: A is lost under its own cause, B is held.
  auto b = empty.refusing(1, 100, HoldCause::inFlight).refusing(1, 101, HoldCause::gate);
  EXPECT_EQ(b.counts.dropped[HoldCause::inFlight], 1);
  EXPECT_EQ(b.holding.at(1), (HeldFrameBook::Hold{101, HoldCause::gate}));
  // Refusing the same frame again only updates the cause.
  auto again = b.refusing(1, 101, HoldCause::inFlight);
  EXPECT_EQ(again.counts, b.counts);
  EXPECT_EQ(again.holding.at(1).cause, HoldCause::inFlight);

  auto held = empty.refusing(2, 7, HoldCause::gate);
  auto delayed = held.admitting(2, 7);
  EXPECT_EQ(delayed.counts.delayed[HoldCause::gate], 1);
  EXPECT_TRUE(delayed.holding.empty());
  auto overtaken = held.admitting(2, 8);
  EXPECT_EQ(overtaken.counts.dropped[HoldCause::gate], 1);
  EXPECT_TRUE(overtaken.holding.empty());
  EXPECT_EQ(empty.admitting(2, 8), empty);

  // Marking keeps an existing hold; on a free tab it holds at the gate.
  EXPECT_EQ(again.marking(1, 555), again);
  EXPECT_EQ(empty.marking(3, 9).holding.at(3), (HeldFrameBook::Hold{9, HoldCause::gate}));

  EXPECT_EQ(empty.refreshing(-3), empty);
  auto counted = held.refreshing(4).refusing(2, 8, HoldCause::gate).refusing(2, 8, HoldCause::gate);
  counted = counted.refusing(2, 9, HoldCause::gate).refusing(5, 1, HoldCause::inFlight).admitting(5, 1);
  counted.counts = counted.counts.delaying(HoldCause::inFlight).delaying(HoldCause::inFlight);
  // Two dropped at the gate, 3 delayed in flight, 4 refreshes; holds survive the taking.
  auto [counts, next] = counted.taking();
  EXPECT_EQ(counts.suffix(), " · descartados portão 2 voo 0 · atrasados portão 0 voo 3 · refresh 4");
  EXPECT_EQ(next.counts, HeldFrameCounts{});
  EXPECT_EQ(next.holding, counted.holding);
  EXPECT_EQ(next.admitting(2, 9).counts.delayed[HoldCause::gate], 1);
}

TEST(FlowMeter, CountsMergesAndRendersTheFlowLine) {
  FlowMeter m;
  EXPECT_TRUE(m.isQuiet());
  m.noteSent(70'000, true);
  EXPECT_FALSE(m.isQuiet());
  m.noteSent(61'440, true);
  EXPECT_EQ(m.keyframeMaxBytes, 70'000);
  EXPECT_EQ(m.keyframes, 2);

  FlowMeter a, b;
  a.keyframeMaxBytes = 5'000;
  a.keyframes = 1;
  a.captured = 3;
  b.keyframeMaxBytes = 9'000;
  b.keyframes = 2;
  b.audioBytes = 10;
  a.merging(b);
  EXPECT_EQ(a.keyframeMaxBytes, 9'000);
  EXPECT_EQ(a.keyframes, 3);
  EXPECT_EQ(a.captured, 3);
  EXPECT_EQ(a.audioBytes, 10);

  FlowMeter engine;
  engine.captured = 30;
  engine.encoded = 28;
  engine.held = 2;
  FlowMeter server;
  for (int i = 0; i < 27; ++i) server.noteSent(i == 0 ? 0 : 13'655, false);
  server.noteSent(61'440, true);
  server.videoBytes = 430'080;
  server.audioBytes = 24'576;
  engine.merging(server);
  FlowMeter::Link link{75, 48, 35, "—", 2, 3, 120, 3500, std::nullopt, 90'000, std::nullopt};
  EXPECT_EQ(engine.line(4, 1600, 1000, 30, link),
            "fluxo: aba 4 · 1600x1000@30 · fator 75 % · teto 3500 kbps · rtt 48/base 35 ms (—) · em voo 2 · "
            "sem-ack 3 · 87 kB (mais velho 120 ms) · cap 30 enc 28 env 28 ret 2 · idr 1 (max 60 kB) · "
            "vídeo 420 kB/s · áudio 24 kB/s");

  // Every optional piece present.
  FlowMeter full;
  full.dropped = 1;
  full.gateHeld = 4;
  full.videoBytes = 1'024;
  full.audioBytes = 1'023;
  full.keyframeMaxBytes = 50'000;  // no keyframe counted: still "idr 0"
  FlowMeter::Link all{50, 80, 40, "bloat", 1, 1, 300, 900, 50, 1'023, 250};
  EXPECT_EQ(full.line(0, 800, 600, 15, all),
            "fluxo: aba 0 · 800x600@15 · fator 50 % · teto 900 kbps · res 50 % · rtt 80/base 40 ms (bloat) · "
            "em voo 1 · sem-ack 1 · 0 kB (mais velho 300 ms) · cap 0 enc 0 env 0 ret 0 desc 1 · "
            "portão idade 250 ms (retidos 4) · idr 0 · vídeo 1 kB/s · áudio 0 kB/s");
  // None of them: the optional pieces and their separators vanish.
  FlowMeter::Link bare{100, 10, 10, "—", 0, 0, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(FlowMeter{}.line(1, 2, 2, 1, bare),
            "fluxo: aba 1 · 2x2@1 · fator 100 % · rtt 10/base 10 ms (—) · em voo 0 · sem-ack 0 (mais velho 0 ms) · "
            "cap 0 enc 0 env 0 ret 0 · idr 0 · vídeo 0 kB/s · áudio 0 kB/s");
}
