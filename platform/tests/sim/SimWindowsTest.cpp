// Scenes, window lists and z-order.
#include <fstream>

#include "SimFixture.h"

namespace platform::sim::testing {

TEST_F(SimFixture, DefaultSceneLoadsItsDisplaysAppsAndWindows) {
  auto displays = p.displays->onlineDisplays();
  ASSERT_TRUE(displays);
  ASSERT_EQ(displays->size(), 1u);
  EXPECT_EQ(p.displays->mainDisplay(), 1u);
  EXPECT_EQ(p.displays->bounds(1), (Rect{0, 0, 1512, 982}));
  EXPECT_TRUE(p.displays->isBuiltin(1));

  auto front = p.workspace->frontmostApplication();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->bundleIdentifier, "com.qorm.sim.TextPad");
  EXPECT_EQ(front->processIdentifier, 401);
  EXPECT_TRUE(front->isFinishedLaunching);

  // On screen, front to back: menu bar, Dock, then the layer-0 windows in their order.
  EXPECT_EQ(numbers(onScreen()), (std::vector<int64_t>{24, 20, 101, 102, 103}));
  // Desktop elements are listed unless excluded, behind everything (icons above the picture).
  auto all = p.windowServer->copyWindowInfo(kCGWindowListOptionOnScreenOnly, 0);
  ASSERT_TRUE(all);
  EXPECT_EQ(numbers(*all), (std::vector<int64_t>{24, 20, 101, 102, 103, 30, 21}));

  auto r = onScreen()[2];
  EXPECT_EQ(r.ownerPid(), 401);
  EXPECT_EQ(r.ownerName(), "TextPad");
  EXPECT_EQ(r.layer(), 0);
  EXPECT_EQ(r.name(), "Notes.txt");
  EXPECT_EQ(r.bounds(), (Rect{120, 70, 800, 600}));
  EXPECT_EQ(r.alpha(), 1.0);
  EXPECT_EQ(r.isOnscreen(), true);
}

TEST_F(SimFixture, DefaultSceneTextMatchesTheSceneFile) {
  auto path = std::string(VORN_SOURCE_DIR) + "/platform/scenes/default.json";
  auto other = SimMac::make(ctx);
  EXPECT_FALSE(other->loadSceneFile(path));
  std::ifstream in(path);
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(boost::json::parse(file), boost::json::parse(SimMac::defaultSceneText()));
}

TEST_F(SimFixture, MalformedScenesAreRefusedWithAReasonAndLeaveTheModel) {
  struct Case {
    const char* scene;
    const char* reasonPart;
  };
  const Case cases[] = {
      {R"([1,2])", "not a JSON object"},
      {R"({"displays":[{"id":1}]})", "has no modes"},
      {R"({"displays":[{"id":-3,"modes":[{"points":[10,10]}]}]})", "positive 'id'"},
      {R"({"displays":[{"id":1,"modes":[{"points":[10]}]}]})", "needs 2 numbers"},
      {R"({"apps":[{"name":"A","windows":[{"number":5,"bounds":[0,0,10,10]}]}]})", "does not run"},
      {R"({"apps":[{"name":"A","running":{"pid":7},"windows":[{"number":5,"bounds":[0,0,10,10]},{"number":5,"bounds":[0,0,10,10]}]}]})",
       "used twice"},
      {R"({"apps":[{"name":"A","running":{"pid":7},"windows":[{"number":5,"bounds":[0,0,10,10],"sheetOf":9}]}]})",
       "sheet of a missing window"},
      {R"({"apps":[{"name":"A","running":{"pid":7},"windows":[{"number":5,"bounds":[0,0,10,10],"color":"red"}]}]})",
       "#rrggbb"},
      {R"({"apps":[{"name":"A","policy":"sometimes"}]})", "activation policy"},
      {R"({"apps":[{"bundleId":"x"}]})", "needs a 'name'"},
  };
  for (auto& c : cases) {
    auto err = mac->loadScene(boost::json::parse(c.scene));
    ASSERT_TRUE(err) << c.scene;
    EXPECT_NE(err->find(c.reasonPart), std::string::npos) << *err;
  }
  EXPECT_EQ(numbers(onScreen()), (std::vector<int64_t>{24, 20, 101, 102, 103}));
  EXPECT_TRUE(mac->loadSceneFile("/nonexistent/scene.json"));
}

