#include <gtest/gtest.h>

#include "CorvaneCore/Measure/GoodputChange.h"
#include "MeasureTestTime.h"

using namespace corvane;
using corvane::measure_test::T;
using corvane::measure_test::D;

namespace {

GoodputChange change(GoodputCause c, std::optional<int64_t> from, std::optional<int64_t> to,
                     std::optional<int64_t> goodput = std::nullopt) {
  return GoodputChange{c, from, to, goodput};
}

GoodputEstimator pressTwoThirds(GoodputEstimator e, double at, int64_t total) {
  const int64_t part = total / 3;
  e = std::move(e).recording(part, true, false, D(at - 0.02), D(at - 1), false);
  e = std::move(e).recording(part, true, false, D(at - 0.01), D(at - 0.05), false);
  return e;  // the third, pressing acknowledgement is recorded by the test
}

}  // namespace

TEST(GoodputCause, RawValuesRoundTrip) {
  const std::vector<std::pair<GoodputCause, std::string>> table = {
      {GoodputCause::start, "partida"},      {GoodputCause::measured, "medido"},
      {GoodputCause::floor, "chão"},         {GoodputCause::rollback, "revertido"},
      {GoodputCause::restore, "restauração"}, {GoodputCause::warmRise, "aquecimento"},
      {GoodputCause::relax, "relaxa"},       {GoodputCause::release, "solto"},
      {GoodputCause::provenRise, "provado"}};
  for (const auto& [cause, text] : table) {
    EXPECT_EQ(cause.raw(), text);
    EXPECT_EQ(GoodputCause::fromRaw(text), cause);
  }
  EXPECT_FALSE(GoodputCause::fromRaw("Medido"));
  EXPECT_FALSE(GoodputCause::fromRaw(""));
}

