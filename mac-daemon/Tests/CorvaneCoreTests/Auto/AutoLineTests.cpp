#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "CorvaneCore/Auto/AutoLine.h"

using namespace corvane;
using std::chrono::milliseconds;

namespace auto_line_test {

const HostClock::time_point kT0 = HostClock::time_point{} + std::chrono::hours(5);

AutoLine example() {
  RateReading r;
  r.phase = RatePhase::steady;
  r.isLinkBound = true;
  r.estimate = 5'120'000;
  r.pace = 4'800'000;
  r.baseline = 0.018;
  r.queueDelay = 0.004;
  r.delay = DelayState::normal;
  return AutoLine{3,       "pad",  7,         r,    96'000, 12'000, 64'000, 4'200'000, 6'000'000, std::nullopt,
                  0.75,    0.97,   {28, 30, 2, 0}, {1, 0, 0}};
}


TEST(AutoLine, StatusLine) {
  EXPECT_EQ(example().text(),
            "auto: aba 3 · pad#7 · fase regime · gargalo sim · estimativa 5120 kbps · ritmo 4800 kbps · pico — · "
            "base 18 ms · atraso 4 ms · normal · janela 96 kB · sem ack 12 kB · reservado 64 kB · orçamento 4200 "
            "kbps (nominal 6000) · QP livre · resolução 75 % · obediência 0.97 · entregues 28 de 30 novos · retidos "
            "2 · sem dados 0 · trocas orçamento 1 QP 0 resolução 0");

  AutoLine other = example();
  other.device = "ipad\nauto: aba 9 · forged\x7f";
  other.reading.phase = RatePhase::backoff;
  other.reading.isLinkBound = false;
  other.reading.estimate.reset();
  other.reading.peak = 9'999'999;
  other.reading.baseline.reset();
  other.reading.queueDelay = std::numeric_limits<double>::quiet_NaN();
  other.reading.delay = DelayState::overuse;
  other.maxQP = 30;
  other.scale = 0.125;
  other.obedience = 1.3;
  EXPECT_EQ(other.text(),
            "auto: aba 3 · ipad auto: aba 9 · forged #7 · fase recuo · gargalo não · estimativa — · ritmo 4800 kbps · "
            "pico 9999 kbps · base — · atraso — · excesso · janela 96 kB · sem ack 12 kB · reservado 64 kB · "
            "orçamento 4200 kbps (nominal 6000) · QP ≤ 30 · resolução 13 % · obediência 1.30 · entregues 28 de 30 "
            "novos · retidos 2 · sem dados 0 · trocas orçamento 1 QP 0 resolução 0");
}

TEST(AutoLine, Format) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<std::optional<double>, std::string> ms[] = {
      {std::nullopt, "—"}, {0.0004, "0 ms"}, {0.0125, "13 ms"}, {-0.0125, "-13 ms"}, {nan, "—"}, {inf, "—"}};
  for (const auto& [in, out] : ms) EXPECT_EQ(AutoLineFormat::ms(in), out);
  const std::pair<double, std::string> percent[] = {
      {1, "100 %"}, {0.75, "75 %"}, {0.125, "13 %"}, {0, "0 %"}, {nan, "—"}, {-inf, "—"}, {1e30, "9223372036854775807 %"}};
  for (const auto& [in, out] : percent) EXPECT_EQ(AutoLineFormat::percent(in), out);
}

TEST(AutoLine, Transitions) {
  EXPECT_EQ(AutoTransition::phase(3, "pad", 7, RatePhase::start, RatePhase::steady).text(),
            "auto troca: aba 3 · pad#7 · fase início → regime");
  EXPECT_EQ(AutoTransition::bottleneck(3, "pad", 7, true, false).text(), "auto troca: aba 3 · pad#7 · gargalo sim → não");
  EXPECT_EQ(AutoTransition::resolution(3, 0.75, 0.5).text(), "auto troca: aba 3 · resolução 75 % → 50 %");
  EXPECT_EQ(AutoTransition::phase(3, "a\r\nb", 7, RatePhase::start, RatePhase::backoff).link, "a  b#7");
}

TEST(AutoLineLog, PacesTransitionsByKey) {
  const auto phase = AutoTransition::phase(3, "pad", 7, RatePhase::start, RatePhase::steady);
  const auto back = AutoTransition::phase(3, "pad", 7, RatePhase::steady, RatePhase::backoff);
  const auto otherLink = AutoTransition::phase(3, "pad", 8, RatePhase::start, RatePhase::steady);
  const auto bottleneck = AutoTransition::bottleneck(3, "pad", 7, false, true);
  const auto at = [](int ms) { return kT0 + milliseconds(ms); };

  AutoLineLog log;
  auto n = log.noting(phase, at(0));
  EXPECT_EQ(n.line, phase.text());
  n = n.log.noting(back, at(400));
  EXPECT_EQ(n.line, std::nullopt) << "the same link's phase 0.4 s later";
  auto other = n.log.noting(otherLink, at(500));
  EXPECT_EQ(other.line, otherLink.text()) << "another link";
  auto flag = other.log.noting(bottleneck, at(600));
  EXPECT_EQ(flag.line, bottleneck.text()) << "another kind";
  auto again = flag.log.noting(back, at(1200));
  EXPECT_EQ(again.line, back.text()) << "1.2 s after the first";
  EXPECT_EQ(again.log.loggedAt.size(), 3u) << "entries older than a second dropped";
  // An instant after the new one does not hold it back.
  EXPECT_EQ(again.log.noting(back, at(100)).line, back.text());
  // A second apart is no longer held back.
  EXPECT_EQ(log.noting(phase, at(0)).log.noting(phase, at(1000)).line, phase.text());
}

TEST(AutoLineLog, CountsChanges) {
  const auto at = [](int ms) { return kT0 + milliseconds(ms); };
  AutoLineLog log;
  EXPECT_EQ(log.changes(3), AutoChangeCounts::none);
  auto n = log.noting(AutoTransition::resolution(3, 1, 0.75), at(0));
  n = n.log.noting(AutoTransition::resolution(3, 0.75, 0.5), at(200));
  EXPECT_EQ(n.line, std::nullopt);
  const auto counted = n.log.notingBudgetChange(3).notingBudgetChange(3).notingQpChange(3).notingQpChange(4);
  EXPECT_EQ(counted.changes(3), (AutoChangeCounts{2, 1, 2}));
  EXPECT_EQ(counted.changes(4), (AutoChangeCounts{0, 1, 0}));
  const auto closed = counted.closingSecond();
  EXPECT_EQ(closed.changes(3), AutoChangeCounts::none);
  EXPECT_EQ(closed.loggedAt, counted.loggedAt);
  auto tab4 = counted.noting(AutoTransition::phase(4, "x", 1, RatePhase::start, RatePhase::steady), at(300)).log;
  const auto forgotten = tab4.forgetting(3);
  EXPECT_EQ(forgotten.changes(3), AutoChangeCounts::none);
  EXPECT_EQ(forgotten.changes(4), (AutoChangeCounts{0, 1, 0}));
  ASSERT_EQ(forgotten.loggedAt.size(), 1u);
  EXPECT_EQ(forgotten.loggedAt.begin()->first.tab, 4);
}

}  // namespace auto_line_test
