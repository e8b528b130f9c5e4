// Screens over the stand-in Mac's displays: bottom-left frames, the scene notch, names and sleep.
#include "SimFixture.h"
#include "platform/Screens.h"

namespace platform::sim::testing {

class SimScreensTest : public SimFixture {
 protected:
  std::shared_ptr<Screens> screens(std::optional<SceneNotch> notch = SceneNotch{}) {
    return makeScreens(p.displays, notch, [m = mac](DisplayID id) { return m->displayName(id); });
  }
};

TEST_F(SimScreensTest, TheBuiltInDisplayCarriesTheNotchAtItsTopCentre) {
  auto list = screens()->screens();
  ASSERT_EQ(list.size(), 1u);
  const Screen& s = list[0];
  EXPECT_EQ(s.frame, (Rect{0, 0, 1512, 982}));
  EXPECT_EQ(s.localizedName, "Built-in Retina Display");
  EXPECT_EQ(s.number, DisplayID(1));
  EXPECT_TRUE(s.builtIn);
  EXPECT_FALSE(s.asleep);
  EXPECT_EQ(s.topInset, 32);
  EXPECT_EQ(s.auxiliaryTopLeftArea, (Rect{0, 950, 666, 32}));
  EXPECT_EQ(s.auxiliaryTopRightArea, (Rect{846, 950, 666, 32}));
  EXPECT_EQ(screens()->mainDisplay(), DisplayID(1));

  auto plain = screens(std::nullopt)->screens();
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].topInset, 0);
  EXPECT_FALSE(plain[0].auxiliaryTopLeftArea);
}

TEST_F(SimScreensTest, TheVisibleFrameLeavesOutTheMenuBarAndTheDockWhereverItStands) {
  const struct {
    const char* name;
    Rect dock;     // the Dock's window, top-left
    Rect visible;  // bottom-left
  } cases[] = {
      {"at the bottom", {0, 912, 1512, 70}, {0, 70, 1512, 887}},
      {"on the left", {0, 200, 70, 500}, {70, 0, 1442, 957}},
      {"on the right", {1442, 200, 70, 500}, {0, 0, 1442, 957}},
      {"hidden below the bottom edge", {0, 982, 1512, 70}, {0, 0, 1512, 957}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mac->setWindowBounds(20, c.dock);
    EXPECT_EQ(screens()->screens().front().visibleFrame, c.visible);
  }
}

TEST_F(SimScreensTest, AMonitorAboveThePrimaryGetsABottomLeftFrameAndSleepShows) {
  SimMac::Monitor monitor;
  monitor.name = "Studio";
  monitor.origin = {0, -1080};  // above the built-in display in global top-left points
  const DisplayID id = mac->attachMonitor(monitor);
  mac->setDisplayAsleep(1, true);
  auto list = screens()->screens();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].number, DisplayID(1));  // the primary first
  EXPECT_TRUE(list[0].asleep);
  EXPECT_EQ(list[1].number, id);
  EXPECT_EQ(list[1].localizedName, "Studio");
  EXPECT_EQ(list[1].frame, (Rect{0, 982, 1920, 1080}));
  EXPECT_EQ(list[1].visibleFrame, list[1].frame);  // neither the menu bar nor the Dock is on it
  EXPECT_EQ(list[1].topInset, 0);  // the notch stays on the built-in display
}

}  // namespace platform::sim::testing
