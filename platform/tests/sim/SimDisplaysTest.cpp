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

}  // namespace platform::sim::testing
