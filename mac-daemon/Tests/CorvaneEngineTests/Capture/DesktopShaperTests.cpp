#include <gtest/gtest.h>

#include "CaptureTestSupport.h"
#include "CorvaneEngine/Capture/DesktopShaper.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
using namespace std::chrono_literals;
using capture_test::run;

namespace {

constexpr platform::DisplayID kMonitor = 1;

struct ShaperTest : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  std::vector<std::string> logs;
  DesktopShaper shaper{mac->platform().displays, [this](const std::string& l) { logs.push_back(l); }};

  bool apply(DesktopShape shape, double rate = 60, platform::DisplayID physical = kMonitor) {
    return run(driver, ctx, shaper.apply(shape, physical, rate));
  }
  void remove() { ASSERT_TRUE(run(driver, ctx, shaper.remove())); }
  std::vector<int64_t> serials() {
    std::vector<int64_t> out;
    for (auto& e : mac->journal("display.virtual.create")) out.push_back(e.detail.at("serial").to_number<int64_t>());
    return out;
  }
  static bool startsWith(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }
};

TEST_F(ShaperTest, CreatesMirrorsAndRemovesItsDisplay) {
  ASSERT_TRUE(apply({1170, 2532}));
  ASSERT_TRUE(shaper.isLive());
  EXPECT_EQ(shaper.liveShape(), (DesktopShape{1170, 2532}));
  const auto id = *shaper.liveDisplayID();
  EXPECT_EQ(mac->mainDisplay(), id);
  EXPECT_EQ(mac->mirrorsDisplay(kMonitor), id);
  EXPECT_EQ(mac->bounds(id).width, 585);  // the 2x mode: the shape's point width
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(startsWith(logs[0], "desktop no formato do aparelho · 585x1266 pt (HiDPI 2x) · 60 Hz (pedido 60) · monitor 1 "
                                  "espelha o display " + std::to_string(id) + " · "))
      << logs[0];
  auto created = mac->journal("display.virtual.create");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].detail.at("name").as_string(), "Vorn Desktop");
  // The display inventory tells the shaped display from the owner's monitor.
  const DisplayInventory::Screen shaped{id, mac->vendorNumber(id), mac->modelNumber(id), mac->isBuiltin(id)};
  const DisplayInventory::Screen monitor{kMonitor, mac->vendorNumber(kMonitor), mac->modelNumber(kMonitor),
                                         mac->isBuiltin(kMonitor)};
  EXPECT_TRUE(DisplayInventory::isVirtual(shaped));
  EXPECT_EQ(DisplayInventory::ownerMonitor(id, {shaped, monitor}), monitor);

  remove();
  EXPECT_FALSE(shaper.isLive());
  EXPECT_EQ(mac->mainDisplay(), kMonitor);
  EXPECT_EQ(mac->mirrorsDisplay(kMonitor), platform::kCGNullDirectDisplay);
  EXPECT_EQ(mac->journal("display.virtual.destroy").size(), 1u);
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_TRUE(startsWith(logs[1], "desktop de volta ao formato do monitor · 1512x982 pt · firmou em ")) << logs[1];

  // Nothing in force: nothing changes, nothing is logged.
  remove();
  EXPECT_EQ(logs.size(), 2u);
}

TEST_F(ShaperTest, SuccessiveShapesAlternateSerialsAndKeepTheMonitor) {
  ASSERT_TRUE(apply({1170, 2532}));
  const auto first = *shaper.liveDisplayID();
  mac->clearJournal();
  const bool ok = apply({640, 1384}, 60, /*ignored while a shape is in force*/ 99);
  // The new display takes the other serial and the recorded monitor is re-pointed at it.
  EXPECT_EQ(serials(), (std::vector<int64_t>{DesktopShaper::secondSerial}));
  auto mirrors = mac->journal("display.mirror");
  ASSERT_FALSE(mirrors.empty());
  EXPECT_EQ(mirrors[0].detail.at("display").to_number<int64_t>(), kMonitor);
  // The main display follows the monitor to its new master, so the switch settles.
  ASSERT_TRUE(ok);
  const auto second = *shaper.liveDisplayID();
  EXPECT_NE(first, second);
  EXPECT_EQ(mac->mirrorsDisplay(kMonitor), second);
  EXPECT_EQ(mac->journal("display.virtual.destroy").size(), 1u);
  ASSERT_TRUE(apply({1170, 2532}));
  EXPECT_EQ(serials(), (std::vector<int64_t>{DesktopShaper::secondSerial, DesktopShaper::firstSerial}));
}

