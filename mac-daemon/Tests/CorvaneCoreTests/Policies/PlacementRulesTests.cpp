#include <gtest/gtest.h>

#include <limits>

#include "CorvaneCore/Policies/AspectGuard.h"
#include "CorvaneCore/Policies/FitTarget.h"
#include "CorvaneCore/Policies/OpenSteps.h"
#include "CorvaneCore/Policies/ParkingSpot.h"
#include "../TestInstants.h"

using namespace corvane;
using platform::Rect;

namespace {
constexpr double kPlaceNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kPlaceInf = std::numeric_limits<double>::infinity();
}  // namespace

TEST(ParkingSpotRules, LiveValuesSlotsAndUsable) {
  const ParkingSpot virt{WindowPlace::virtualDisplay, 7, {0, 0, 100, 100}};
  const ParkingSpot real{WindowPlace::realScreen, 1, {0, 25, 1512, 957}};
  const Rect nowVirtual{2000, 0, 1200, 800};
  EXPECT_EQ(virt.liveBounds(nowVirtual), nowVirtual);
  EXPECT_EQ(real.liveBounds(nowVirtual), real.bounds);
  EXPECT_EQ(virt.liveDisplayID(9u), 9u);
  EXPECT_EQ(virt.liveDisplayID(std::nullopt), std::nullopt);
  EXPECT_EQ(real.liveDisplayID(9u), 1u);
  EXPECT_EQ(virt.siblingArea(nowVirtual), nowVirtual);
  EXPECT_EQ(real.siblingArea(nowVirtual), Rect{});
  EXPECT_TRUE(virt.isVirtual());
  EXPECT_FALSE(real.isVirtual());
  EXPECT_EQ(virt, (ParkingSpot{WindowPlace::virtualDisplay, 7, {0, 0, 100, 100}}));
  EXPECT_FALSE(virt == (ParkingSpot{WindowPlace::realScreen, 7, {0, 0, 100, 100}}));

  const std::vector<std::optional<ParkingSpot>> realOnly{std::nullopt, real}, mixed{real, virt};
  EXPECT_FALSE(ParkingSpot::anyVirtual(realOnly));
  EXPECT_TRUE(ParkingSpot::anyVirtual(mixed));
  EXPECT_FALSE(ParkingSpot::anyVirtual({}));

  const std::vector<std::pair<int64_t, std::optional<ParkingSpot>>> entries{
      {3, virt}, {1, std::nullopt}, {2, virt}, {3, virt}, {4, real}};
  EXPECT_EQ(ParkingSpot::slots(entries, WindowPlace::virtualDisplay), (std::vector<int64_t>{3, 2, 3}));
  EXPECT_EQ(ParkingSpot::slots(entries, WindowPlace::realScreen), (std::vector<int64_t>{4}));

  const Rect full{0, 0, 1512, 982};
  struct Row {
    const char* name;
    std::optional<Rect> visible;
    Rect want;
  } rows[] = {
      {"visible area", Rect{0, 38, 1512, 944}, Rect{0, 38, 1512, 944}},
      {"zero height", Rect{0, 38, 1512, 0}, full},
      {"centre off the display", Rect{1400, 38, 400, 944}, full},
      {"absent", std::nullopt, full},
      {"NaN", Rect{kPlaceNan, 38, 1512, 944}, full},
      {"infinite", Rect{0, 38, kPlaceInf, 944}, full},
  };
  for (const Row& r : rows) EXPECT_EQ(ParkingSpot::usable(r.visible, full), r.want) << r.name;
}

TEST(OpenStepsSummary, Rows) {
  using Steps = std::vector<std::optional<double>>;  // display, placed, settled, captured, activated
  const std::optional<double> no;
  struct Row {
    Steps steps;
    std::string want;
  } rows[] = {
      {{0.1204, no, 0.5, 0.6, 0.75}, "display 120 ms · espera 380 ms · captura 100 ms · ativação 150 ms · total 750 ms"},
      {{no, no, no, no, no}, "total 0 ms"},
      {{no, no, no, no, 2.0}, "ativação 2000 ms · total 2000 ms"},
      {{0.5, 0.3, no, no, no}, "display 500 ms · AX -200 ms · total 300 ms"},
      {{0.0005, no, no, no, no}, "display 1 ms · total 1 ms"},
      {{no, -0.0005, no, no, no}, "AX -1 ms · total -1 ms"},
  };
  for (const Row& r : rows) {
    OpenSteps s(test::at(0));
    std::optional<HostClock::time_point>* fields[] = {&s.display, &s.placed, &s.settled, &s.captured, &s.activated};
    for (size_t i = 0; i < 5; ++i) {
      if (r.steps[i]) *fields[i] = test::at(*r.steps[i]);
    }
    EXPECT_EQ(s.summary(), r.want);
  }
}

