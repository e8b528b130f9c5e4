// The owner back at the Mac, on the stand-in Mac: the pointer brought back
// where the owner sees it, and the desktop shape and the devices' windows
// given back after the owner's key presses, clicks and scrolls.
#include "CorvaneEngine/Sessions/OwnerReturn.h"

#include <gtest/gtest.h>

#include "CorvaneEngine/Sessions/OwnerInputMonitor.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "SessionFixture.h"
#include "platform/sim/SimMac.h"

namespace corvane::test {
namespace {

using platform::Point;
using platform::Rect;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(CursorReturnRules, WhereThePointerGoes) {
  const Rect virt{1512, 0, 1920, 1080};
  EXPECT_TRUE(CursorReturn::shouldReturn({1600, 10}, virt, false, false));
  EXPECT_FALSE(CursorReturn::shouldReturn({100, 10}, virt, true, false));
  EXPECT_FALSE(CursorReturn::shouldReturn({100, 10}, virt, false, true));
  EXPECT_TRUE(CursorReturn::shouldReturn({100, 10}, std::nullopt, true, true));

  const CursorReturn::Display builtIn{1, {0, 0, 1512, 982}, true};
  const CursorReturn::Display external{2, {-1920, 0, 1920, 1080}, false};
  const CursorReturn::Display virtualOne{9, virt, false};
  struct Row {
    const char* what;
    platform::DisplayID main;
    std::vector<CursorReturn::Display> displays;
    std::optional<platform::DisplayID> virtualId;
    std::optional<platform::DisplayID> chosen;
  };
  const std::vector<Row> rows{
      {"the main display", 2, {builtIn, external}, std::nullopt, 2},
      {"the virtual display is main: the built-in one", 9, {external, virtualOne, builtIn}, 9, 1},
      {"no built-in one: the first", 9, {virtualOne, external}, 9, 2},
      {"only the virtual display", 9, {virtualOne}, 9, std::nullopt},
      {"no displays", 1, {}, std::nullopt, std::nullopt},
  };
  for (const auto& r : rows) {
    auto screen = CursorReturn::ownerScreen(r.main, r.displays, r.virtualId);
    EXPECT_EQ(screen ? std::optional(screen->id) : std::nullopt, r.chosen) << r.what;
  }

  const auto edge = CursorReturn::edge({1600, 500}, {builtIn.bounds, external.bounds});
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->x, 1511);
  EXPECT_EQ(edge->y, 500);
  // Equally near to both: the earlier screen wins.
  const auto tie = CursorReturn::edge({50, 2000}, {Rect{0, 0, 100, 1000}, Rect{0, 3001, 100, 1000}});
  ASSERT_TRUE(tie);
  EXPECT_EQ(tie->y, 999);
  EXPECT_FALSE(CursorReturn::edge({0, 0}, {}));

  const auto middle = CursorReturn::target({0, 0, 1513, 981});
  EXPECT_EQ(middle.x, 757);  // 756.5, half away from zero
  EXPECT_EQ(middle.y, 491);  // 490.5
}

class OwnerReturnTest : public SessionTest {
 protected:
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  std::shared_ptr<OwnerReturn> owner;
  OwnerReturn::Hooks hooks;
  std::optional<OwnerReturn::VirtualDisplay> virt;
  bool lent = false, live = true, moves = false;
  std::optional<ViewerId> shapeRequest;
  std::vector<int64_t> tabs{0, 3, 4, 5, 7};
  std::vector<std::string> steps;
  int jobs = 0;

