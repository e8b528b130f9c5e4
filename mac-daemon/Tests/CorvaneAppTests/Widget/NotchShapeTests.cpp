#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "CorvaneApp/Widget/NotchShape.h"
#include "CorvaneApp/Widget/WidgetScreen.h"

using namespace corvane;
using Kind = PathCommand::Kind;
using platform::Point;

namespace notchshapetest {

constexpr double pi = std::numbers::pi;

struct Step {
  Kind kind;
  Point to;
  Point center{};
  double radius = 0;
  bool clockwise = false;
};

void expectPath(const Path& path, const std::vector<Step>& steps) {
  const auto& cmds = path.commands();
  ASSERT_EQ(cmds.size(), steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "command " << i);
    EXPECT_EQ(cmds[i].kind, steps[i].kind);
    EXPECT_NEAR(cmds[i].to.x, steps[i].to.x, 1e-9);
    EXPECT_NEAR(cmds[i].to.y, steps[i].to.y, 1e-9);
    if (steps[i].kind != Kind::arc) continue;
    EXPECT_NEAR(cmds[i].center.x, steps[i].center.x, 1e-9);
    EXPECT_NEAR(cmds[i].center.y, steps[i].center.y, 1e-9);
    EXPECT_NEAR(cmds[i].radius, steps[i].radius, 1e-9);
    EXPECT_EQ(cmds[i].clockwise, steps[i].clockwise);
  }
}

TEST(NotchShape, EarsFlareIntoTheTopEdgeAndLowerCornersAreRounded) {
  // 300 × 40, corner 20, ear 10: the body runs from x 10 to 290, corners of radius 20.
  expectPath(NotchShape{20, 10}.path({0, 0, 300, 40}),
             {{Kind::move, {0, 0}},
              {Kind::arc, {10, 10}, {0, 10}, 10, true},
              {Kind::line, {10, 20}},
              {Kind::arc, {30, 40}, {30, 20}, 20, false},
              {Kind::line, {270, 40}},
              {Kind::arc, {290, 20}, {270, 20}, 20, false},
              {Kind::line, {290, 10}},
              {Kind::arc, {300, 0}, {300, 10}, 10, true},
              {Kind::close, {0, 0}}});
  const auto path = NotchShape{20, 10}.path({0, 0, 300, 40});
  const auto& leftEar = path.commands()[1];
  EXPECT_NEAR(leftEar.startAngle, -pi / 2, 1e-12);
  EXPECT_NEAR(leftEar.endAngle, 0, 1e-12);
}

TEST(NotchShape, ACornerRadiusBeyondHalfTheBodyIsClamped) {
  // 100 × 30 with ear 10: the body is 80 × 30, so 50 becomes 15.
  const auto path = NotchShape{50, 10}.path({0, 0, 100, 30});
  const auto& lowerLeft = path.commands()[3];
  ASSERT_EQ(lowerLeft.kind, Kind::arc);
  EXPECT_NEAR(lowerLeft.radius, 15, 1e-12);
  EXPECT_NEAR(lowerLeft.center.x, 25, 1e-12);
  EXPECT_NEAR(lowerLeft.center.y, 15, 1e-12);
}

TEST(NotchShape, WithoutEarsTheTopCornersAreSquare) {
  expectPath(NotchShape{8, 0}.path({5, 0, 100, 30}),
             {{Kind::move, {5, 0}},
              {Kind::line, {5, 22}},
              {Kind::arc, {13, 30}, {13, 22}, 8, false},
              {Kind::line, {97, 30}},
              {Kind::arc, {105, 22}, {97, 22}, 8, false},
              {Kind::line, {105, 0}},
              {Kind::close, {5, 0}}});
}

platform::Screen screen(platform::DisplayID id, std::string name, bool builtIn = false, bool asleep = false) {
  platform::Screen s;
  s.number = id;
  s.localizedName = std::move(name);
  s.builtIn = builtIn;
  s.asleep = asleep;
  s.frame = {double(id) * 2000, 0, 1512, 982};
  return s;
}

TEST(WidgetScreen, PrefersTheMainThenTheBuiltInThenTheFirstAwakeScreen) {
  struct Case {
    const char* what;
    std::vector<platform::Screen> screens;
    platform::DisplayID main;
    std::optional<platform::DisplayID> chosen;
  };
  const Case cases[] = {
      {"built-in asleep, external main", {screen(1, "Built-in", true, true), screen(2, "Studio")}, 2, 2},
      {"main asleep, built-in awake", {screen(2, "Studio", false, true), screen(3, "Side"), screen(1, "Built-in", true)}, 2, 1},
      {"neither main nor built-in", {screen(4, "Vorn"), screen(2, "Studio"), screen(3, "Side")}, 9, 2},
      {"only the host's display", {screen(4, "Vorn")}, 4, 4},
      {"all asleep", {screen(2, "Studio", false, true), screen(1, "Built-in", true, true)}, 1, 2},
      {"none", {}, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    auto chosen = WidgetScreen::main(c.screens, c.main);
    EXPECT_EQ(chosen ? chosen->number : std::nullopt, c.chosen) << c.what;
  }
  // A screen without a display number counts as display 0.
  auto unnumbered = screen(1, "Plain");
  unnumbered.number.reset();
  auto chosen = WidgetScreen::main({screen(2, "Studio"), unnumbered}, 0);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->localizedName, "Plain");
}

}  // namespace notchshapetest
