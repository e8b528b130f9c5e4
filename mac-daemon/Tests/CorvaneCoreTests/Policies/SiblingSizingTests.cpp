#include <gtest/gtest.h>

#include "CorvaneCore/Policies/SiblingSizing.h"

using namespace corvane;
using platform::Rect;
using platform::Size;

namespace {

WindowInfo siblingWindow(int64_t id, int64_t pid, int64_t x, int64_t y, int64_t w, int64_t h,
                         std::optional<std::string> bundle = std::nullopt) {
  WindowInfo i;
  i.id = id;
  i.app = "Notes";
  i.title = "w" + std::to_string(id);
  i.pid = pid;
  i.x = x;
  i.y = y;
  i.width = w;
  i.height = h;
  i.bundleId = std::move(bundle);
  return i;
}

std::vector<int64_t> siblingIds(const std::vector<WindowInfo>& ws) {
  std::vector<int64_t> out;
  for (const auto& w : ws) out.push_back(w.id);
  return out;
}

}  // namespace

TEST(SiblingSizing, TargetsLeaveOutWhatNeedsNoMove) {
  const std::vector<WindowInfo> windows{
      siblingWindow(1, 10, 0, 0, 800, 600),    // wanted frame empty
      siblingWindow(2, 99, 0, 0, 800, 600),    // another process
      siblingWindow(3, 10, 0, 0, 800, 600),    // tabbed
      siblingWindow(4, 10, 100, 100, 400, 300),  // 3 points off everywhere
      siblingWindow(5, 10, 100, 100, 400, 300),  // 5 points off in height only
      siblingWindow(6, 10, 0, 0, 800, 600),    // far off
      siblingWindow(7, 10, 0, 0, 800, 600),    // wanted frame not finite
  };
  auto frames = [](const WindowInfo& w) -> Rect {
    switch (w.id) {
      case 1: return {0, 0, 0, 300};
      case 4: return {103, 97, 403, 297};
      case 5: return {100, 100, 400, 305};
      case 7: return {0, 0, std::numeric_limits<double>::infinity(), 300};
      default: return {2000, 500, 400, 300};
    }
  };
  EXPECT_EQ(siblingIds(SiblingSizing::targets(windows, 10, {3}, frames)), (std::vector<int64_t>{5, 6}));
}

TEST(SiblingSizing, PlacingPrefersTheFreeBottomRightCorner) {
  const auto w = siblingWindow(1, 10, 30, 40, 800, 600);
  const Rect area{5000, 0, 1000, 800};
  struct Case {
    const char* name;
    Size size;
    std::vector<Rect> avoiding;
    Rect want;
  } cases[] = {
      {"wider than the area", {1200, 300}, {}, {30, 40, 1200, 300}},
      {"taller than the area", {300, 900}, {}, {30, 40, 300, 900}},
      {"fits, nothing to avoid", {400, 300}, {}, {5600, 500, 400, 300}},
      {"fits, clear of the others", {400, 300}, {{5000, 0, 200, 200}}, {5600, 500, 400, 300}},
      {"corner taken", {400, 300}, {{5000, 0, 200, 200}, {5700, 600, 100, 100}}, {30, 40, 400, 300}},
  };
  for (const auto& c : cases) EXPECT_EQ(SiblingSizing::placing(w, c.size, area, c.avoiding), c.want) << c.name;
  EXPECT_EQ(SiblingSizing::parked({400, 300}, area), (Rect{5600, 500, 400, 300}));
  EXPECT_EQ(SiblingSizing::frame(w, {10, 20}), (Rect{30, 40, 10, 20}));
}

TEST(SiblingSizing, RefittedKeepsTheAskedProportions) {
  EXPECT_EQ(SiblingSizing::refitted({800, 600}, {804, 600}), std::nullopt);
  EXPECT_EQ(SiblingSizing::refitted({800, 600}, {1000, 600}), (Size{1000, 750}));
  EXPECT_EQ(SiblingSizing::refitted({0, 600}, {1000, 600}), std::nullopt);
  EXPECT_EQ(SiblingSizing::refitted({800, 601}, {1000, 600}), (Size{1000, 751}));  // 751.25
  EXPECT_EQ(SiblingSizing::refitted({800, 602}, {1000, 600}), (Size{1000, 753}));  // 752.5, away from zero
}

TEST(SiblingSizing, FramesAndPlacedKeepListOrderAndBundleIds) {
  const std::vector<WindowInfo> windows{siblingWindow(3, 10, 1, 2, 30, 40, "com.example.notes"),
                                        siblingWindow(1, 10, 5, 6, 70, 80, "com.example.notes"),
                                        siblingWindow(2, 11, 9, 9, 9, 9)};
  EXPECT_EQ(SiblingSizing::frames(windows, {1, 3}), (std::vector<Rect>{{1, 2, 30, 40}, {5, 6, 70, 80}}));

  auto placed = SiblingSizing::placed(windows, {{1, Rect{100.5, 200.4, 300.5, -2.5}}, {42, Rect{}}});
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_EQ(placed[0], windows[0]);
  EXPECT_EQ(placed[2], windows[2]);
  auto want = windows[1];
  want.x = 101;
  want.y = 200;
  want.width = 301;
  want.height = -3;
  EXPECT_EQ(placed[1], want);  // title, app and bundle id kept
}

TEST(SiblingHomes, FirstHomeWinsAndTakingSplitsByProcess) {
  const AdaptedWindow nine{9, 10, 1, 2, 3, 4}, nineAgain{9, 10, 50, 50, 50, 50}, four{4, 11, 0, 0, 10, 10},
      twelve{12, 10, 5, 5, 5, 5};
  SiblingHomes homes({nine, nineAgain, twelve, four});
  EXPECT_EQ(homes.all(), (std::vector<AdaptedWindow>{four, nine, twelve}));
  EXPECT_EQ(homes.home(9), nine);
  EXPECT_EQ(homes.home(5), std::nullopt);
  EXPECT_EQ(homes.windowIds(10), (std::vector<int64_t>{9, 12}));

  EXPECT_EQ(homes.noting(siblingWindow(9, 10, 70, 70, 70, 70)), homes);
  auto noted = homes.noting(siblingWindow(2, 11, 7, 8, 90, 60));
  EXPECT_EQ(noted.home(2), (AdaptedWindow{2, 11, 7, 8, 90, 60}));

  auto taken = noted.taking(10);
  EXPECT_EQ(taken.homes, (std::vector<AdaptedWindow>{nine, twelve}));
  EXPECT_EQ(taken.rest.all(), (std::vector<AdaptedWindow>{(AdaptedWindow{2, 11, 7, 8, 90, 60}), four}));
  auto none = homes.taking(555);
  EXPECT_TRUE(none.homes.empty());
  EXPECT_EQ(none.rest, homes);
  auto everything = homes.takingAll();
  EXPECT_EQ(everything.homes, homes.all());
  EXPECT_EQ(everything.rest, SiblingHomes{});
}
