// The engine's joins around a relayed context menu: when the tabs stop
// following an app (its wait for a window ran out, or nothing is followed any
// more) or the app quits, the app's menu record is dropped and its device hears
// that the menu is gone, without the menu being closed on the Mac; and the
// capture refresh a menu asks for waits its turn on the engine's serial chain.
#include <boost/json/parse.hpp>

#include <atomic>

#include "../Capture/NoStreamCapturer.h"
#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Bridge/NativeContextMenus.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "EngineFixture.h"
#include "platform/sim/SimMac.h"

namespace corvane::test {

namespace {

using namespace std::chrono_literals;
namespace AX = platform::AX;

constexpr platform::Pid cmApp = 700;
constexpr ViewerId cmViewer = 7;
constexpr platform::Point cmTextPoint{300, 250};

constexpr const char* cmScene = R"({
  "hostPid": 500,
  "displays": [{"id": 1, "name": "Monitor", "main": true, "origin": [0, 0],
                "modes": [{"points": [1600, 1000], "pixels": [1600, 1000], "refresh": 60, "current": true}]}],
  "apps": [{
    "bundleId": "com.test.Editor", "name": "Editor", "policy": "regular",
    "running": {"pid": 700, "frontmost": true},
    "windows": [{"number": 1, "title": "Doc", "bounds": [100, 100, 800, 600], "key": true, "elements": [
      {"role": "AXTextArea", "frame": [10, 40, 500, 200], "value": "hello",
       "contextMenu": {"kind": "native", "items": [{"title": "Cut", "action": "cut"}, {"title": "Copy", "action": "copy"}]}}
    ]}]
  }]
})";

class EngineContextMenuJoins : public EngineTest {
 public:
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  std::shared_ptr<platform::AXObserver> observer;
  NativeContextMenus* menus = nullptr;
  WindowTabs* tabs = nullptr;

  // A fresh Mac, channel and engine.
  void start() {
    mac = platform::sim::SimMac::make(ctx);
    channel = std::make_shared<RecordingChannel>();
    auto err = mac->loadScene(boost::json::parse(cmScene));
    ASSERT_FALSE(err) << *err;
    build([&](Engine::Collaborators& c) { c.platform = mac->platform(); });
    channel->authenticate(cmViewer);
    menus = engine->component<NativeContextMenus>();
    tabs = engine->component<WindowTabs>();
    ASSERT_TRUE(menus && tabs);
    // The menu reaches the relay as the window events would hand it over,
    // with the device's touch already resolved.
    auto made = mac->createObserver(cmApp, [this](const platform::AXElement& e, const std::string& name) {
      if (name != AX::menuOpenedNotification) return;
      menus->opened(OpenedMenu{cmApp, e}, HostClock::now(),
                    [](int64_t, HostClock::time_point, const ContextMenuPlacement&) {
                      NativeContextMenus::Target t;
                      t.viewer = cmViewer;
                      t.device = "iPhone";
                      t.app = "Editor";
                      t.tab = 3;
                      t.point = cmTextPoint;
                      t.gesture = ContextMenuGesture::secondaryClick();
                      return std::optional<NativeContextMenus::Target>(t);
                    });
    });
    ASSERT_TRUE(made.ok());
    observer = made.value;
    ASSERT_EQ(observer->addNotification(mac->applicationElement(cmApp), AX::menuOpenedNotification),
              platform::AXError::success);
  }

  int64_t openLevels() const {
    return int64_t(mac->journal("menu.open").size()) - int64_t(mac->journal("menu.close").size());
  }

  // Opens the text area's menu with a secondary click and lets the relay offer it.
  int64_t offer() {
    auto down = mac->createMouseEvent(platform::EventType::rightMouseDown, cmTextPoint, platform::MouseButton::right);
    auto up = mac->createMouseEvent(platform::EventType::rightMouseUp, cmTextPoint, platform::MouseButton::right);
    EXPECT_TRUE(down && up);
    mac->post(platform::TapLocation::hid, *down);
    mac->post(platform::TapLocation::hid, *up);
    driver->runFor(400ms);
    const auto sent = channel->objectsTo(cmViewer);
    EXPECT_FALSE(sent.empty());
    if (sent.empty() || sent.back().at("type").as_string() != "context_menu") return -1;
    return sent.back().at("id").as_int64();
  }

