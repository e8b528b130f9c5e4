#include <gtest/gtest.h>

#include <cmath>

#include "CorvaneCore/Policies/CursorPolicy.h"
#include "CorvaneCore/Policies/PasswordField.h"
#include "CorvaneCore/Policies/PointerMotion.h"

using namespace corvane;
namespace PointerCurves = PointerMotion;
using FacingSide = PointerFacing::Side;

TEST(PointerFacing, TurnsOnlyAfterTravellingBack) {
  struct Case {
    PointerFacing from;
    double x;
    PointerFacing to;
  } cases[] = {
      {PointerFacing::resting, 0.52, {FacingSide::left, 0.5}},
      {PointerFacing::resting, 0.55, {FacingSide::right, 0.55}},
      {PointerFacing::resting, 0.3, {FacingSide::left, 0.3}},   // further left: reach follows
      {{FacingSide::right, 0.8}, 0.78, {FacingSide::right, 0.8}},
      {{FacingSide::right, 0.8}, 0.75, {FacingSide::left, 0.75}},
      {{FacingSide::right, 0.8}, 0.9, {FacingSide::right, 0.9}},
      {{FacingSide::right, 0.8}, std::nan(""), {FacingSide::right, 0.8}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.from.moved(c.x), c.to) << c.x;
  EXPECT_EQ(PointerFacing::resting, (PointerFacing{FacingSide::left, 0.5}));
}

TEST(PointerMotion, Curves) {
  struct Case {
    double t, ease, easeOut, crossing;
  } cases[] = {
      {0, 0, 0, 0}, {0.25, 0.0625, 1 - 0.421875, 0}, {0.5, 0.5, 0.875, 0.5},
      {0.3, 4 * 0.027, 1 - 0.343, 0}, {0.7, 1 - 0.216 / 2, 1 - 0.027, 1}, {1, 1, 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(PointerCurves::ease(c.t), c.ease, 1e-12) << c.t;
    EXPECT_NEAR(PointerCurves::easeOut(c.t), c.easeOut, 1e-12) << c.t;
    EXPECT_NEAR(PointerCurves::crossing(c.t), c.crossing, 1e-12) << c.t;
  }
  EXPECT_NEAR(PointerCurves::crossing(0.45), 0.15625, 1e-12);  // u = 0.25: u^2 (3 - 2u)
  EXPECT_EQ(PointerCurves::crossing(std::nan("")), 0);
}

TEST(PointerMotion, PillSwing) {
  auto o = PointerCurves::pillOrigin(0, 100);
  EXPECT_DOUBLE_EQ(o.x, 18);
  EXPECT_DOUBLE_EQ(o.y, 22);
  o = PointerCurves::pillOrigin(1, 100);
  EXPECT_DOUBLE_EQ(o.x, 18 - 136);
  EXPECT_NEAR(o.y, 22, 1e-12);
  o = PointerCurves::pillOrigin(0.5, 100);
  EXPECT_DOUBLE_EQ(o.x, 18 - 68);
  EXPECT_DOUBLE_EQ(o.y, 36);  // the dip at the middle
  EXPECT_EQ(PointerCurves::pillCorners(0, 24), (std::pair{3.0, 12.0}));
  EXPECT_EQ(PointerCurves::pillCorners(1, 24), (std::pair{12.0, 3.0}));
  EXPECT_EQ(PointerCurves::pillCorners(0.5, 24), (std::pair{7.5, 7.5}));
}

TEST(PointerMotion, ClickAndPulse) {
  struct Case {
    double t, level;
  } levels[] = {{-0.01, 0}, {0, 0}, {0.065, 0.5}, {0.13, 1}, {0.245, 0.5}, {0.36, 0}, {1, 0}};
  for (const auto& c : levels) EXPECT_NEAR(PointerCurves::clickLevel(c.t), c.level, 1e-9) << c.t;
  EXPECT_EQ(PointerCurves::clickLevel(std::nan("")), 0);

  auto p = PointerCurves::pulse(0);
  ASSERT_TRUE(p);
  EXPECT_DOUBLE_EQ(p->first, 10);
  EXPECT_DOUBLE_EQ(p->second, 0);
  p = PointerCurves::pulse(0.09);
  ASSERT_TRUE(p);
  EXPECT_NEAR(p->first, 21, 1e-12);
  EXPECT_NEAR(p->second, 0.9, 1e-12);
  p = PointerCurves::pulse(0.045);  // half the rise: ease(0.5) = 0.5
  ASSERT_TRUE(p);
  EXPECT_NEAR(p->first, 15.5, 1e-9);
  EXPECT_NEAR(p->second, 0.45, 1e-9);
  p = PointerCurves::pulse(0.4999);
  ASSERT_TRUE(p);
  EXPECT_NEAR(p->first, 50, 1e-3);
  EXPECT_FALSE(PointerCurves::pulse(0.5));
  EXPECT_FALSE(PointerCurves::pulse(-0.001));
  EXPECT_FALSE(PointerCurves::pulse(std::nan("")));
}

TEST(PointerMotion, Tween) {
  auto still = PointerCurves::Tween::settled(3);
  EXPECT_TRUE(still.isSettled(0));
  EXPECT_EQ(still.value(100), 3);

  PointerCurves::Tween t{0, 1, 10, 0.5};
  EXPECT_EQ(t.value(9), 0);
  EXPECT_EQ(t.value(10), 0);
  EXPECT_DOUBLE_EQ(t.value(10.25), 0.5);
  EXPECT_EQ(t.value(10.5), 1);
  EXPECT_EQ(t.value(std::nan("")), 0);
  EXPECT_FALSE(t.isSettled(10.49));
  EXPECT_TRUE(t.isSettled(10.5));
  EXPECT_FALSE(t.isSettled(std::nan("")));

  PointerCurves::Tween noDuration{0, 7, 10, 0};
  EXPECT_TRUE(noDuration.isSettled(10));
  EXPECT_EQ(noDuration.value(5), 7);
  EXPECT_EQ((PointerCurves::Tween{0, 7, 10, std::nan("")}).value(11), 7);

  // A change of mind at the midpoint goes on from the midpoint value.
  PointerCurves::Tween again = t.retargeted(0, 10.25, 0.45);
  EXPECT_EQ(again, (PointerCurves::Tween{0.5, 0, 10.25, 0.45}));
  EXPECT_DOUBLE_EQ(again.value(10.25), 0.5);
}

TEST(PointerTone, ColoursAfterActions) {
  using C = PointerTone::Color;
  using A = AgentPointerAction;
  auto clicked = PointerTone::plain.after(A::click, 10);
  EXPECT_EQ(clicked, (PointerTone{C::click, 10 + 0.8}));
  EXPECT_EQ(clicked.after(A::move, 10.5), clicked);           // keeps the click colour
  EXPECT_EQ(clicked.after(A::move, 10.8), PointerTone::plain);  // ended
  EXPECT_EQ(clicked.shown(10.79), C::click);
  EXPECT_EQ(clicked.shown(10.8), C::plain);
  EXPECT_FALSE(clicked.isSettled(10.79));
  EXPECT_TRUE(clicked.isSettled(10.8));

  auto dragging = PointerTone::plain.after(A::down, 1);
  EXPECT_EQ(dragging, (PointerTone{C::drag, std::nullopt}));
  EXPECT_EQ(dragging.after(A::drag, 50), dragging);
  EXPECT_EQ(dragging.after(A::scroll, 500), dragging);  // held while the button is down
  EXPECT_TRUE(dragging.isShowing(1e9));
  EXPECT_TRUE(dragging.isSettled(0));
  EXPECT_EQ(dragging.after(A::up, 60), (PointerTone{C::drag, 60 + 0.8}));
  EXPECT_EQ(PointerTone::plain.after(A::menu, 2), (PointerTone{C::menu, 2 + 0.8}));
  EXPECT_EQ(PointerTone::plain.after(A::type, 2), PointerTone::plain);
}

TEST(CursorPolicy, OnlyTheFocusedTabShowsTheCursor) {
  using Set = std::set<int>;
  struct Case {
    const char* name;
    std::optional<int64_t> focused;
    Set viewers, hiding;
    bool heldByAgent, visible;
  } cases[] = {
      {"one of two hides", 5, {1, 2}, {1}, false, true},
      {"both hide", 5, {1, 2}, {1, 2}, false, false},
      {"nobody watches", 5, {}, {1}, false, true},
      {"another tab has the focus", 6, {1}, {}, false, false},
      {"no focus", std::nullopt, {1}, {}, false, false},
      {"held by the assistant", 5, {1}, {}, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CursorPolicy::isVisible(5, c.focused, c.viewers, c.hiding, c.heldByAgent), c.visible) << c.name;
  }
}

TEST(MousePassage, OpensForASpanAndNeverShortens) {
  const MousePassage::Instant t0{std::chrono::seconds(10)};
  using std::chrono::milliseconds;
  EXPECT_TRUE(MousePassage::needed(true, false));
  EXPECT_FALSE(MousePassage::needed(true, true));
  EXPECT_FALSE(MousePassage::needed(false, false));

  MousePassage none;
  EXPECT_FALSE(none.isOpen(t0));
  auto open = none.opened(t0);
  EXPECT_EQ(open.until, t0 + milliseconds(1500));
  auto later = open.opened(t0 + milliseconds(500));
  EXPECT_EQ(later.until, t0 + milliseconds(2000));
  EXPECT_EQ(later.opened(t0).until, later.until);  // an earlier opening does not shorten it
  EXPECT_TRUE(open.isOpen(t0 + milliseconds(1499)));
  EXPECT_FALSE(open.isOpen(t0 + milliseconds(1500)));
}

TEST(PasswordField, RecognisesAndGuards) {
  EXPECT_TRUE(PasswordField::matches(std::string_view("AXTextField"), std::string_view("AXSecureTextField")));
  EXPECT_TRUE(PasswordField::matches(std::string_view("AXSecureTextField"), std::nullopt));
  EXPECT_FALSE(PasswordField::matches(std::nullopt, std::nullopt));
  EXPECT_FALSE(PasswordField::matches(std::string_view("axsecuretextfield"), std::nullopt));
  EXPECT_EQ(PasswordField::reportedRole("AXTextField", std::string_view("AXSecureTextField")), "AXSecureTextField");
  EXPECT_EQ(PasswordField::reportedRole("AXTextField", std::nullopt), "AXTextField");

  using M = KeyModifier;
  struct Case {
    const char* key;
    std::vector<KeyModifier> modifiers;
    bool allowed;
  } cases[] = {
      {"Tab", {}, true},           {"TAB", {}, true},          {"pagedown", {}, true},
      {"NumpadEnter", {}, true},   {"a", {}, false},           {"a", {M::shift}, false},
      {"space", {}, false},        {"delete", {}, false},      {"", {}, false},
      {"v", {M::command}, false},  {"V", {M::command}, false}, {"v", {M::shift, M::command}, false},
      {"c", {M::command}, true},   {"a", {M::command}, true},  {"v", {M::option}, false},
      {"tab", {M::shift}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(PasswordField::allowsKey(c.key, c.modifiers), c.allowed) << c.key;
}