  void SetUp() override {
    SessionTest::SetUp();
    // A second screen of 1920 by 1080 to the right of the built-in one stands for the virtual display.
    auto scene = boost::json::parse(platform::sim::SimMac::defaultSceneText()).as_object();
    boost::json::object second{{"id", 7}, {"name", "Vorn"}, {"origin", {1512, 0}},
                               {"modes", boost::json::array{{{"points", {1920, 1080}}, {"current", true}}}}};
    scene["displays"].as_array().push_back(second);
    EXPECT_FALSE(mac->loadScene(scene));

    hooks.movesCursor = [this] { return moves; };
    hooks.virtualDisplay = [this] { return virt; };
    hooks.pointerLent = [this] { return lent; };
    hooks.injectorLive = [this] { return live; };
    hooks.endLending = [this] {
      lent = false;
      steps.push_back("lent off");
    };
    hooks.takeDesktopShapeRequest = [this] {
      ++jobs;
      return std::exchange(shapeRequest, std::nullopt);
    };
    hooks.reconcileDesktopShape = [this]() -> boost::asio::awaitable<void> {
      co_await after(milliseconds(300));
      steps.push_back("reconcile");
    };
    hooks.tabIds = [this] { return tabs; };
    hooks.agentTabIds = [] { return std::vector<int64_t>{4}; };
    hooks.agentHeldTabIds = [] { return std::vector<int64_t>{5}; };
    hooks.dropParked = [this](const std::vector<int64_t>& ids) { steps.push_back("unpark " + join(ids)); };
    hooks.noteReturned = [this](const std::vector<int64_t>& ids, HostClock::time_point) {
      steps.push_back("returned " + join(ids));
    };
    hooks.removeRestoring = [this](int64_t tab) -> boost::asio::awaitable<void> {
      co_await after(milliseconds(100));
      steps.push_back("remove " + std::to_string(tab));
    };
    hooks.restoreOrphanWindows = [this](const std::string& reason) { steps.push_back("orphans " + reason); };
    hooks.applyCapturePause = [this]() -> boost::asio::awaitable<void> {
      steps.push_back("capture pause");
      co_return;
    };
    hooks.broadcastSnapshot = [this] { steps.push_back("snapshot"); };
    core().hooks.destroyVirtualDisplayIfUnused = [this](bool now) {
      steps.push_back(std::string("destroy virtual ") + (now ? "now" : "later"));
    };
  }