TEST(FitTargetRules, MakeMatchConfirmAndNeed) {
  struct MakeRow {
    int64_t width;
    std::optional<double> aspect;
    bool made;
  } makes[] = {{0, 2.16, false}, {390, std::nullopt, false}, {390, 0, false},       {390, -1, false},
               {390, 2.16, true}, {390, kPlaceNan, false},   {390, kPlaceInf, false}, {-1, 2.16, false}};
  for (const MakeRow& r : makes) EXPECT_EQ(FitTarget::make(r.width, r.aspect, 3, std::nullopt).has_value(), r.made);

  const FitTarget t{390, 2.1640, 3, std::nullopt};
  struct MatchRow {
    const char* name;
    std::optional<FitTarget> other;
    bool matches, needsFit;
  } matches[] = {
      {"aspect within 0.001", FitTarget{390, 2.1645, 3, std::nullopt}, true, false},
      {"aspect off by more", FitTarget{390, 2.1651, 3, std::nullopt}, false, true},
      {"base 0 against none", FitTarget{390, 2.1640, 3, 0}, false, true},
      {"other width", FitTarget{391, 2.1640, 3, std::nullopt}, false, true},
      {"other scale", FitTarget{390, 2.1640, 4, std::nullopt}, false, true},
      {"absent", std::nullopt, false, true},
      {"NaN aspect", FitTarget{390, kPlaceNan, 3, std::nullopt}, false, true},
  };
  for (const MatchRow& r : matches) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(t.matches(r.other), r.matches);
    // `other` is the last fit, `t` the new target.
    EXPECT_EQ(FitTarget::needsFit(true, r.other, t), r.needsFit);
  }
  EXPECT_FALSE(FitTarget::needsFit(false, std::nullopt, t));
  EXPECT_FALSE(FitTarget::needsFit(true, t, std::nullopt));
  EXPECT_FALSE(FitTarget::needsFit(true, t, FitTarget{390, kPlaceNan, 3, std::nullopt}));

  const FitTarget same{390, 2.1642, 3, std::nullopt};
  struct ConfirmRow {
    std::optional<HostClock::time_point> lastAt;
    double seconds;
    bool confirms;
  } confirms[] = {{test::at(0), 4.99, true}, {test::at(0), 5.0, false}, {std::nullopt, 1, false}};
  for (const ConfirmRow& r : confirms) EXPECT_EQ(FitTarget::confirmsOnly(t, r.lastAt, same, test::at(r.seconds)), r.confirms);
  EXPECT_FALSE(FitTarget::confirmsOnly(std::nullopt, test::at(0), same, test::at(1)));
  EXPECT_FALSE(FitTarget::confirmsOnly(t, test::at(0), std::nullopt, test::at(1)));
  EXPECT_FALSE(FitTarget::confirmsOnly(t, test::at(0), FitTarget{390, 2.17, 3, std::nullopt}, test::at(1)));
}

TEST(AspectGuardRule, Distorts) {
  struct Row {
    platform::Size window;
    double area;
    bool distorts;
  } rows[] = {
      {{1000, 2000}, 2.0, false},  {{1000, 2000}, 1.95, true},    {{1000, 2000}, 1.961, false},
      {{0, 2000}, 2.0, false},     {{1000, 2000}, 0, false},      {{1000, 2000}, -2, false},
      {{kPlaceNan, 2000}, 2.0, false}, {{1000, kPlaceInf}, 2.0, false}, {{1000, 2000}, kPlaceNan, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(AspectGuard::distorts(r.window, r.area), r.distorts) << r.window.width << "x" << r.window.height << " " << r.area;
  }
}