  std::vector<boost::json::object> gone() const {
    std::vector<boost::json::object> out;
    for (const auto& o : channel->objectsTo(cmViewer))
      if (o.at("type").as_string() == "context_menu_gone") out.push_back(o);
    return out;
  }
};

TEST_F(EngineContextMenuJoins, AnAppNoLongerFollowedEndsItsMenuAndTellsTheDevice) {
  struct Case {
    const char* name;
    std::function<void(EngineContextMenuJoins&)> stop;
    HostClock::duration before;  // how long the menu is still with the device
    bool leftOpen;               // the relay leaves the Mac's menu alone (the quit app's went with it)
  } cases[] = {
      {"the wait for a window ran out",
       [](EngineContextMenuJoins& t) { t.tabs->awaitWindow(cmApp, HostClock::now() + 2s); }, 1900ms, true},
      {"nothing is followed any more", [](EngineContextMenuJoins& t) { t.tabs->stopFollowing(cmApp); }, 0ms, true},
      {"the app quit", [](EngineContextMenuJoins& t) { ASSERT_TRUE(t.mac->terminate(cmApp)); }, 0ms, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    const int64_t id = offer();
    ASSERT_GT(id, 0);
    ASSERT_TRUE(menus->shown(cmApp));
    EXPECT_FALSE(menus->excludedWindowIds(cmApp).empty());

    c.stop(*this);
    if (c.before > 0s) {
      driver->runFor(c.before);
      EXPECT_TRUE(menus->shown(cmApp));
      EXPECT_TRUE(gone().empty());
    }

    // Well before the relay's own 60-s expiry.
    driver->runFor(300ms);
    EXPECT_FALSE(menus->shown(cmApp));
    EXPECT_TRUE(menus->excludedWindowIds(cmApp).empty());
    const auto told = gone();
    EXPECT_EQ(told.size(), 1u);
    if (!told.empty()) EXPECT_EQ(told[0].at("id").as_int64(), id);
    if (c.leftOpen) EXPECT_EQ(openLevels(), 1) << "neither closed on the Mac nor expired";

    // Nothing more comes later for that menu.
    driver->runFor(70s);
    EXPECT_EQ(gone().size(), 1u);
  }
}

TEST_F(EngineContextMenuJoins, AMenuEndedAsTheEngineGoesStillReachesItsDevice) {
  start();
  const int64_t id = offer();
  ASSERT_GT(id, 0);
  auto keep = menus->shared_from_this();
  engine.reset();
  keep->endWithoutNotice(cmApp);
  driver->runFor(300ms);
  const auto told = gone();
  ASSERT_EQ(told.size(), 1u) << "the send holds the viewer server, not the engine";
  EXPECT_EQ(told[0].at("id").as_int64(), id);
}

// A capturer that counts the refreshes of its composite.
class RefreshCounter final : public NoStreamCapturer {
 public:
  std::atomic<int> refreshes{0};
  Task<Done> refreshComposite(std::vector<int64_t>) override {
    ++refreshes;
    co_return std::nullopt;
  }
};

// The menu's windows leave the app's pictures: the tab of that app refreshes
// its composite, but only as a job of the serial chain, after the job that
// runs there now, never beside it.
TEST_F(EngineContextMenuJoins, TheCaptureRefreshAMenuAsksForWaitsForTheSerialChain) {
  start();
  auto counter = std::make_shared<RefreshCounter>();
  Tab::Fixed f;
  f.id = tabs->takeTabId();
  f.info = WindowInfo{.id = 1, .app = "Editor", .pid = cmApp};
  f.capturer = counter;
  tabs->appendTab(std::make_shared<Tab>(std::move(f)));

  auto released = std::make_shared<std::atomic<bool>>(false);
  engine->core().serial.enqueue([released]() -> boost::asio::awaitable<void> {
    while (!released->load()) co_await after(10ms);
  });
  const int64_t id = offer();
  ASSERT_GT(id, 0);
  ASSERT_FALSE(menus->excludedWindowIds(cmApp).empty());
  driver->runFor(500ms);
  EXPECT_EQ(counter->refreshes.load(), 0) << "the job on the chain still runs";

  released->store(true);
  driver->runFor(100ms);
  EXPECT_GE(counter->refreshes.load(), 1);
}

}  // namespace

}  // namespace corvane::test
