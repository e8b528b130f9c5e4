#include <gtest/gtest.h>

#include "CorvaneCore/Measure/AckTrace.h"
#include "MeasureTestTime.h"

using namespace corvane;
using corvane::measure_test::ledger;
using corvane::measure_test::T;
using corvane::measure_test::D;
using Excuse = AckVerdict::Excuse;

namespace {

// A calendar in UTC in which T(0) is 2026-12-17 14:03:07.000.
TraceCalendar utcCalendar() {
  TraceCalendar c;
  c.monotonicReference = T(0);
  c.wallReference = HostClock::WallTime(std::chrono::seconds(1'797'516'187));
  return c;
}

GoodputEstimator estimator(std::optional<int64_t> cap, std::optional<int64_t> peak = std::nullopt,
                           std::vector<GoodputEstimator::Ack> acks = {}) {
  GoodputEstimator e;
  e.cap = cap;
  e.peak = peak;
  e.acks = GoodputEstimator::AckList(std::move(acks));
  return e;
}

}  // namespace

TEST(AckTrace, WholeLine) {
  const auto at = T(0.042);
  AckTrace trace{"iPad",
                 812,
                 63,
                 4,
                 ledger({{811, 40'000, T(0.042 - 0.071), true}, {812, 8'213, T(0.0), false},
                         {813, 12'807, T(0.03), false}}),
                 at,
                 AckVerdict(38, false, true, Excuse::keyframeWindow),
                 estimator(8'000'000),
                 std::nullopt};
  const GoodputEstimator::Ack ack{D(0.042), 48'213, false, D(-0.021), false};
  auto closed = trace.closing(estimator(6'800'000, 9'200'000, {ack}));
  EXPECT_EQ(closed.line(utcCalendar()),
            "ack: iPad · às 14:03:07.042 · seq 812 · confirmou 2 (48213 B, idr) · rtt 63 ms · segurado 4 ms · "
            "mais velho há 71 ms · sem-ack antes 3 (61020 B) depois 1 (12807 B) · base 38 ms · atrasado não · "
            "saturado sim · desculpa janela-idr · veredito limpo · teto 8000 → 6800 kbps · pico 9200 kbps · "
            "aquecendo não");
}

TEST(AckTrace, EmptyLedgerNoVerdictNoEstimator) {
  const auto at = T(1);
  const AckVerdict verdict(SendLedger{}, LatencyMonitor{}, 0.05, 1.5, at);
  EXPECT_EQ(verdict, AckVerdict(std::nullopt, false, false, Excuse::none));
  AckTrace trace{"dispositivo", 5, 50, 0, SendLedger{}, at, verdict, std::nullopt, std::nullopt};
  EXPECT_EQ(trace.line(utcCalendar()),
            "ack: dispositivo · às 14:03:08.000 · seq 5 · confirmou 0 (0 B) · rtt 50 ms · segurado 0 ms · "
            "mais velho há — · sem-ack antes 0 (0 B) depois 0 (0 B) · base — · atrasado não · saturado não · "
            "desculpa —");
  // A round trip of 10 s or more: no verdict part; the estimator part follows the backlog.
  trace.verdict.reset();
  trace.rttMs = 12'000;
  EXPECT_EQ(trace.closing(estimator(std::nullopt)).line(utcCalendar()),
            "ack: dispositivo · às 14:03:08.000 · seq 5 · confirmou 0 (0 B) · rtt 12000 ms · segurado 0 ms · "
            "mais velho há — · sem-ack antes 0 (0 B) depois 0 (0 B) · veredito — · teto livre · pico — · "
            "aquecendo não");
}

TEST(AckTrace, VerdictExcusesAndSaturation) {
  const auto at = T(10);
  SendLedger both = ledger({{1, 9'000, T(9.9), false}, {2, 9'000, T(9.95), false}});
  both.lastKeyframeAt = T(9);
  both.heavyUntil = T(11);
  EXPECT_EQ(AckVerdict(both, {}, 0.05, 1.5, at).excuse, Excuse::keyframeWindow);
  EXPECT_EQ(AckVerdict(both, {}, 0.05, 0.5, at).excuse, Excuse::heavy);
  SendLedger future = both;
  future.lastKeyframeAt = T(12);  // a keyframe time after the acknowledgement qualifies
  EXPECT_EQ(AckVerdict(future, {}, 0.05, 0.5, at).excuse, Excuse::keyframeWindow);
  both.heavyUntil = T(10);
  EXPECT_EQ(AckVerdict(both, {}, 0.05, 0.5, at).excuse, Excuse::none);

  // Two frames of 9,000 bytes are not saturated; three adding up to exactly 16,000 are.
  EXPECT_FALSE(AckVerdict(both, {}, 0.05, 1.5, at).isSaturated);
  EXPECT_TRUE(AckVerdict(ledger({{1, 6'000, T(9), false}, {2, 5'000, T(9), false}, {3, 5'000, T(9), false}}), {},
                         0.05, 1.5, at)
                  .isSaturated);
  EXPECT_FALSE(AckVerdict(ledger({{1, 6'000, T(9), false}, {2, 5'000, T(9), false}, {3, 4'999, T(9), false}}), {},
                          0.05, 1.5, at)
                   .isSaturated);

  // Baseline and lateness come from the monitor as it was before this round trip.
  LatencyMonitor m = LatencyMonitor{}.recording(0.0384, T(9)).recording(0.05, T(9.5));
  const AckVerdict late(SendLedger{}, m, 0.2, 1.5, at);
  EXPECT_EQ(late.baselineMs, 38);
  EXPECT_TRUE(late.isLate);
  EXPECT_FALSE(AckVerdict(SendLedger{}, m, 0.1, 1.5, at).isLate);
  EXPECT_EQ(late.text(), " · base 38 ms · atrasado sim · saturado não · desculpa —");
  EXPECT_EQ(AckVerdict::excuseFromRaw("pesado"), Excuse::heavy);
  EXPECT_EQ(AckVerdict::excuseFromRaw("—"), Excuse::none);
  EXPECT_FALSE(AckVerdict::excuseFromRaw("janela"));
}

TEST(AckTrace, EstimatorPartAndClockRounding) {
  auto line = [](std::optional<GoodputEstimator> before, std::optional<GoodputEstimator> after) {
    AckTrace t{"d", 1, 1, 0, SendLedger{}, T(0), std::nullopt, std::move(before), std::nullopt};
    auto full = t.closing(std::move(after)).line(utcCalendar());
    return full.substr(full.find(" · veredito"));
  };
  const GoodputEstimator::Ack clean{D(0), 10, false, D(0), true};
  const GoodputEstimator::Ack late{D(0), 10, true, D(0), true};
  EXPECT_EQ(line(estimator(8'000'000), estimator(6'800'000, std::nullopt, {late})),
            " · veredito atrasado · teto 8000 → 6800 kbps · pico — · aquecendo não");
  EXPECT_EQ(line(std::nullopt, estimator(6'800'000, 9'200'999, {clean})),
            " · veredito limpo · teto livre → 6800 kbps · pico 9200 kbps · aquecendo não");
  EXPECT_EQ(line(estimator(8'000'000, std::nullopt, {clean}), estimator(std::nullopt, std::nullopt, {clean})),
            " · veredito — · teto 8000 → livre · pico — · aquecendo não");
  EXPECT_EQ(line(estimator(8'000'999), estimator(8'000'999)), " · veredito — · teto 8000 kbps · pico — · aquecendo não");
  // Caps equal after the division but not before: both are shown.
  EXPECT_EQ(line(estimator(8'000'999), estimator(8'000'001)),
            " · veredito — · teto 8000 → 8000 kbps · pico — · aquecendo não");
  auto warm = GoodputEstimator::starting(D(0));
  EXPECT_EQ(line(std::nullopt, warm), " · veredito — · teto livre → 8000 kbps · pico — · aquecendo sim");

  const auto cal = utcCalendar();
  EXPECT_EQ(cal.clockText(T(0.9996)), "14:03:08.000");
  EXPECT_EQ(cal.clockText(T(0.0004)), "14:03:07.000");
  EXPECT_EQ(cal.clockText(T(0.0005)), "14:03:07.001");
  EXPECT_EQ(cal.clockText(T(-14 * 3600 - 3 * 60 - 7.5)), "23:59:59.500");
  TraceCalendar lisbonSummer = cal;
  lisbonSummer.utcOffset = [](int64_t) { return std::chrono::seconds(3600); };
  EXPECT_EQ(lisbonSummer.clockText(T(0.042)), "15:03:07.042");
}
