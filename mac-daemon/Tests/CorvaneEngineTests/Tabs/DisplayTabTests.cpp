#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <thread>

#include "CorvaneEngine/Tabs/TabLaunching.h"
#include "TabsLaunchKit.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
using namespace corvane::tabs_launch_kit;

namespace display_tab_test {

const char* kDisplayScene = R"({
  "displays": [{"id": 1, "name": "Main", "main": true, "origin": [0, 0],
                "modes": [{"points": [1920, 1080], "pixels": [1920, 1080], "refresh": 60, "current": true}]},
               {"id": 2, "name": "Tall", "origin": [1920, 0],
                "modes": [{"points": [1000, 2000], "pixels": [1000, 2000], "refresh": 60, "current": true}]}]
})";

class DisplayTabTest : public TabsLaunchTest {
 public:
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  std::atomic<int> capturers{0};
  std::atomic<int> attached{0};
  std::atomic<int> qualities{0};
  std::optional<platform::DisplayID> desktopDisplay;

  void build(HostTrials trials, int64_t width) {
    ASSERT_EQ(mac->loadScene(boost::json::parse(kDisplayScene)), std::nullopt);
    auto config = test::testConfig();
    config.width = width;
    tabs.reset();
    core = std::make_unique<EngineCore>(ctx, config, trials, channel);
    core->callbacks.onLog = [this](const std::string& l) { logs.push_back(l); };
    tabs = WindowTabs::make(*core, lister);
    TabOpening o;
    o.makeCapturer = [this] {
      ++capturers;
      return std::make_shared<StepLister>();
    };
    o.attachFrames = [this](const std::shared_ptr<Tab>&) { ++attached; };
    o.applyQuality = [this](Tab&) { ++qualities; };
    tabs->setOpening(std::move(o));
    TabLaunching l;
    l.displays = mac->platform().displays;
    l.desktopDisplayID = [this] { return desktopDisplay; };
    tabs->setLaunching(std::move(l));
  }
};

}  // namespace display_tab_test

using namespace display_tab_test;

TEST_F(DisplayTabTest, MadeOnceAtTheFrontWithTheMainDisplaysShape) {
  build(HostTrials{}, 1280);
  tabs->appendTab(windowTab(7, window(70, 1)));
  tabs->appendTab(windowTab(3, window(30, 1)));
  // The host's own desktop display is not used while the real screen is not mirrored.
  desktopDisplay = 2;
  EXPECT_TRUE(tabs->ensureDisplayTab());
  const auto list = tabs->tabs();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]->id, 0);
  EXPECT_FALSE(list[0]->info);
  EXPECT_TRUE(list[0]->encoder && list[0]->still && list[0]->capturer);
  const auto s = list[0]->state.get();
  EXPECT_EQ(s.fullWidth, 1280);
  EXPECT_EQ(s.nominalWidth, 1280);
  EXPECT_EQ(s.fullHeight, 720);
  EXPECT_EQ(s.scale, 2);
  EXPECT_EQ(s.capturedScale, s.requestedScale);
  EXPECT_FALSE(s.started);
  EXPECT_EQ(capturers, 1);
  EXPECT_EQ(attached, 1);
  EXPECT_EQ(qualities, 1);

  // A second call changes nothing: no second capturer or encoder.
  const auto first = list[0];
  EXPECT_FALSE(tabs->ensureDisplayTab());
  EXPECT_EQ(tabs->tabs().size(), 3u);
  EXPECT_EQ(tabs->tab(0), first);
  EXPECT_EQ(capturers, 1);
}

TEST_F(DisplayTabTest, UnderTheRealScreenTrialTheDesktopsDisplayAndWidthCount) {
  HostTrials trials;
  trials.usesRealScreen = true;
  build(trials, 1000);
  desktopDisplay = 2;
  tabs->ensureDisplayTab();
  auto s = tabs->tab(0)->state.get();
  EXPECT_EQ(s.fullWidth, 2000) << "no engine's choice: twice the configured width";
  EXPECT_EQ(s.fullHeight, 4000) << "the tall display's shape";

  // The engine's real-screen choice at the tab's scale sets the width.
  std::vector<int64_t> asked;
  TabLaunching l = tabs->launching();
  l.displayCaptureWidth = [&](int64_t scale) -> std::optional<int64_t> {
    asked.push_back(scale);
    return 1500;
  };
  tabs->setLaunching(std::move(l));
  tabs->removeTab(0);
  tabs->ensureDisplayTab();
  s = tabs->tab(0)->state.get();
  EXPECT_EQ(asked, std::vector<int64_t>{2});
  EXPECT_EQ(s.fullWidth, 1500);
  EXPECT_EQ(s.nominalWidth, 1500);
  EXPECT_EQ(s.fullHeight, 3000);

  tabs->removeTab(0);
  desktopDisplay.reset();
  tabs->ensureDisplayTab();
  EXPECT_EQ(tabs->tab(0)->state.get().fullHeight, 844) << "no desktop display: the main one";
}

TEST_F(DisplayTabTest, TwoCallsAtOnceMakeOneTab) {
  build(HostTrials{}, 1280);
  for (int round = 0; round < 50; ++round) {
    tabs->removeTab(0);
    std::atomic<int> made{0};
    std::thread a([&] { made += tabs->ensureDisplayTab(); });
    std::thread b([&] { made += tabs->ensureDisplayTab(); });
    a.join();
    b.join();
    EXPECT_EQ(made, 1);
    int zeros = 0;
    for (const auto& t : tabs->tabs()) zeros += t->id == 0;
    ASSERT_EQ(zeros, 1) << round;
  }
}
