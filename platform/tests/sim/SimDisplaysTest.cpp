// Displays: modes, virtual displays with their registration delay, mirroring.
#include "SimFixture.h"

namespace platform::sim::testing {

class SimDisplaysTest : public SimFixture {
 protected:
  int notices = 0;
  void SetUp() override { p.displays->observeScreenParameters([this] { ++notices; }); }

  std::shared_ptr<VirtualDisplay> makeVirtual(uint32_t w, uint32_t h, double rate, uint32_t serial = 1000) {
    VirtualDisplayDescriptor d{"Vorn", w, h, {w / 15.0, h / 15.0}, 0xF0F0, 0x0F0F, serial};
    auto vd = p.displays->createVirtualDisplay(d);
    if (!vd) return nullptr;
    auto even = [](uint32_t v) { return v / 2 * 2; };
    VirtualDisplaySettings s{true, {{even(w / 3), even(h / 3), rate}, {even(w * 2 / 3), even(h * 2 / 3), rate}, {w, h, rate}}};
    if (!vd->applySettings(s)) return nullptr;
    return vd;
  }
};

TEST_F(SimDisplaysTest, TheBuiltInDisplayHasItsModesAndNativeFlag) {
  auto modes = p.displays->copyAllDisplayModes(1, true);
  ASSERT_EQ(modes.size(), 5u);
  auto native = std::count_if(modes.begin(), modes.end(), [](auto& m) { return m.isNative(); });
  EXPECT_EQ(native, 1);
  auto current = p.displays->copyDisplayMode(1);
  ASSERT_TRUE(current);
  EXPECT_EQ(current->width, 1512);
  EXPECT_EQ(current->pixelWidth, 3024);
  EXPECT_TRUE(current->isHiDPI());
  EXPECT_EQ(p.displays->vendorNumber(1), 1552u);
  // Without the menu bar (25 points) and the Dock (70 points at the bottom).
  EXPECT_EQ(p.displays->visibleArea(1), (Rect{0, 25, 1512, 887}));
  EXPECT_EQ(p.displays->visibleArea(42), (Rect{}));
}

TEST_F(SimDisplaysTest, AVirtualDisplayAppearsWithItsModesAfterItsRegistrationDelay) {
  auto vd = makeVirtual(4608, 6144, 60);
  ASSERT_TRUE(vd);
  DisplayID id = vd->displayID();
  EXPECT_EQ(p.displays->bounds(id).width, 0);
  EXPECT_TRUE(p.displays->copyAllDisplayModes(id, true).empty());
  EXPECT_EQ(p.displays->onlineDisplays()->size(), 1u);

  driver.runFor(299ms);
  EXPECT_EQ(p.displays->bounds(id).width, 0);
  driver.runFor(1ms);
  EXPECT_EQ(p.displays->bounds(id), (Rect{1512, 0, 4608, 6144}));
  EXPECT_EQ(p.displays->onlineDisplays()->size(), 2u);
  EXPECT_EQ(p.displays->vendorNumber(id), 0xF0F0u);
  EXPECT_EQ(p.displays->modelNumber(id), 0x0F0Fu);
  EXPECT_EQ(p.displays->serialNumber(id), 1000u);
  EXPECT_EQ(notices, 1);

  // The HiDPI mode: pixel width above point width, 2304 points for 4608 pixels.
  auto modes = p.displays->copyAllDisplayModes(id, true);
  ASSERT_EQ(modes.size(), 6u);
  auto it = std::find_if(modes.begin(), modes.end(), [](auto& m) { return m.pixelWidth == 4608 && m.isHiDPI(); });
  ASSERT_NE(it, modes.end());
  EXPECT_EQ(it->width, 2304);
  EXPECT_EQ(modes[0].width, 1536);  // a third, rounded down to even
  EXPECT_EQ(p.displays->setDisplayMode(id, *it), CGError::success);
  EXPECT_EQ(p.displays->bounds(id).width, 4608);  // the switch takes a moment
  driver.runUntilIdle();
  EXPECT_EQ(p.displays->bounds(id).width, 2304);
  EXPECT_EQ(p.displays->copyDisplayMode(id)->refreshRate, 60);
  EXPECT_EQ(notices, 2);

  vd->destroy();
  driver.runUntilIdle();
  EXPECT_EQ(p.displays->bounds(id).width, 0);
  EXPECT_EQ(p.displays->onlineDisplays()->size(), 1u);
  EXPECT_EQ(notices, 3);
}

TEST_F(SimDisplaysTest, RefusedSizesAndRatesAndTheMissingFacility) {
  mac->setVirtualDisplayLimits(4608, 4608, 60);
  EXPECT_FALSE(makeVirtual(4608, 6144, 60));  // too tall
  EXPECT_TRUE(makeVirtual(4608, 4608, 60));
  EXPECT_FALSE(makeVirtual(4608, 4608, 120));  // rate refused by the settings
  mac->inject("displays.createVirtual", {-1, "", 1, std::nullopt});
  EXPECT_FALSE(makeVirtual(1000, 1000, 60));
  EXPECT_TRUE(makeVirtual(1000, 1000, 60));  // the fault was for one call
}

TEST_F(SimDisplaysTest, MirroringMakesTheVirtualDisplayMainAndRevertsWhenTheHostEnds) {
  auto vd = makeVirtual(1180, 820, 60, 4000);
  driver.runUntilIdle();
  DisplayID id = vd->displayID();
  auto config = p.displays->beginConfiguration();
  ASSERT_TRUE(config);
  ASSERT_EQ(p.displays->configureMirror(*config, 1, id), CGError::success);
  ASSERT_EQ(p.displays->completeConfiguration(*config, ConfigureOption::forAppOnly), CGError::success);
  EXPECT_EQ(p.displays->mainDisplay(), 1u);
  driver.runUntilIdle();
  EXPECT_EQ(p.displays->mainDisplay(), id);
  EXPECT_EQ(p.displays->mirrorsDisplay(1), id);
  EXPECT_EQ(p.displays->activeDisplays()->size(), 1u);

  mac->endHostProcess();
  driver.runUntilIdle();
  EXPECT_EQ(p.displays->mainDisplay(), 1u);
  EXPECT_EQ(p.displays->mirrorsDisplay(1), 0u);
  EXPECT_EQ(p.displays->onlineDisplays()->size(), 1u);
}

TEST_F(SimDisplaysTest, EndingMirroringGivesTheMainDisplayBack) {
  auto vd = makeVirtual(1180, 820, 60);
  driver.runUntilIdle();
  auto mirror = [&](DisplayID master) {
    auto c = p.displays->beginConfiguration();
    ASSERT_TRUE(c);
    ASSERT_EQ(p.displays->configureMirror(*c, 1, master), CGError::success);
    ASSERT_EQ(p.displays->completeConfiguration(*c, ConfigureOption::forAppOnly), CGError::success);
    driver.runUntilIdle();
  };
  mirror(vd->displayID());
  EXPECT_EQ(p.displays->mainDisplay(), vd->displayID());
  mirror(kCGNullDirectDisplay);
  EXPECT_EQ(p.displays->mainDisplay(), 1u);

  // A cancelled transaction changes nothing; a failing one reports its code.
  auto c = p.displays->beginConfiguration();
  ASSERT_EQ(p.displays->configureMirror(*c, 1, vd->displayID()), CGError::success);
  EXPECT_EQ(p.displays->cancelConfiguration(*c), CGError::success);
  EXPECT_EQ(p.displays->completeConfiguration(*c, ConfigureOption::forAppOnly), CGError::illegalArgument);
  mac->inject("displays.completeConfiguration", {1001, "", 1, std::nullopt});
  c = p.displays->beginConfiguration();
  ASSERT_EQ(p.displays->configureMirror(*c, 1, vd->displayID()), CGError::success);
  EXPECT_EQ(p.displays->completeConfiguration(*c, ConfigureOption::forAppOnly), CGError::illegalArgument);
  driver.runUntilIdle();
  EXPECT_EQ(p.displays->mainDisplay(), 1u);
}

TEST_F(SimDisplaysTest, MonitorsComeGoAndMoveAtRunTimeWithTheScreenNotice) {
  SimMac::Monitor monitor;
  monitor.origin = {-1920, 0};
  const DisplayID second = mac->attachMonitor(monitor);
  driver.runUntilIdle();
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(p.displays->bounds(second), (Rect{-1920, 0, 1920, 1080}));
  EXPECT_EQ(p.displays->copyAllDisplayModes(second, true).front().isNative(), true);
  EXPECT_EQ(p.displays->mainDisplay(), 1u) << "the built-in display stays main";

  // Moving leaves windows where they are unless they go along.
  mac->setWindowBounds(101, {-1800, 100, 800, 600});
  ASSERT_TRUE(mac->moveDisplay(second, {-1920, 500}));
  driver.runUntilIdle();
  EXPECT_EQ(notices, 2);
  EXPECT_EQ(p.displays->bounds(second), (Rect{-1920, 500, 1920, 1080}));
  ASSERT_TRUE(mac->moveDisplay(second, {-1920, 600}, true));
  driver.runUntilIdle();
  auto listed = p.windowServer->copyWindowInfo(kCGWindowListOptionIncludingWindow, 101);
  ASSERT_TRUE(listed && !listed->empty());
  EXPECT_EQ(listed->front().bounds(), (Rect{-1800, 100, 800, 600})) << "its centre was not on the moved display";

  // The built-in display goes: main passes to the monitor, whose windows it takes.
  ASSERT_TRUE(mac->detachDisplay(1));
  driver.runUntilIdle();
  EXPECT_EQ(notices, 4);
  EXPECT_EQ(p.displays->mainDisplay(), second);
  listed = p.windowServer->copyWindowInfo(kCGWindowListOptionIncludingWindow, 102);
  ASSERT_TRUE(listed && !listed->empty());
  EXPECT_EQ(listed->front().bounds()->origin(), (Point{-1880, 660}));
  EXPECT_FALSE(mac->detachDisplay(1));
  EXPECT_FALSE(mac->moveDisplay(1, {0, 0}));

  // The system's placeholder of a Mac without a monitor.
  const DisplayID placeholder = mac->attachPlaceholderDisplay({0, 0});
  EXPECT_EQ(p.displays->vendorNumber(placeholder), 0x56495254u);
  EXPECT_EQ(p.displays->modelNumber(placeholder), 0x44495350u);
}

TEST_F(SimDisplaysTest, AppsOpenWindowsOnAChosenDisplayAndAFirstVirtualDisplayOfAnEmptyMacIsMain) {
  auto vd = makeVirtual(4608, 6144, 60);
  ASSERT_TRUE(vd);
  driver.runUntilIdle();
  mac->openWindowsOn(401, vd->displayID());
  auto opened = mac->openWindow(401, "On the display");
  ASSERT_TRUE(opened);
  auto listed = p.windowServer->copyWindowInfo(kCGWindowListOptionIncludingWindow, *opened);
  ASSERT_TRUE(listed && !listed->empty());
  EXPECT_EQ(listed->front().bounds()->origin(), (Point{1512 + 40, 60}));
  EXPECT_FALSE(mac->openWindow(4242, "no such app"));

  ASSERT_TRUE(mac->detachDisplay(1));
  vd->destroy();
  driver.runUntilIdle();
  EXPECT_EQ(p.displays->mainDisplay(), 0u);
  auto again = makeVirtual(4608, 4608, 60, 1001);
  ASSERT_TRUE(again);
  driver.runUntilIdle();
  EXPECT_EQ(p.displays->mainDisplay(), again->displayID());
  EXPECT_EQ(p.displays->bounds(again->displayID()).origin(), (Point{0, 0}));
}

}  // namespace platform::sim::testing