TEST_F(ShaperTest, RetriesAt60HzOnlyWhenAnotherRateWasAsked) {
  mac->setVirtualDisplayLimits(8192, 8192, 60);
  ASSERT_TRUE(apply({1170, 2532}, 90));
  EXPECT_NE(logs.back().find("60 Hz (pedido 90)"), std::string::npos) << logs.back();
  remove();

  mac->inject("displays.createVirtual", {.code = -1, .description = "refused", .count = -1});
  logs.clear();
  const size_t refusedBefore = mac->journal("display.virtual.refused").size();
  EXPECT_FALSE(apply({1170, 2532}, 60));
  EXPECT_EQ(mac->journal("display.virtual.refused").size(), refusedBefore + 1);  // no second attempt
  EXPECT_EQ(logs, (std::vector<std::string>{"desktop no formato do aparelho · não consegui criar o display 1170x2532"}));
  EXPECT_FALSE(shaper.isLive());
}

TEST_F(ShaperTest, AMirrorThatNeverTakesLeavesTheDesktopAsItWas) {
  ASSERT_TRUE(apply({1170, 2532}));
  const auto first = *shaper.liveDisplayID();
  mac->inject("displays.completeConfiguration", {.code = 1000, .description = "", .count = 1});
  logs.clear();
  EXPECT_FALSE(apply({640, 1384}));
  EXPECT_EQ(shaper.liveShape(), (DesktopShape{1170, 2532}));
  EXPECT_EQ(shaper.liveDisplayID(), first);
  ASSERT_FALSE(logs.empty());
  EXPECT_TRUE(startsWith(logs[0], "desktop no formato do aparelho · o corvane de 1 em ")) << logs[0];
  EXPECT_EQ(mac->mirrorsDisplay(kMonitor), first);  // pointed back at the display in force
  EXPECT_EQ(mac->mainDisplay(), first);
}

}  // namespace

namespace {

TEST_F(ShaperTest, ARefused2xModeStillShapesAt1x) {
  mac->inject("displays.setMode", {.code = 1000, .description = "", .count = -1});
  ASSERT_TRUE(apply({1170, 2532}));
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].find("(HiDPI 1x)"), std::string::npos) << logs[0];
  EXPECT_EQ(mac->mainDisplay(), *shaper.liveDisplayID());
}

TEST_F(ShaperTest, ADisplayWithout2xModesShapesAt1xAfterItsWaitForThe2xWidth) {
  mac->setVirtualDisplaysHiDPI(false);
  const auto began = HostClock::now();
  ASSERT_TRUE(apply({1170, 2532}));
  // Registration (300 ms), the 25 looks for a 2x mode (2.4 s), then the whole 3 s wait for a 2x
  // width that never comes, and the main display's switch: the shape is still made, at 1x.
  EXPECT_GE(HostClock::now() - began, std::chrono::milliseconds(300) + std::chrono::milliseconds(2400) +
                                          DesktopShaper::modeWait);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(startsWith(logs[0], "desktop no formato do aparelho · 1170x2532 pt (HiDPI 1x) · ")) << logs[0];
}

}  // namespace

namespace {

// A display the system never registers is given up after 3 s and destroyed.
TEST_F(ShaperTest, ADisplayThatNeverRegistersIsDestroyed) {
  mac->inject("displays.register", {.code = 1, .description = "", .count = 1});
  const auto began = HostClock::now();
  EXPECT_FALSE(apply({1170, 2532}));
  EXPECT_GE(HostClock::now() - began, DesktopShaper::registrationWait);
  EXPECT_FALSE(shaper.isLive());
  EXPECT_EQ(mac->journal("display.virtual.destroy").size(), 1u);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(startsWith(logs[0], "desktop no formato do aparelho · o display ")) << logs[0];
  EXPECT_EQ(logs[0].substr(logs[0].size() - std::string(" não registrou").size()), " não registrou") << logs[0];
  EXPECT_EQ(mac->mainDisplay(), kMonitor);
}

// A first shape whose display never becomes main: after 6 s the monitor mirrors nothing again.
TEST_F(ShaperTest, AFirstShapeThatNeverBecomesMainLeavesTheMonitorMirroringNothing) {
  mac->inject("displays.mainSwitch", {.code = 1, .description = "", .count = -1});
  const auto began = HostClock::now();
  EXPECT_FALSE(apply({1170, 2532}));
  EXPECT_GE(HostClock::now() - began, DesktopShaper::mainWait);
  EXPECT_EQ(shaper.liveShape(), std::nullopt);
  EXPECT_EQ(mac->mirrorsDisplay(kMonitor), platform::kCGNullDirectDisplay);
  EXPECT_EQ(mac->journal("display.virtual.destroy").size(), 1u);
  ASSERT_FALSE(logs.empty());
  EXPECT_TRUE(startsWith(logs[0], "desktop no formato do aparelho · o corvane de 1 em ")) << logs[0];
}

}  // namespace
