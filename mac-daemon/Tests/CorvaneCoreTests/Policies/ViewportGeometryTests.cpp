#include <gtest/gtest.h>

#include "CorvaneCore/Policies/ViewportGeometry.h"
#include "CorvaneCore/Policies/VirtualLayout.h"

using namespace corvane;
using platform::Rect;
using ViewGeo = ViewportGeometry;

TEST(ViewportGeometry, StepWidthsAndDivisors) {
  struct Case {
    int64_t scale;
    double width;
  } cases[] = {{1, 1280}, {2, 640}, {5, 256}, {6, 200}, {7, 183}, {10, 128}, {0, 1280}, {-3, 1280}};
  const Rect wide{0, 0, 5000, 5000};
  for (const auto& c : cases) {
    EXPECT_EQ(ViewGeo::scaledWidth(1280, c.scale, wide, 0, std::nullopt), c.width) << c.scale;
    EXPECT_EQ(ViewGeo::windowWidth(ViewGeo::BasePixels{1280}, c.scale, 0), c.width) << c.scale;
  }
  // The area form never uses 6.4.
  EXPECT_EQ(ViewGeo::windowWidth(ViewGeo::AreaPixels{1280}, 6, 0), 213);
  EXPECT_EQ(ViewGeo::windowWidth(ViewGeo::AreaPixels{1280}, 1, 500), 500);
  EXPECT_EQ(ViewGeo::windowWidth(ViewGeo::AreaPixels{1280}, 1, 0), 1280);      // 0: no cap
  EXPECT_EQ(ViewGeo::windowWidth(ViewGeo::AreaPixels{1280}, 1, 2000), 1280);   // a cap above does nothing
  EXPECT_EQ(ViewGeo::windowWidth(ViewGeo::BasePixels{0}, 3, 0), 1);
  for (int64_t s = 1; s <= 10; ++s) EXPECT_EQ(ViewGeo::scaledWidth(0, s, wide, 0, std::nullopt), 1) << s;
  EXPECT_EQ(ViewGeo::legacyScale(7), 4);
  EXPECT_EQ(ViewGeo::legacyScale(2), 2);
  EXPECT_EQ(ViewGeo::legacyScale(-1), -1);
}

