#include <gtest/gtest.h>

#include "CorvaneCore/Measure/EncodedTally.h"
#include "CorvaneCore/Measure/IdleMeasurePacing.h"
#include "MeasureTestTime.h"

using namespace corvane;
using corvane::measure_test::T;

TEST(EncodedTally, CountsFramesAndDeltaSizes) {
  auto t = EncodedTally{}.noting(50'000, true);
  EXPECT_EQ(t, (EncodedTally{50'000, 1, 1, {}, 0}));
  for (int i = 0; i < 513; ++i) t = std::move(t).noting(i == 512 ? 9'999 : 100, false);
  EXPECT_EQ(t.frames, 514);
  EXPECT_EQ(t.deltaSizes.size(), 512u);
  EXPECT_EQ(t.deltaMax, 9'999);  // the 513th still counts in bytes, frames and the maximum
  EXPECT_EQ(t.bytes, 50'000 + 512 * 100 + 9'999);

  EXPECT_EQ((EncodedTally{0, 4, 0, {300, 100, 200, 400}, 400}).deltaMedian(), 200);
  EXPECT_EQ((EncodedTally{0, 1, 0, {700}, 700}).deltaMedian(), 700);
  EXPECT_FALSE(EncodedTally{}.deltaMedian());

  struct Case {
    int64_t bytes;
    double seconds;
    int64_t kbps;
  };
  for (auto c : {Case{1'000, 0, 0}, Case{1'000, -1, 0}, Case{1'000, 1, 8}, Case{1'062, 1, 8}, Case{1'063, 1, 9},
                 Case{150'000, 1, 1'200}, Case{1'000, 2, 4}})
    EXPECT_EQ((EncodedTally{c.bytes, 1, 0, {}, 0}).kbps(c.seconds), c.kbps) << c.bytes << " / " << c.seconds;
}

TEST(TabMeasure, Line) {
  EncodedTally encoded{150'000, 30, 1, {4'500, 3'000, 9'000, 5'000}, 9'000};
  TabMeasure m{2, CaptureStats{30, 12, TimingMeter{}.noting(2).noting(3)}, EncodeStats{0, TimingMeter{}}, encoded,
               4'000'000, std::nullopt};
  EXPECT_EQ(m.line(1), "medida: aba 2 · SCK entregou 30 (novos 12) · trato " + m.capture.handling.text() +
                           " · codifica — · substituídos 0 · orçamento 4000 kbps · codificado 1200 kbps "
                           "(30 % do orçamento) · P p50 4500 B máx 9000 B · QP ≤ livre");
  // A budget under 1 kbit/s shows 0 and the share is taken against 1 kbps; no delta piece without delta frames.
  TabMeasure tiny{7, CaptureStats{}, EncodeStats{3, TimingMeter{}}, EncodedTally{1'000, 1, 1, {}, 0}, 999, 30};
  EXPECT_EQ(tiny.line(1),
            "medida: aba 7 · SCK entregou 0 (novos 0) · trato — · codifica — · substituídos 3 · orçamento 0 kbps · "
            "codificado 8 kbps (800 % do orçamento) · QP ≤ 30");
  for (std::optional<int64_t> none : {std::optional<int64_t>{}, std::optional<int64_t>{0}}) {
    tiny.budgetBps = none;
    EXPECT_EQ(tiny.line(1),
              "medida: aba 7 · SCK entregou 0 (novos 0) · trato — · codifica — · substituídos 3 · orçamento — · "
              "codificado 8 kbps · QP ≤ 30");
  }
}

TEST(IdleMeasurePacing, IdleTabsLogEveryTenSeconds) {
  auto idle = [](int64_t tab) { return TabMeasure{tab, {}, {}, {}, std::nullopt, std::nullopt}; };
  auto busy = [](int64_t tab) { return TabMeasure{tab, CaptureStats{1, 1, {}}, {}, {}, std::nullopt, std::nullopt}; };
  auto encoded = [](int64_t tab) {
    return TabMeasure{tab, {}, {}, EncodedTally{}.noting(10, false), std::nullopt, std::nullopt};
  };
  auto tabs = [](const std::vector<TabMeasure>& kept) {
    std::vector<int64_t> out;
    for (const auto& m : kept) out.push_back(m.tab);
    return out;
  };

  IdleMeasurePacing p;
  auto first = p.pacing({idle(1), idle(5), busy(2)}, 5, T(0));
  EXPECT_EQ(tabs(first.kept), (std::vector<int64_t>{1, 5, 2}));
  // The flow tab gets no entry; busy tabs neither.
  EXPECT_EQ(first.next.idleLoggedAt, (std::map<int64_t, HostClock::time_point>{{1, T(0)}}));

  auto nine = first.next.pacing({idle(1), idle(5), encoded(2)}, 5, T(9));
  EXPECT_EQ(tabs(nine.kept), (std::vector<int64_t>{5, 2}));
  EXPECT_EQ(nine.next.idleLoggedAt.at(1), T(0));
  auto ten = nine.next.pacing({idle(1)}, 5, T(10));
  EXPECT_EQ(tabs(ten.kept), (std::vector<int64_t>{1}));
  EXPECT_EQ(ten.next.idleLoggedAt.at(1), T(10));

  // A tab that becomes busy loses its entry; idle again, it is logged at once.
  auto woke = ten.next.pacing({busy(1)}, 5, T(11));
  EXPECT_TRUE(woke.next.idleLoggedAt.empty());
  EXPECT_EQ(tabs(woke.next.pacing({idle(1)}, 5, T(12)).kept), (std::vector<int64_t>{1}));
  // A tab no longer measured loses its entry too.
  EXPECT_TRUE(ten.next.pacing({}, 5, T(11)).next.idleLoggedAt.empty());
}

TEST(IdleLadderTick, CleanSecondsAndCalmRoundTrips) {
  const IdleLadderTick clean{1, 0, 0, 0, false, 42, 40, false};
  EXPECT_TRUE(clean.observesClean());
  auto with = [&](auto change) {
    IdleLadderTick t = clean;
    change(t);
    return t.observesClean();
  };
  EXPECT_FALSE(with([](IdleLadderTick& t) { t.activeTabs = 2; }));
  EXPECT_FALSE(with([](IdleLadderTick& t) { t.activeTabs = 0; }));
  EXPECT_FALSE(with([](IdleLadderTick& t) { t.decisions = 1; }));
  EXPECT_FALSE(with([](IdleLadderTick& t) { t.inFlight = 1; }));
  EXPECT_FALSE(with([](IdleLadderTick& t) { t.unacked = 1; }));
  EXPECT_FALSE(with([](IdleLadderTick& t) { t.rttPressured = true; }));
  EXPECT_FALSE(with([](IdleLadderTick& t) { t.rttMs = 0; }));
  EXPECT_FALSE(with([](IdleLadderTick& t) { t.hasStalledViewer = true; }));

  struct Case {
    int64_t rtt, base;
    bool calm;
  };
  for (auto c : {Case{120, 40, true}, Case{121, 40, false}, Case{440, 300, true}, Case{450, 300, true},
                 Case{460, 300, false}, Case{260, 200, false}, Case{250, 200, true}, Case{80, 0, true},
                 Case{81, 0, false}}) {
    IdleLadderTick t = clean;
    t.rttMs = c.rtt;
    t.baselineMs = c.base;
    EXPECT_EQ(t.isRttCalm(), c.calm) << c.rtt << " over " << c.base;
  }
  EXPECT_EQ(IdleLadderTick::line(4000, 0.75, false, 42), "bitrate → 4000 kbps (degrau 75 % · sem quadro · rtt 42 ms)");
  EXPECT_EQ(IdleLadderTick::line(250, 0.125, true, 7),
            "bitrate → 250 kbps (restaurado ao degrau 13 % · sem quadro · rtt 7 ms)");
}