  static std::string join(const std::vector<int64_t>& ids) {
    std::string out;
    for (auto id : ids) out += (out.empty() ? "" : ",") + std::to_string(id);
    return out;
  }
  void build() { owner = OwnerReturn::make(core(), mac, mac, hooks); }
  Point pointer() { return mac->mouseLocation(); }
};

TEST_F(OwnerReturnTest, PointerLeavesTheVirtualDisplayForTheNearestEdge) {
  virt = OwnerReturn::VirtualDisplay{7, {1512, 0, 1920, 1080}};
  build();
  ASSERT_EQ(owner->activeDisplays().size(), 2u);
  mac->warpMouseCursorPosition({1600, 500});
  owner->ownerMovedMouse({1600, 500});
  EXPECT_EQ(pointer().x, 1511);
  EXPECT_EQ(pointer().y, 500);
  EXPECT_TRUE(logged("dono levou o mouse ao display virtual · cursor parado na borda da tela"));
  EXPECT_EQ(steps, std::vector<std::string>{"lent off"});
}

TEST_F(OwnerReturnTest, LentPointerComesBackToTheMiddleOfTheMainScreen) {
  build();
  connect(1, "iPad da Ana");
  mac->warpMouseCursorPosition({100, 100});

  lent = true;  // lent, but no device has a tab in focus
  owner->ownerMovedMouse({100, 100});
  EXPECT_TRUE(lines.empty());

  core().withViewer(1, [](Viewer& v) { v.focusedTab = 3; });
  owner->ownerMovedMouse({100, 100});
  EXPECT_EQ(pointer().x, 756);
  EXPECT_EQ(pointer().y, 491);
  EXPECT_TRUE(logged("dono mexeu no mouse · cursor de volta ao centro da tela principal"));
  EXPECT_FALSE(lent);

  // An assistant's focused tab is not a device's window.
  lines.clear();
  lent = true;
  core().withViewer(1, [](Viewer& v) { v.focusedTab.reset(); });
  connectAgent(9);
  core().withViewer(9, [](Viewer& v) { v.focusedTab = 4; });
  owner->ownerMovedMouse({100, 100});
  EXPECT_TRUE(lines.empty());
}

TEST_F(OwnerReturnTest, WhileTheAssistantActsOnlyTheVirtualDisplayGivesThePointerBack) {
  virt = OwnerReturn::VirtualDisplay{7, {1512, 0, 1920, 1080}};
  moves = true;
  core().presence.set(OwnerPhase::agentActing);
  build();
  connect(1, "iPad da Ana");
  core().withViewer(1, [](Viewer& v) { v.focusedTab = 3; });
  lent = true;
  mac->warpMouseCursorPosition({300, 300});
  owner->ownerMovedMouse({300, 300});
  EXPECT_EQ(pointer().x, 300);
  EXPECT_TRUE(lines.empty());

  owner->ownerMovedMouse({2000, 300});
  EXPECT_EQ(pointer().x, 1511);
}

TEST_F(OwnerReturnTest, WithoutLiveInputThePointerStaysButTheLineIsWritten) {
  virt = OwnerReturn::VirtualDisplay{7, {1512, 0, 1920, 1080}};
  live = false;
  build();
  mac->warpMouseCursorPosition({1600, 500});
  owner->ownerMovedMouse({1600, 500});
  EXPECT_EQ(pointer().x, 1600);
  EXPECT_TRUE(logged("dono levou o mouse ao display virtual · cursor parado na borda da tela"));
  EXPECT_TRUE(steps.empty());
}

TEST_F(OwnerReturnTest, KeyPressesAtTheMacActOncePerThreeSeconds) {
  build();
  bool bringBack = true;
  OwnerInputMonitor::Entries entries;
  entries.ownerAtTheMac = [this](HostClock::time_point at) { owner->ownerAtTheMac(at); };
  entries.bringsWindowsBack = [&] { return bringBack; };
  auto monitor = OwnerInputMonitor::watch(mac, entries);
  auto press = [&] {
    platform::Event key;
    key.type = platform::EventType::keyDown;
    key.setIntegerField(platform::EventField::keyboardEventKeycode, 0);
    mac->ownerEvent(key);
    driver->poll();
  };
  press();
  driver->runFor(seconds(1));
  press();
  driver->runFor(seconds(2));
  EXPECT_EQ(jobs, 1);
  press();  // 3 s after the first
  driver->runFor(seconds(1));
  EXPECT_EQ(jobs, 2);

  // Mouse moves never bring windows back, and the setting can be off.
  driver->runFor(seconds(5));
  platform::Event move;
  move.type = platform::EventType::mouseMoved;
  mac->ownerEvent(move);
  bringBack = false;
  press();
  driver->runUntilIdle();
  EXPECT_EQ(jobs, 2);
}

TEST_F(OwnerReturnTest, ADeviceInUseKeepsItsWindows) {
  build();
  core().lastPersonInput.set(HostClock::now());
  driver->runFor(seconds(2));
  owner->ownerAtTheMac(HostClock::now());
  driver->runUntilIdle();
  EXPECT_EQ(jobs, 0);
  EXPECT_TRUE(steps.empty());
}

TEST_F(OwnerReturnTest, DesktopShapeAndDevicesWindowsComeBackTheAssistantsStay) {
  build();
  connect(1, "iPad da Ana");
  shapeRequest = 1;
  owner->ownerAtTheMac(HostClock::now());
  driver->runUntilIdle();
  EXPECT_TRUE(logged("dono no Mac · o desktop volta ao formato do monitor"));
  EXPECT_EQ(of(1, "desktop_shape").size(), 1u);
  EXPECT_EQ(of(1, "desktop_shape")[0].at("on"), false);
  EXPECT_TRUE(logged("dono no Mac · 2 janela(s) voltam do aparelho para a tela (as da Rodazi ficam)"));
  EXPECT_EQ(steps, (std::vector<std::string>{"reconcile", "unpark 3,7", "returned 3,7", "remove 3", "remove 7",
                                             "orphans dono no Mac", "destroy virtual now", "capture pause",
                                             "snapshot"}));

  // Once given back, the shape request is gone; with only the assistant's tabs nothing comes back.
  steps.clear();
  lines.clear();
  tabs = {0, 4, 5};
  driver->runFor(seconds(3));
  owner->ownerAtTheMac(HostClock::now());
  driver->runUntilIdle();
  EXPECT_EQ(jobs, 2);
  EXPECT_TRUE(steps.empty());
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(of(1, "desktop_shape").size(), 1u);
}


// The engine as the host builds it over the stand-in Mac: two devices hold
// window tabs, one of them has left (its tab parked), and the owner types
// at the Mac.
class OwnerBackOnTheEngine : public EngineTest {
 protected:
  static constexpr ViewerId ipad = 1;
  static constexpr ViewerId iphone = 2;
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);

