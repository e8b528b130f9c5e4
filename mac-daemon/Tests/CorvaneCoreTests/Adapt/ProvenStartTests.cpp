#include <gtest/gtest.h>

#include <vector>

#include "CorvaneCore/Adapt/ProvenStart.h"
#include "../TestInstants.h"

using namespace corvane;

namespace {
using test::T0;
using test::at;
using test::dateAt;
}  // namespace

TEST(ProvenStart, StartsOpenAtTwoMegabits) {
  GoodputEstimator g = ProvenStart::starting(dateAt(10));
  EXPECT_EQ(g.cap, 2'000'000);
  EXPECT_EQ(g.lastPressureAt, dateAt(5));
  EXPECT_FALSE(g.warming);
  EXPECT_TRUE(ProvenStart::isOpen(g));
  GoodputEstimator none;
  EXPECT_FALSE(ProvenStart::isOpen(none));
}

TEST(ProvenStart, StepsRaiseOnlyByProof) {
  GoodputEstimator g = ProvenStart::starting(dateAt(0));
  EXPECT_EQ(ProvenStart::step(g, {}, at(1)), (ProvenStart::Step{g, std::nullopt}));

  std::vector<SendLedger::Entry> quick{{1, 1000, at(0.9995), false}};
  EXPECT_EQ(ProvenStart::proofBps(quick, at(1)), 8'000'000);
  auto rise = ProvenStart::step(g, quick, at(1));
  EXPECT_EQ(rise.estimator.cap, 16'000'000);
  ASSERT_TRUE(rise.change);
  EXPECT_EQ(rise.change->cause, GoodputCause::provenRise);
  EXPECT_EQ(rise.change->fromBps, 2'000'000);
  EXPECT_EQ(rise.change->toBps, 16'000'000);
  EXPECT_EQ(rise.change->goodputBps, 8'000'000);

  std::vector<SendLedger::Entry> thirty{{1, 375'000, at(0.9), false}, {2, 0, at(0.95), false}};
  EXPECT_EQ(ProvenStart::proofBps(thirty, at(1)), 30'000'000);
  EXPECT_EQ(ProvenStart::step(g, thirty, at(1)).estimator.cap, 50'000'000);
  GoodputEstimator top = g;
  top.cap = 50'000'000;
  EXPECT_FALSE(ProvenStart::step(top, thirty, at(1)).change);

  std::vector<SendLedger::Entry> equal{{1, 12'500, at(0.9), false}};  // proof 1 M: double equals the cap
  EXPECT_FALSE(ProvenStart::step(g, equal, at(1)).change);
  GoodputEstimator warming = g;
  warming.warming = true;
  EXPECT_FALSE(ProvenStart::step(warming, quick, at(1)).change);
}

TEST(ProvenStart, ProvenCapAndBudget) {
  GoodputEstimator open = ProvenStart::starting(dateAt(0));
  GoodputEstimator warmed = open, other = open, capless;
  warmed.warming = true;
  warmed.cap = 5'000'000;
  other.restore = GoodputEstimator::Restore{};
  other.cap = 3'000'000;
  std::vector<GoodputEstimator> all{open, warmed, other, capless};
  EXPECT_EQ(ProvenStart::provenCap(all), 3'000'000);
  std::vector<GoodputEstimator> onlyOpen{open, capless};
  EXPECT_EQ(ProvenStart::provenCap(onlyOpen), std::nullopt);
  EXPECT_EQ(ProvenStart::resolutionBudget(3'000'000, 100'000), 250'000);
  EXPECT_EQ(ProvenStart::resolutionBudget(180'000, std::nullopt), 180'000);
  EXPECT_EQ(ProvenStart::resolutionBudget(3'000'000, 2'000'000), 2'000'000);
}