TEST(ViewportGeometry, ScaledWidthClipsBySlotAndAspect) {
  struct Case {
    const char* name;
    Rect display;
    int64_t scale, slot;
    std::optional<double> aspect;
    double width;
  } cases[] = {
      {"slot 2 clips to the room", {0, 0, 1000, 5000}, 1, 2, std::nullopt, 872},
      {"slot 9 offsets as slot 5", {0, 0, 1000, 5000}, 1, 9, std::nullopt, 680},
      {"slot 5", {0, 0, 1000, 5000}, 1, 5, std::nullopt, 680},
      {"negative slot as slot 0", {0, 0, 1000, 5000}, 1, -4, std::nullopt, 1000},
      {"room wider than the step", {0, 0, 1000, 5000}, 5, 2, std::nullopt, 256},
      {"too narrow for the offset: unclipped", {0, 0, 300, 5000}, 1, 5, std::nullopt, 1280},
      {"aspect limit", {0, 0, 2000, 700}, 1, 0, 2.0, 350},
      {"aspect limit after the slot offset", {0, 0, 2000, 764}, 1, 1, 2.0, 350},
      {"aspect 0 skipped", {0, 0, 2000, 700}, 1, 0, 0.0, 1280},
      {"negative aspect skipped", {0, 0, 2000, 700}, 1, 0, -1.0, 1280},
      {"fractional room kept", {0, 0, 1000.5, 5000}, 1, 0, std::nullopt, 1000.5},
      {"room not a number", {0, 0, std::nan(""), 5000}, 1, 0, std::nullopt, 1280},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(ViewGeo::scaledWidth(1280, c.scale, c.display, c.slot, c.aspect), c.width) << c.name;
  for (int64_t s = 1; s <= 10; ++s) EXPECT_LE(ViewGeo::scaledWidth(1280, s, {0, 0, 2000, 700}, 0, 2.0), 350) << s;
}

TEST(ViewportGeometry, LandedWidthsAreTenRoundedAndRaised) {
  const Rect display{0, 0, 3000, 3000};
  const ViewGeo::LandedWidths plain{1280, 640, 427, 320, 256, 200, 183, 160, 142, 128};
  EXPECT_EQ(ViewGeo::landedWidths(1280, display, 0, std::nullopt, std::nullopt), plain);
  const ViewGeo::LandedWidths raised{1280, 640, 427, 400, 400, 400, 400, 400, 400, 400};
  EXPECT_EQ(ViewGeo::landedWidths(1280, display, 0, std::nullopt, 400), raised);
  // A fractional room is rounded here, halves away from zero.
  EXPECT_EQ(ViewGeo::landedWidths(1280, {0, 0, 1000.5, 3000}, 0, std::nullopt, std::nullopt)[0], 1001);
}

TEST(ViewportGeometry, StepsMovedOnlyWhenALandedWidthChanges) {
  const Rect display{0, 0, 3000, 1000};
  struct Case {
    const char* name;
    std::optional<double> from;
    double to;
    bool moved;
  } cases[] = {
      {"no old aspect", std::nullopt, 0.5, true},
      {"within 0.001", 0.5, 0.5005, false},
      {"both shapes leave every width alone", 0.1, 0.2, false},
      {"a taller shape narrows step 1", 0.1, 2.0, true},
  };
  for (const auto& c : cases) EXPECT_EQ(ViewGeo::stepsMoved(1280, display, 0, std::nullopt, c.from, c.to), c.moved) << c.name;
  EXPECT_TRUE(ViewGeo::reshapes(std::nullopt, 1));
  EXPECT_FALSE(ViewGeo::reshapes(0.5, 0.5009));
  EXPECT_TRUE(ViewGeo::reshapes(0.5, 0.502));
}

TEST(ViewportGeometry, SmallConversions) {
  EXPECT_EQ(ViewGeo::scrollGain(800, 1600), 0.5);
  EXPECT_EQ(ViewGeo::scrollGain(800, 0), 1);
  EXPECT_EQ(ViewGeo::scrollGain(0, 1600), 1);
  EXPECT_FALSE(ViewGeo::needsWidthChange(800, 804));
  EXPECT_TRUE(ViewGeo::needsWidthChange(800, 805));
  EXPECT_TRUE(ViewGeo::needsWidthChange(805, 800));
  EXPECT_EQ(ViewGeo::fitted(900, 700, 2.0), 350);
  EXPECT_EQ(ViewGeo::fitted(900, 0, 2.0), 900);
  EXPECT_EQ(ViewGeo::fitted(900, 700, 0), 900);
  EXPECT_EQ(ViewGeo::fitted(300, 700, 2.0), 300);
}

TEST(VirtualLayout, LanesOffsetsAndFreeSlots) {
  EXPECT_EQ(VirtualLayout::slotOffset(-3), (platform::Size{0, 0}));
  EXPECT_EQ(VirtualLayout::slotOffset(2), (platform::Size{128, 128}));
  EXPECT_EQ(VirtualLayout::slotOffset(40), (platform::Size{320, 320}));
  EXPECT_EQ(VirtualLayout::origin({100, 50, 800, 600}, 1), (platform::Point{164, 114}));
  EXPECT_EQ(VirtualLayout::maxWindowWidth({0, 0, 300, 900}, 5), 0);
  EXPECT_EQ(VirtualLayout::maxWindowWidth({0, 0, 1000, 900}, 2), 872);

  struct Case {
    std::vector<int64_t> used;
    int64_t free;
  } cases[] = {{{}, 0}, {{0, 1, 3}, 2}, {{1, 2}, 0}, {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 10}, {{0, 0, 1, 1, 3}, 2},
               {{-1, 0}, 1}};
  for (const auto& c : cases) EXPECT_EQ(VirtualLayout::lowestFreeSlot(c.used), c.free);
}

TEST(VirtualIntruders, AppliesPicksAndSendsHome) {
  const Rect visible{0, 0, 1440, 900}, apart{5000, 0, 1000, 800};
  EXPECT_TRUE(VirtualIntruders::applies(apart, visible));
  EXPECT_TRUE(VirtualIntruders::applies({1440, 0, 1000, 800}, visible));  // sharing an edge only
  EXPECT_FALSE(VirtualIntruders::applies({1000, 0, 1000, 800}, visible));
  EXPECT_FALSE(VirtualIntruders::applies({5000, 0, 0, 800}, visible));
  EXPECT_FALSE(VirtualIntruders::applies(apart, {0, 0, 0, 900}));

  auto win = [](int64_t id, int64_t pid, int64_t x, int64_t y, int64_t w, int64_t h) {
    WindowInfo i;
    i.id = id;
    i.pid = pid;
    i.x = x;
    i.y = y;
    i.width = w;
    i.height = h;
    return i;
  };
  const std::vector<WindowInfo> windows{
      win(1, 10, 5100, 100, 400, 300),  // on it
      win(2, 10, 4700, 100, 400, 300),  // straddles the edge, centre outside
      win(3, 10, 4900, 100, 400, 300),  // straddles the edge, centre inside
      win(4, 10, 5200, 200, 200, 200),  // kept by id
      win(5, 77, 5200, 200, 200, 200),  // kept by pid
      win(6, 10, 100, 100, 400, 300),   // on the visible screen
  };
  std::vector<int64_t> picked;
  for (const auto& w : VirtualIntruders::pick(windows, apart, {4}, {77})) picked.push_back(w.id);
  EXPECT_EQ(picked, (std::vector<int64_t>{1, 3}));

  EXPECT_EQ(VirtualIntruders::home({5000, 0, 3000, 2000}, visible), visible);
  EXPECT_EQ(VirtualIntruders::home({5000, 0, 400, 300}, visible), (Rect{520, 300, 400, 300}));
  EXPECT_EQ(VirtualIntruders::home({5000, 0, 400, 3000}, {100, 20, 1440, 900}), (Rect{620, 20, 400, 900}));
}

TEST(SlotReturn, TargetOnlyForAWindowThatLeftTheDisplay) {
  const Rect display{5000, 0, 1000, 800}, captured{5064, 64, 600, 400};
  struct Case {
    const char* name;
    std::optional<Rect> window;
    Rect captured;
    Rect display;
    bool returns;
  } cases[] = {
      {"left the display", Rect{100, 100, 600, 400}, captured, display, true},
      {"still centred on it", Rect{5100, 100, 600, 400}, captured, display, false},
      {"capture frame off the display", Rect{100, 100, 600, 400}, {100, 100, 600, 400}, display, false},
      {"window frame unknown", std::nullopt, captured, display, false},
      {"capture frame without height", Rect{100, 100, 600, 400}, {5064, 64, 600, 0}, display, false},
      {"display without width", Rect{100, 100, 600, 400}, captured, {5000, 0, 0, 800}, false},
  };
  for (const auto& c : cases) {
    auto t = SlotReturn::target(c.window, c.captured, c.display);
    EXPECT_EQ(t.has_value(), c.returns) << c.name;
    if (t) EXPECT_EQ(*t, c.captured) << c.name;
  }
}