TEST(GoodputChangeTally, MergesRunsAndCapsSegments) {
  GoodputChangeTally t;
  EXPECT_TRUE(t.isEmpty());
  EXPECT_FALSE(t.line("iPad"));
  t = t.noting(change(GoodputCause::relax, 8'000'000, 8'800'000))
          .noting(change(GoodputCause::relax, 8'800'000, 9'680'000))
          .noting(change(GoodputCause::relax, 9'680'000, 10'648'000));
  ASSERT_EQ(t.segments.size(), 1u);
  EXPECT_EQ(t.segments[0].text(), "relaxa 3× 8000 → 10648 kbps");

  // A merged segment keeps its earlier goodput when the newest change has none.
  auto g = GoodputChangeTally{}
               .noting(change(GoodputCause::measured, 8'000'000, 3'400'000, 4'000'000))
               .noting(change(GoodputCause::measured, 3'400'000, 3'000'000));
  EXPECT_EQ(g.segments[0].goodputBps, 4'000'000);
  EXPECT_EQ(g.segments[0].toBps, 3'000'000);

  // Sixteen segments: a further change of the last cause still merges, another cause is dropped.
  GoodputChangeTally full;
  for (int i = 0; i < 16; ++i)
    full = full.noting(change(i % 2 ? GoodputCause::relax : GoodputCause::warmRise, i, i + 1));
  ASSERT_EQ(full.segments.back().cause, GoodputCause::relax);
  auto merged = full.noting(change(GoodputCause::relax, 16, 99'000));
  EXPECT_EQ(merged.segments.size(), 16u);
  EXPECT_EQ(merged.segments.back().count, 2);
  EXPECT_EQ(merged.segments.back().toBps, 99'000);
  EXPECT_EQ(full.noting(change(GoodputCause::measured, 16, 1)), full);
}

TEST(GoodputChangeTally, LineTexts) {
  auto t = GoodputChangeTally{}
               .noting(change(GoodputCause::measured, 8'000'000, 3'400'000, 4'000'000))
               .noting(change(GoodputCause::relax, 3'400'000, 3'740'000))
               .noting(change(GoodputCause::relax, 3'740'000, 4'114'000))
               .noting(change(GoodputCause::relax, 4'114'000, 4'525'400));
  EXPECT_EQ(t.line("iPad"),
            "teto do enlace: iPad · medido 8000 → 3400 kbps (goodput 4000 kbps) · relaxa 3× 3400 → 4525 kbps");

  struct Span {
    std::optional<int64_t> from, to, goodput;
    const char* text;
  };
  for (const auto& s : {Span{std::nullopt, std::nullopt, std::nullopt, "solto sem teto"},
                        Span{std::nullopt, 6'800'000, std::nullopt, "solto sem teto → 6800 kbps"},
                        Span{8'000'000, std::nullopt, std::nullopt, "solto 8000 kbps → sem teto"},
                        Span{250'999, 250'999, 4'999'999, "solto 250 → 250 kbps (goodput 4999 kbps)"}}) {
    EXPECT_EQ(GoodputChangeTally{}.noting(change(GoodputCause::release, s.from, s.to, s.goodput)).segments[0].text(),
              s.text);
  }
}

TEST(FlowLogPacing, RoutineRisesWaitTenSecondsOthersAreDueAtOnce) {
  const auto routine = GoodputChangeTally{}
                           .noting(change(GoodputCause::warmRise, 1, 2))
                           .noting(change(GoodputCause::relax, 2, 3));
  EXPECT_FALSE(FlowLogPacing::capChangeIsDue(GoodputChangeTally{}, std::nullopt, T(0)));
  EXPECT_TRUE(FlowLogPacing::capChangeIsDue(routine, std::nullopt, T(0)));
  EXPECT_FALSE(FlowLogPacing::capChangeIsDue(routine, T(0), T(9.9)));
  EXPECT_TRUE(FlowLogPacing::capChangeIsDue(routine, T(0), T(10)));
  const auto urgent = routine.noting(change(GoodputCause::restore, 3, 8));
  EXPECT_TRUE(FlowLogPacing::capChangeIsDue(urgent, T(0), T(9.9)));
}

TEST(GoodputChange, AfterAckNamesPressureStepsAndRestores) {
  const auto start = GoodputEstimator::starting(D(0));
  // A pressure step landing above the floor is measured; its goodput is the raw measurement.
  auto pre = pressTwoThirds(start, 10, 500'000);
  auto post = pre.recording(500'000 - 2 * (500'000 / 3), true, false, D(10), D(9.97), false);
  EXPECT_EQ(GoodputChange::afterAck(pre, post, D(10)),
            change(GoodputCause::measured, 8'000'000, 3'400'000, 4'000'000));
  // Exactly at the floor.
  auto preFloor = pressTwoThirds(start, 10, 32'000);
  auto postFloor = preFloor.recording(32'000 - 2 * (32'000 / 3), true, false, D(10), D(9.97), false);
  ASSERT_EQ(postFloor.cap, 250'000);
  EXPECT_EQ(GoodputChange::afterAck(preFloor, postFloor, D(10))->cause, GoodputCause::floor);

  // Two settled acknowledgements restore, to the 8 Mbit/s of before the step; the second one reports it.
  auto s1 = post.recording(1000, false, true, D(10.1), D(10.05), true);
  EXPECT_FALSE(GoodputChange::afterAck(post, s1, D(10.1)));  // peak moved, nothing logged
  ASSERT_NE(s1.peak, post.peak);
  auto s2 = s1.recording(1000, false, true, D(10.2), D(10.15), true);
  EXPECT_EQ(GoodputChange::afterAck(s1, s2, D(10.2)), change(GoodputCause::restore, 3'400'000, 8'000'000));

  // A step soon after the restore is a rollback, whatever the cap.
  auto preRoll = pressTwoThirds(s2, 12, 32'000);
  auto postRoll = preRoll.recording(32'000 - 2 * (32'000 / 3), true, false, D(12), D(11.97), false);
  ASSERT_EQ(postRoll.cap, 250'000);
  EXPECT_EQ(GoodputChange::afterAck(preRoll, postRoll, D(12))->cause, GoodputCause::rollback);
  // A further step in the same failed episode is no longer a rollback.
  auto preAgain = pressTwoThirds(postRoll, 12.5, 500'000);
  auto postAgain = preAgain.recording(500'000 - 2 * (500'000 / 3), true, false, D(12.5), D(12.47), false);
  EXPECT_EQ(GoodputChange::afterAck(preAgain, postAgain, D(12.5))->cause, GoodputCause::measured);
}

TEST(GoodputChange, AfterRelaxAndStart) {
  GoodputEstimator warm = GoodputEstimator::starting(D(0));
  GoodputEstimator cool = warm;
  cool.warming = false;
  GoodputEstimator none{};
  auto with = [](GoodputEstimator e, std::optional<int64_t> cap) {
    e.cap = cap;
    return e;
  };
  EXPECT_FALSE(GoodputChange::afterRelax(none, none));
  EXPECT_EQ(GoodputChange::afterRelax(with(warm, std::nullopt), warm),
            change(GoodputCause::warmRise, std::nullopt, 8'000'000));
  EXPECT_EQ(GoodputChange::afterRelax(with(cool, std::nullopt), cool),
            change(GoodputCause::relax, std::nullopt, 8'000'000));
  EXPECT_EQ(GoodputChange::afterRelax(warm, none), change(GoodputCause::release, 8'000'000, std::nullopt));
  EXPECT_FALSE(GoodputChange::afterRelax(warm, warm));
  EXPECT_EQ(GoodputChange::afterRelax(cool, with(cool, 8'800'000)),
            change(GoodputCause::relax, 8'000'000, 8'800'000));
  const auto released = GoodputChangeTally{}.noting(*GoodputChange::afterRelax(warm, none));
  EXPECT_EQ(released.line("iPhone"), "teto do enlace: iPhone · solto 8000 kbps → sem teto");

  EXPECT_EQ(GoodputChange::start(warm, nullptr), change(GoodputCause::start, std::nullopt, 8'000'000));
  EXPECT_EQ(GoodputChange::start(warm, &none), change(GoodputCause::start, std::nullopt, 8'000'000));
  auto low = with(cool, 3'000'000);
  EXPECT_EQ(GoodputChange::start(warm, &low), change(GoodputCause::start, 3'000'000, 8'000'000));
}

TEST(GoodputSnapshot, StateTextsKeysAndLines) {
  GoodputEstimator e{};
  e.cap = 3'400'000;
  e.peak = 4'100'000;
  e.lastPressureAt = D(10);
  e.restore = GoodputEstimator::Restore{8'000'000, D(10), 0, std::nullopt, false};
  GoodputSnapshot s("iPhone", e, D(11.25));
  EXPECT_EQ(s.pressureAgoMs, 1250);
  EXPECT_EQ(s.pacingKey(), "teto|não|aberta");
  EXPECT_EQ(s.line(),
            "enlace: iPhone · teto 3400 kbps · pico 4100 kbps · sem prova sobe até 5125 kbps · aquecendo não · "
            "restauração aberta · pressão há 1250 ms");

  e.restore->failed = true;
  EXPECT_EQ(GoodputSnapshot("iPhone", e, D(11)).restore, "falhou");
  e.restore->failed = false;
  e.restore->restoredAt = D(10.5);
  EXPECT_EQ(GoodputSnapshot("iPhone", e, D(11)).restore, "provada");

  // No cap, no peak, warming: no key, "livre", no unproven room.
  const auto fresh = GoodputEstimator::starting(D(0));
  GoodputSnapshot w("iPad", fresh, D(1));
  EXPECT_EQ(w.pacingKey(), "teto|sim|—");
  EXPECT_EQ(w.pressureAgoMs, 6000);
  GoodputEstimator freed{};
  GoodputSnapshot f("iPad", freed, D(1));
  EXPECT_FALSE(f.pacingKey());
  EXPECT_EQ(f.line(), "enlace: iPad · teto livre · pico — · aquecendo não · restauração — · pressão —");
}