TEST_F(SimFixture, ListOptionsAnswerAsTheWindowServerDoes) {
  // Minimise the browser window through accessibility.
  ASSERT_EQ(p.accessibility->setAttributeValue(windowElement(402, 102), AX::minimized, AXValue{true}), AXError::success);
  EXPECT_EQ(numbers(onScreen()), (std::vector<int64_t>{24, 20, 101, 103}));

  auto all = p.windowServer->copyWindowInfo(kCGWindowListOptionAll, 0);
  ASSERT_TRUE(all);
  auto it = std::find_if(all->begin(), all->end(), [](auto& r) { return r.number() == 102; });
  ASSERT_NE(it, all->end());
  EXPECT_FALSE(it->isOnscreen().has_value());  // absent, not false, as the server leaves it out

  auto one = p.windowServer->copyWindowInfo(kCGWindowListOptionIncludingWindow, 103);
  ASSERT_TRUE(one);
  EXPECT_EQ(numbers(*one), (std::vector<int64_t>{103}));
  auto none = p.windowServer->copyWindowInfo(kCGWindowListOptionIncludingWindow, 9999);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  auto above = p.windowServer->copyWindowInfo(kCGWindowListOptionOnScreenOnly | kCGWindowListOptionOnScreenAboveWindow, 101);
  ASSERT_TRUE(above);
  EXPECT_EQ(numbers(*above), (std::vector<int64_t>{24, 20}));
}

TEST_F(SimFixture, AWrongTypedValueReadsAsMissing) {
  mac->overrideWindowValue(101, kCGWindowLayer, std::string("0"));
  mac->overrideWindowValue(101, kCGWindowBounds, NumberDictionary{{{"X", 1}, {"Y", 2}, {"Width", 3}}});
  mac->overrideWindowValue(102, kCGWindowNumber, 102.0);
  mac->overrideWindowValue(103, kCGWindowAlpha, PropertyValue{});  // removed
  auto list = onScreen();
  ASSERT_EQ(list.size(), 5u);
  EXPECT_FALSE(list[2].layer().has_value());
  EXPECT_TRUE(list[2].boundsDictionary().has_value());
  EXPECT_FALSE(list[2].bounds().has_value());
  EXPECT_FALSE(list[3].number().has_value());
  EXPECT_FALSE(list[4].alpha().has_value());
  EXPECT_FALSE(isPresent(list[4][kCGWindowAlpha]));
}

TEST_F(SimFixture, ClickingAWindowBringsItAndItsAppForward) {
  click({1200, 700});  // only the browser window is there
  EXPECT_EQ(numbers(onScreen()), (std::vector<int64_t>{24, 20, 102, 101, 103}));
  EXPECT_EQ(p.workspace->frontmostApplication()->processIdentifier, 402);
  auto activations = mac->journal("activate");
  ASSERT_EQ(activations.size(), 1u);
  EXPECT_EQ(activations[0].detail.at("pid").to_number<int64_t>(), 402);
}

TEST_F(SimFixture, TheSceneSaysWhetherTheOwnerIsSignedInToTheAssistant) {
  EXPECT_TRUE(mac->assistantSignedIn());  // the default scene: signed in
  load(R"({"assistantSignedIn": false})");
  EXPECT_FALSE(mac->assistantSignedIn());
  load(R"({"assistantSignedIn": true})");
  EXPECT_TRUE(mac->assistantSignedIn());
  load(R"({})");
  EXPECT_TRUE(mac->assistantSignedIn());
}

}  // namespace platform::sim::testing
