#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <cmath>
#include <limits>

#include "CorvaneCore/Policies/TapCover.h"
#include "CorvaneCore/Policies/TopPlacement.h"
#include "CorvaneCore/Policies/TrafficLightGuard.h"
#include "CorvaneCore/Policies/TrafficLights.h"

using namespace corvane;
using platform::Point;
using platform::Rect;
using platform::Size;

namespace {
constexpr double kLightsNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kLightsInf = std::numeric_limits<double>::infinity();
}  // namespace

TEST(TrafficLightsOf, CasesFromButtonFrames) {
  const Rect window{100, 50, 800, 600};
  const Rect close{120, 60, 12, 12}, minimize{140, 60, 12, 12}, zoom{160, 60, 12, 12};
  struct Row {
    const char* name;
    std::optional<Rect> close, minimize, zoom;
    Rect window;
    std::optional<TrafficLights> want;
  } rows[] = {
      {"all three", close, minimize, zoom, window, TrafficLights{{16, 6, 60, 20}, {26.0 / 800, 16.0 / 600}}},
      {"close alone", close, std::nullopt, std::nullopt, window, TrafficLights{{16, 6, 20, 20}, {26.0 / 800, 16.0 / 600}}},
      {"empty zoom left out", close, minimize, Rect{300, 60, 0, 12}, window,
       TrafficLights{{16, 6, 40, 20}, {26.0 / 800, 16.0 / 600}}},
      {"no close button", std::nullopt, minimize, zoom, window, std::nullopt},
      {"zero-size close button", Rect{120, 60, 0, 0}, minimize, zoom, window, std::nullopt},
      {"window without width", close, minimize, zoom, Rect{100, 50, 0, 600}, std::nullopt},
      {"close centre outside the window", Rect{90, 60, 12, 12}, minimize, zoom, Rect{100, 50, 800, 600},
       std::nullopt},
      {"buttons at the very corner: cover clipped at 0", Rect{100, 50, 12, 12}, std::nullopt, std::nullopt, window,
       TrafficLights{{0, 0, 16, 16}, {6.0 / 800, 6.0 / 600}}},
      {"NaN close", Rect{kLightsNan, 60, 12, 12}, minimize, zoom, window, std::nullopt},
      {"infinite close", Rect{120, 60, kLightsInf, 12}, minimize, zoom, window, std::nullopt},
      {"NaN window", close, minimize, zoom, Rect{100, 50, kLightsNan, 600}, std::nullopt},
      {"infinite window", close, minimize, zoom, Rect{-kLightsInf, 50, 800, 600}, std::nullopt},
      {"NaN zoom ignored", close, minimize, Rect{kLightsNan, 60, 12, 12}, window,
       TrafficLights{{16, 6, 40, 20}, {26.0 / 800, 16.0 / 600}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto got = TrafficLights::of(r.close, r.minimize, r.zoom, r.window);
    ASSERT_EQ(got.has_value(), r.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->cover, r.want->cover);
    EXPECT_DOUBLE_EQ(got->closeAt.x, r.want->closeAt.x);
    EXPECT_DOUBLE_EQ(got->closeAt.y, r.want->closeAt.y);
  }
}

TEST(TrafficLightsOf, CloseAtFieldsIsTheWireForm) {
  TrafficLights t{{0, 0, 10, 10}, {0.25, 0.5}};
  EXPECT_EQ(boost::json::serialize(t.closeAtFields()), R"({"x":2.5E-1,"y":5E-1})");
}

TEST(TrafficLightGuardBlock, PointsAgainstClusters) {
  struct Row {
    Point p;
    std::optional<Size> cluster;
    bool blocked;
  } rows[] = {
      {{76, 38}, std::nullopt, true},         {{76.5, 10}, std::nullopt, false},
      {{10, 38.5}, std::nullopt, false},      {{0, 0}, std::nullopt, true},
      {{60, 22}, Size{54, 16}, true},         {{61, 10}, Size{54, 16}, false},
      {{-1, 10}, std::nullopt, false},        {{10, -0.5}, Size{54, 16}, false},
      {{70, 30}, Size{0, 16}, true},          {{70, 30}, Size{kLightsNan, 16}, true},
      {{70, 30}, Size{kLightsInf, 16}, true}, {{kLightsNan, 10}, std::nullopt, false},
      {{10, kLightsInf}, std::nullopt, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(TrafficLightGuard::shouldBlock(r.p, r.cluster), r.blocked) << r.p.x << "," << r.p.y;
  }
  EXPECT_EQ(TrafficLightGuard::effectiveCluster(Size{54, 16}), (Size{60, 22}));
  EXPECT_EQ(TrafficLightGuard::effectiveCluster(Size{-3, 16}), (Size{76, 38}));
}

TEST(TapCoverFind, FrontToBack) {
  const std::set<int64_t> layers{0, 3, 8, 101};
  const int64_t target = 500, host = 42;
  const TapCover::Window targetWin{1, target, {0, 0, 400, 400}, 0};
  const TapCover::Window other{2, 600, {100, 100, 200, 200}, 0};
  const TapCover::Window hostPanel{3, host, {0, 0, 1000, 1000}, 3};
  const TapCover::Window overlay{4, 700, {0, 0, 1000, 1000}, 25};
  const TapCover::Window nanWin{5, 800, {kLightsNan, 0, 1000, 1000}, 0};
  const TapCover::Window infWin{6, 800, {0, 0, kLightsInf, 1000}, 0};
  struct Row {
    const char* name;
    Point at;
    std::vector<TapCover::Window> windows;
    std::set<int64_t> clickable;
    std::optional<TapCover::Window> want;
  } rows[] = {
      {"target frontmost", {150, 150}, {targetWin, other}, layers, std::nullopt},
      {"other app in front", {150, 150}, {other, targetWin}, layers, other},
      {"ignored process never covers", {150, 150}, {hostPanel, targetWin}, layers, std::nullopt},
      {"layer outside the set never covers", {150, 150}, {overlay, targetWin}, layers, std::nullopt},
      {"right edge is outside", {300, 150}, {other, targetWin}, layers, std::nullopt},
      {"left edge is inside", {100, 150}, {other, targetWin}, layers, other},
      {"nothing at the point", {900, 900}, {other, targetWin}, layers, std::nullopt},
      {"empty clickable set", {150, 150}, {other, targetWin}, {}, std::nullopt},
      {"unusable bounds skipped", {150, 150}, {nanWin, infWin, targetWin}, layers, std::nullopt},
      {"NaN point", {kLightsNan, 150}, {other, targetWin}, layers, std::nullopt},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(TapCover::cover(target, r.at, r.windows, r.clickable, {host}), r.want) << r.name;
    // The same walk for the target's window alone gives the same answers here.
    EXPECT_EQ(TapCover::coverOfWindow(targetWin.id, r.at, r.windows, r.clickable, {host}), r.want) << r.name;
  }
  // Only the window itself is no cover: another window of the same app is.
  const TapCover::Window sibling{7, target, {100, 100, 200, 200}, 0};
  EXPECT_EQ(TapCover::cover(target, {150, 150}, {sibling, targetWin}, layers, {host}), std::nullopt);
  EXPECT_EQ(TapCover::coverOfWindow(targetWin.id, {150, 150}, {sibling, targetWin}, layers, {host}), sibling);
}

TEST(TopPlacementFrame, NotchAndRounding) {
  const Rect screen{0, 0, 1512, 982};
  struct Row {
    const char* name;
    std::optional<Rect> notch;
    double width;
    double x;
  } rows[] = {
      {"notch centred at 756", Rect{656, 950, 200, 32}, 200, 656},
      {"odd width rounds half away from zero", Rect{656, 950, 200, 32}, 201, 656},
      {"off-centre notch", Rect{100, 950, 100, 32}, 50, 125},
      {"zero-size notch", Rect{656, 950, 0, 0}, 300, 606},
      {"no notch", std::nullopt, 300, 606},
      {"NaN notch", Rect{kLightsNan, 950, 200, 32}, 300, 606},
      {"infinite notch", Rect{0, 950, kLightsInf, 32}, 300, 606},
      {"negative half rounds away from zero", Rect{-10, 950, 20, 32}, 1, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TopPlacement p(screen, r.notch);
    Rect f = p.frame(r.width, 40);
    EXPECT_EQ(f.x, r.x);
    EXPECT_EQ(f.y, 942);
    EXPECT_EQ(f.width, r.width);
    EXPECT_EQ(f.height, 40);
  }
  EXPECT_FALSE(TopPlacement(screen, Rect{656, 950, 0, 32}).notch);
  EXPECT_EQ(TopPlacement(Rect{0, 0, kLightsNan, 982}, std::nullopt).frame(200, 40), Rect{});
  EXPECT_EQ(TopPlacement(Rect{0, kLightsInf, 1512, 982}, Rect{656, 950, 200, 32}).frame(200, 40), Rect{});
  EXPECT_EQ(TopPlacement(screen, std::nullopt).frame(kLightsNan, 40), Rect{});
  EXPECT_EQ(TopPlacement(screen, std::nullopt).centerX(), 756);
}
