#include <gtest/gtest.h>

#include "RodaziMac/OrbGeometry.h"

namespace rodazi {
namespace {

namespace og = OrbGeometry;
using og::Point;
using og::Rect;
using og::Shape;

const Rect screen{0, 0, 1440, 900};
const Rect visible{0, 70, 1440, 805};  // less the menu bar (25) and a Dock 70 high

TEST(OrbGeometry, TheWindowReachesPastTheEdgesUpToTheVisibleTop) {
  auto w = og::windowFrame(screen, visible);
  EXPECT_EQ(w, (Rect{1440 - 16 + 48 - 516, 16 - 48, 516, 875 + 32}));
  // On a second screen the same rule holds from its own edges.
  EXPECT_EQ(og::windowFrame({1440, 0, 1920, 1080}, {1440, 0, 1920, 1055}),
            (Rect{1440 + 1920 - 16 + 48 - 516, -32, 516, 1055 + 32}));
}

TEST(OrbGeometry, TheCornerStandsSixteenInAndTheConversationKeepsWithinItsBounds) {
  auto c = og::cornerFor(screen, visible, 0);
  EXPECT_EQ(c.corner, (Point{1424, 16}));
  EXPECT_EQ(c.available, 680);
  auto lifted = og::cornerFor(screen, visible, 70);
  EXPECT_EQ(lifted.corner, (Point{1424, 86}));
  EXPECT_EQ(lifted.available, 680);
  struct Case {
    double visibleTop, available;
  } cases[] = {{900, 680}, {600, 568}, {200, 168}, {100, 96}, {20, 96}};
  for (auto c2 : cases) {
    SCOPED_TRACE(c2.visibleTop);
    EXPECT_EQ(og::cornerFor(screen, {0, 0, 1440, c2.visibleTop}, 0).available, c2.available);
  }
}

// A bottom Dock whose list reaches 70 above the screen's edge and crosses the column.
const Rect bottomDock{400, 4, 640 + 420, 66};
const Point away{700, 500};  // the pointer on neither Dock

TEST(OrbGeometry, ARiseNeedsTheSameReadingTwiceAndIsLogged) {
  auto first = og::dockLift(screen, bottomDock, away, Shape::orb, 0, 0);
  EXPECT_FALSE(first.lift);
  EXPECT_EQ(first.lastWanted, 70);
  EXPECT_FALSE(first.line);
  auto second = og::dockLift(screen, bottomDock, away, Shape::orb, 0, first.lastWanted);
  EXPECT_EQ(second.lift, 70);
  EXPECT_EQ(second.line, "rodazi no mac · sobe 70 pt · Dock 400–1460 encosta em 1328");
  // A reading that differs from the last starts over.
  Rect taller{400, 4, 1060, 80};
  auto other = og::dockLift(screen, taller, away, Shape::orb, 0, 70);
  EXPECT_FALSE(other.lift);
  EXPECT_EQ(other.lastWanted, 84);
}

TEST(OrbGeometry, LoweringAndStayingTakeEffectAtOnce) {
  struct Case {
    const char* name;
    std::optional<Rect> dock;
    Shape shape;
    double lift;
    std::optional<double> wanted;
  } cases[] = {
      {"Dock hidden below the edge", Rect{400, -60, 1060, 4}, Shape::orb, 70, 0},
      {"same as in force", bottomDock, Shape::orb, 70, 70},
      {"Dock on the left edge", Rect{0, 200, 70, 500}, Shape::orb, 0, 0},
      {"left Dock while lifted", Rect{0, 200, 70, 500}, Shape::conversation, 70, 0},
      {"Dock crossing a wide shape's column", Rect{400, 4, 700, 66}, Shape::stage, 70, 70},
      {"Dock short of the orb's column", Rect{400, 4, 700, 66}, Shape::orb, 70, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = og::dockLift(screen, c.dock, away, c.shape, c.lift, 5);
    EXPECT_EQ(r.lift, c.wanted);
    EXPECT_FALSE(r.line);
  }
}

TEST(OrbGeometry, NothingMovesWithThePointerOnTheDockOrWithoutADock) {
  auto onDock = og::dockLift(screen, bottomDock, Point{800, 30}, Shape::orb, 0, 70);
  EXPECT_FALSE(onDock.lift);
  EXPECT_EQ(onDock.lastWanted, 70);
  auto none = og::dockLift(screen, std::nullopt, away, Shape::orb, 40, 40);
  EXPECT_FALSE(none.lift);
}

TEST(OrbGeometry, TheClickableAreaIsTheBarOrTheCardJoinedWithIt) {
  Point corner{1424, 86};
  Rect zero{};
  EXPECT_EQ(og::hitRect(Shape::orb, corner, 680, zero), (Rect{1328, 86, 96, 96}));
  Rect bar{1300, 90, 120, 40};
  EXPECT_EQ(og::hitRect(Shape::stage, corner, 680, bar), bar);
  EXPECT_EQ(og::hitRect(Shape::listening, corner, 680, bar), (Rect{1004, 86, 420, 300}));
  Rect wideBar{990, 60, 450, 40};
  EXPECT_EQ(og::hitRect(Shape::conversation, corner, 500, wideBar), (Rect{990, 60, 450, 526}));
}

TEST(OrbGeometry, FlipsByTheFirstScreensHeightAndWritesWholeNumbers) {
  EXPECT_EQ(og::flipped({1328, 16, 96, 96}, 900.0), (Rect{1328, 788, 96, 96}));
  EXPECT_EQ(og::flipped(og::flipped({10, 20, 30, 40}, 900.0), 900.0), (Rect{10, 20, 30, 40}));
  EXPECT_EQ(og::flipped({0, 100, 50, 50}, std::nullopt), (Rect{0, 0, 50, 50}));
  EXPECT_EQ(og::text(Rect{1328.9, -31.5, 96.99, 96}), "1328,-31 96×96");
  EXPECT_EQ(og::text(Point{1424.7, 16.2}), "1424,16");
}

TEST(OrbGeometry, TheMainScreenLeavesTheHostsVirtualDisplaysOut) {
  auto s = [](const char* name, platform::DisplayID id) {
    platform::Screen sc;
    sc.localizedName = name;
    sc.number = id;
    return sc;
  };
  EXPECT_FALSE(og::mainScreen({}, 1));
  EXPECT_EQ(og::mainScreen({s("Vorn", 9), s("Display 1", 1)}, 9), 1u);
  EXPECT_EQ(og::mainScreen({s("Display 1", 1), s("Display 2", 2)}, 2), 1u);
  EXPECT_EQ(og::mainScreen({s("Display 1", 1), s("Display 2", 2)}, 7), 0u);
  EXPECT_EQ(og::mainScreen({s("Vorn", 9), s("Vorn", 8)}, 9), 0u);
}

}  // namespace
}  // namespace rodazi