  void SetUp() override {
    EngineTest::SetUp();
    build([&](Engine::Collaborators& c) { c.platform = mac->platform(); });
    for (auto [id, name] : {std::pair{ipad, "iPad"}, std::pair{iphone, "iPhone"}}) {
      channel->authenticate(id);
      channel->name(id, name);
      engine->core().withViewer(id, [&, id = id](Viewer& v) {
        v.protocolVersion = 4;
        v.deviceId = "dev-" + std::to_string(id);
      });
    }
  }
  void TearDown() override {
    engine.reset();
    driver->runFor(milliseconds(100));
  }
  WindowTabs& tabs() { return *engine->component<WindowTabs>(); }
  int64_t open(ViewerId viewer, int64_t windowId) {
    client::TabOpen m;
    m.windowId = windowId;
    m.adapt = true;
    m.areaWidth = 1024;
    m.areaHeight = 768;
    m.requestId = "r" + std::to_string(windowId);
    engine->core().handler(ClientKind::tabOpen)(viewer, ClientMessage{m});
    driver->runFor(seconds(3));
    const auto tab = tabs().tabShowing(windowId);
    if (!tab)
      for (const auto& o : channel->objectsTo(viewer)) ADD_FAILURE() << boost::json::serialize(o);
    return tab ? tab->id : -1;
  }
  Rect frameOf(int64_t window) const {
    auto records = mac->platform().windowServer->copyWindowInfo(platform::kCGWindowListOptionIncludingWindow,
                                                                platform::WindowNumber(window));
    return records && !records->empty() ? records->front().bounds().value_or(Rect{}) : Rect{};
  }
  void ownerPressesAKey() {
    platform::Event key;
    key.type = platform::EventType::keyDown;
    key.setIntegerField(platform::EventField::keyboardEventKeycode, 0);
    mac->ownerEvent(key);
    driver->runFor(seconds(3));
  }
  bool logged(const std::string& line) const {
    const auto all = logs();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  std::vector<int64_t> lastMirrored(ViewerId viewer) const {
    std::vector<int64_t> out;
    std::optional<boost::json::object> last;
    for (auto& o : channel->objectsTo(viewer))
      if (o.at("type").as_string() == "tabs") last = o;
    if (last)
      for (const auto& id : last->at("mirrored").as_array()) out.push_back(id.to_number<int64_t>());
    return out;
  }
  std::size_t snapshotsTo(ViewerId viewer) const {
    const auto types = channel->typesTo(viewer);
    return static_cast<std::size_t>(std::count(types.begin(), types.end(), "tabs"));
  }
};

TEST_F(OwnerBackOnTheEngine, AKeyAtTheMacTakesEveryDevicesWindowBackHomeAndTellsTheDevices) {
  const Rect notesHome = frameOf(101), welcomeHome = frameOf(102);
  // The iPad opens the browser's window and leaves: its tab is parked for it.
  const int64_t welcome = open(ipad, 102);
  ASSERT_GT(welcome, 0);
  engine->viewerGone(ipad);
  channel->leave(ipad);
  ASSERT_EQ(tabs().parkedDevice(welcome), std::optional<std::string>("dev-1"));
  // The iPhone holds the notes.
  const int64_t notes = open(iphone, 101);
  ASSERT_GT(notes, 0);
  ASSERT_NE(frameOf(101), notesHome) << "the tab's window was fitted to the device";
  driver->runFor(seconds(6));  // the devices are quiet

  // With the owner's setting off, typing at the Mac leaves the devices their windows.
  bool bringsBack = false;
  engine->callbacks().ownerBringsBack = [&] { return bringsBack; };
  ownerPressesAKey();
  EXPECT_TRUE(tabs().tab(notes));
  EXPECT_TRUE(tabs().tab(welcome));

  bringsBack = true;
  const auto snapshotsBefore = snapshotsTo(iphone);
  ownerPressesAKey();
  EXPECT_TRUE(logged("dono no Mac · 2 janela(s) voltam do aparelho para a tela (as da Rodazi ficam)"));
  EXPECT_FALSE(tabs().tab(notes));
  EXPECT_FALSE(tabs().tab(welcome));
  EXPECT_FALSE(tabs().parkedDevice(welcome)) << "the parked tab is forgotten, not kept for the iPad";
  EXPECT_EQ(frameOf(101), notesHome);
  EXPECT_EQ(frameOf(102), welcomeHome);
  EXPECT_GT(snapshotsTo(iphone), snapshotsBefore);
  EXPECT_TRUE(lastMirrored(iphone).empty());
}

}  // namespace
}  // namespace corvane::test
