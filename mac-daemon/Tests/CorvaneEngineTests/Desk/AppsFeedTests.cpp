// The Mac's apps, Dock order, wallpaper and appearance on devices: the whole
// engine on the stand-in Mac in virtual time, two devices and the assistant's
// own viewer on a recording channel.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "../Engine/EngineFixture.h"
#include "../Folders/FolderScratch.h"
#include "CorvaneCore/Policies/WindowFollow.h"
#include "CorvaneCore/Records/HeavyId.h"
#include "CorvaneEngine/Desk/AppsFeed.h"
#include "CorvaneEngine/Desk/WallpaperRenderer.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
namespace fs = std::filesystem;
namespace json = boost::json;

namespace apps_feed_test {

constexpr ViewerId ipad = 1, phone = 2, agent = 3;

// Apps as the feed must sort and filter them: Finder, two names apart only in
// case, an accessory app with and one without a window, an app without a
// bundle id, one installed twice and one with neither display nor bundle name.
constexpr const char* kScene = R"({
  "hostPid": 500,
  "displays": [{"id": 1, "name": "Built-in", "main": true, "origin": [0, 0],
    "modes": [{"points": [1512, 982], "pixels": [3024, 1964], "refresh": 60, "current": true}]}],
  "apps": [
    {"bundleId": "com.apple.dock", "name": "Dock", "path": "/System/Library/CoreServices/Dock.app",
     "policy": "prohibited", "running": {"pid": 301},
     "windows": [{"number": 21, "title": "Wallpaper-1", "bounds": [0, 0, 1512, 982], "layer": -2147483624,
                  "desktopElement": true, "titleBar": false, "color": "#1e3a5f"}]},
    {"bundleId": "com.apple.Music", "name": "Apple Music", "path": "/System/Applications/Music.app",
     "policy": "regular", "running": {"pid": 410},
     "windows": [{"number": 111, "title": "Mini", "bounds": [150, 150, 300, 200], "minimized": true},
                 {"number": 110, "title": "Library", "bounds": [100, 100, 600, 400]}]},
    {"bundleId": "com.apple.Notes", "name": "apple Notes", "path": "/System/Applications/Notes.app",
     "policy": "regular", "running": {"pid": 411},
     "windows": [{"number": 112, "title": "Note", "bounds": [200, 200, 500, 400]}]},
    {"bundleId": "com.apple.finder", "name": "Finder", "path": "/System/Library/CoreServices/Finder.app",
     "policy": "regular", "running": {"pid": 303}},
    {"bundleId": "com.qorm.sim.Tray", "name": "Tray", "path": "/Applications/Tray.app",
     "policy": "accessory", "running": {"pid": 412}},
    {"bundleId": "com.qorm.sim.Palette", "name": "Palette", "path": "/Applications/Palette.app",
     "policy": "accessory", "running": {"pid": 413},
     "windows": [{"number": 113, "title": "Colours", "bounds": [900, 100, 200, 300]}]},
    {"name": "Helper", "path": "/Applications/Helper.app", "policy": "regular", "running": {"pid": 812}},
    {"bundleId": "com.qorm.vorn.host", "name": "Vorn", "path": "/Applications/Vorn.app", "policy": "regular",
     "running": {"pid": 414}},
    {"bundleId": "com.qorm.sim.Mail", "name": "Mail", "path": "/Applications/Mail.app", "policy": "regular",
     "displayName": "Post", "opensWindowOnLaunch": false, "launchDelay": 0.2},
    {"bundleId": "com.qorm.sim.Mail", "name": "Mail", "path": "~/Applications/Mail.app", "policy": "regular",
     "displayName": "Home Post"},
    {"bundleId": "com.qorm.sim.Tool", "name": "Tool", "path": "~/Applications/Tool.app", "bundleName": null},
    {"bundleId": "com.qorm.sim.Writer", "name": "Writer", "path": "/Applications/Writer.app",
     "localizedDisplayName": "Escritor", "running": {"pid": 415, "frontmost": true},
     "windows": [{"number": 120, "title": "Draft", "bounds": [300, 120, 700, 500]}]}
  ]
})";

struct MemoryDockOrders final : DockOrderKeeping {
  std::vector<std::string> order;
  int saves = 0;
  std::vector<std::string> load() const override { return order; }
  void save(const std::vector<std::string>& o) override {
    order = o;
    ++saves;
  }
};

class AppsFeedTest : public test::EngineTest {
 protected:
  fs::path home;
  std::optional<std::string> oldHome;
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  std::shared_ptr<MemoryDockOrders> dock = std::make_shared<MemoryDockOrders>();
  AppsFeed* feed = nullptr;
  WindowTabs* tabs = nullptr;

  void SetUp() override {
    EngineTest::SetUp();
    home = test::scratchFolder("vorn-appsfeed");
    if (const char* h = std::getenv("HOME")) oldHome = h;
    ::setenv("HOME", home.c_str(), 1);
    // Icons stay cheap: a fixed text for every drawn icon.
    AppIconRenderer::setHeicEncoder([](const AppIconRenderer::Bitmap&) { return std::optional<std::string>("H"); });
    ASSERT_FALSE(mac->loadScene(json::parse(kScene)));
    build([&](Engine::Collaborators& c) {
      c.platform = mac->platform();
      c.desk.dockOrders = dock;
    });
    feed = engine->component<AppsFeed>();
    tabs = engine->component<WindowTabs>();
    ASSERT_TRUE(feed && tabs);
    for (ViewerId v : {ipad, phone, agent}) channel->authenticate(v);
    engine->core().withViewer(ipad, [](Viewer& v) { v.screen = Viewer::Size{2732, 2048}; });
    engine->core().withViewer(phone, [](Viewer& v) { v.screen = Viewer::Size{1179, 2556}; });
    engine->core().withViewer(agent, [](Viewer& v) { v.role = std::string(Viewer::agentRole); });
    engine->start();
    engine->viewersChanged(3);
    driver->poll();
  }
  void TearDown() override {
    engine->stop();
    driver->runFor(std::chrono::seconds(3));
    engine.reset();
    AppIconRenderer::setHeicEncoder({});
    AppIconRenderer::clear();
    if (oldHome) ::setenv("HOME", oldHome->c_str(), 1);
    fs::remove_all(home);
  }

  // The phone watches the writer's window (120) as its active tab.
  void phoneWatchesTheWritersWindow() {
    Tab::Fixed f;
    f.id = tabs->takeTabId();
    WindowInfo info;
    info.id = 120;
    info.pid = 415;
    info.app = "Writer";
    f.info = info;
    Tab::State s;
    s.started = true;
    s.isActive = true;
    tabs->appendTab(std::make_shared<Tab>(std::move(f), s));
    engine->core().withViewer(phone, [&](Viewer& v) { v.focusedTab = tabs->tabs().back()->id; });
  }
  void handle(ViewerId from, ClientMessage message) {
    engine->handle(from, message);
    driver->runFor(std::chrono::milliseconds(50));
  }
  std::vector<json::object> sent(ViewerId to, std::string_view type) const {
    std::vector<json::object> out;
    for (const auto& o : channel->objectsTo(to))
      if (o.at("type").as_string() == type) out.push_back(o);
    return out;
  }
  static std::vector<std::string> keys(const json::object& list) {
    std::vector<std::string> out;
    for (const auto& item : list.at("items").as_array()) out.emplace_back(item.at("bundleId").as_string());
    return out;
  }
  static const json::object* item(const json::object& list, std::string_view key) {
    for (const auto& i : list.at("items").as_array())
      if (i.at("bundleId").as_string() == key) return &i.as_object();
    return nullptr;
  }
  static std::vector<std::string> withIcons(const json::object& list) {
    std::vector<std::string> out;
    for (const auto& i : list.at("items").as_array())
      if (i.as_object().contains("icon")) out.emplace_back(i.at("bundleId").as_string());
    return out;
  }
  bool logged(std::string_view line) const {
    const auto all = logs();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  std::string wallpaperNow(std::optional<WallpaperQuality::ScreenSize> screen) {
    WallpaperRenderer renderer(mac->platform().screenCapture, mac->platform().displays);
    std::optional<std::string> text;
    boost::asio::co_spawn(
        ctx, [&]() -> boost::asio::awaitable<void> { text = co_await renderer.capture(screen, false); },
        boost::asio::detached);
    driver->runFor(std::chrono::milliseconds(10));
    return text.value_or("");
  }
};

TEST_F(AppsFeedTest, ListsRunningAppsInTheFeedsOrderWithTheIconsTheDeviceLacks) {
  handle(ipad, ClientMessage{client::ListApps{{"com.apple.Music"}, std::nullopt}});
  auto answers = sent(ipad, "apps");
  ASSERT_EQ(answers.size(), 1u);
  const auto& apps = answers[0];
  EXPECT_EQ(apps.at("appearance").as_string(), "light");
  // Finder first, then names ignoring case; the window-less accessory app, the
  // host's own app and prohibited agents are left out; no bundle id: "pid.N".
  EXPECT_EQ(keys(apps), (std::vector<std::string>{"com.apple.finder", "com.apple.Music", "com.apple.Notes",
                                                  "pid.812", "com.qorm.sim.Palette", "com.qorm.sim.Writer"}));
  EXPECT_EQ(withIcons(apps), (std::vector<std::string>{"com.apple.finder", "com.apple.Notes", "pid.812",
                                                       "com.qorm.sim.Palette", "com.qorm.sim.Writer"}));
  // The visible window first, the minimized one last.
  const auto* music = item(apps, "com.apple.Music");
  ASSERT_TRUE(music);
  const auto& windows = music->at("windows").as_array();
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].at("id").as_int64(), 110);
  EXPECT_EQ(windows[0].at("minimized").as_bool(), false);
  EXPECT_EQ(windows[1].at("id").as_int64(), 111);
  EXPECT_EQ(windows[1].at("minimized").as_bool(), true);

  // A device drawn in the other appearance gets every icon, and the Mac's appearance.
  mac->setDarkAppearance(true);
  handle(phone, ClientMessage{client::ListApps{{"com.apple.Music"}, std::string("light")}});
  ASSERT_EQ(sent(phone, "apps").size(), 1u);
  EXPECT_EQ(sent(phone, "apps")[0].at("appearance").as_string(), "dark");
  EXPECT_EQ(withIcons(sent(phone, "apps")[0]).size(), 6u);
  // The assistant never gets icons.
  handle(agent, ClientMessage{client::ListApps{{}, std::nullopt}});
  ASSERT_EQ(sent(agent, "apps").size(), 1u);
  EXPECT_TRUE(withIcons(sent(agent, "apps")[0]).empty());
}

// A window that vanished less than 10 s ago is left out of its app and of the window cache,
// even while the lister still lists it; one that vanished longer ago is back in both.
TEST_F(AppsFeedTest, AWindowThatVanishedLessThanTenSecondsAgoIsLeftOut) {
  const auto musicWindows = [&] {
    std::vector<int64_t> ids;
    const auto answers = sent(ipad, "apps");
    const auto* music = answers.empty() ? nullptr : item(answers.back(), "com.apple.Music");
    if (music)
      for (const auto& w : music->at("windows").as_array()) ids.push_back(w.at("id").as_int64());
    return ids;
  };
  const auto cached = [&] {
    for (const auto& w : tabs->windowCache.get())
      if (w.id == 110) return true;
    return false;
  };
  for (const auto& [ago, listed] : {std::pair{std::chrono::seconds(5), false}, std::pair{std::chrono::seconds(12), true}}) {
    const auto at = HostClock::now() - ago;
    tabs->vanishedWindows.with([&](auto& marks) { marks[110] = at; });
    handle(ipad, ClientMessage{client::ListApps{{}, std::nullopt}});
    const std::vector<int64_t> expected = listed ? std::vector<int64_t>{110, 111} : std::vector<int64_t>{111};
    EXPECT_EQ(musicWindows(), expected) << ago.count();
    EXPECT_EQ(cached(), listed) << ago.count();
  }
}

TEST_F(AppsFeedTest, ListsInstalledAppsOncePerBundleIdWithTheirNames) {
  handle(ipad, ClientMessage{client::ListInstalled{}});
  const auto answers = sent(ipad, "installed");
  ASSERT_EQ(answers.size(), 1u);
  std::vector<std::string> names;
  for (const auto& i : answers[0].at("items").as_array()) {
    names.emplace_back(i.at("name").as_string());
    EXPECT_TRUE(i.as_object().contains("icon")) << i.at("name").as_string();
  }
  // "/Applications" before the home's Applications; the localized display
  // name wins; a bundle without names is named for its folder; the host's own
  // app and the bundle without an identifier are left out.
  EXPECT_EQ(names, (std::vector<std::string>{"Apple Music", "apple Notes", "Escritor", "Palette", "Post", "Tool",
                                             "Tray"}));
}

TEST_F(AppsFeedTest, PushesOncePerChangeOfAppsOrWindowsWithIconsOnlyTheFirstTime) {
  driver->runFor(AppsFeed::watchEvery);
  ASSERT_EQ(sent(ipad, "apps").size(), 1u);
  ASSERT_EQ(sent(agent, "apps").size(), 1u);
  EXPECT_EQ(withIcons(sent(ipad, "apps")[0]).size(), 6u);
  EXPECT_TRUE(withIcons(sent(agent, "apps")[0]).empty());

  // Nothing changed, then only a title: no push.
  driver->runFor(AppsFeed::watchEvery);
  ASSERT_TRUE(mac->setWindowTitle(112, "Renamed"));
  driver->runFor(AppsFeed::watchEvery);
  EXPECT_EQ(sent(ipad, "apps").size(), 1u);

  // A new window: one push, without the icons already sent.
  ASSERT_TRUE(mac->openWindow(411, "Second"));
  driver->runFor(AppsFeed::watchEvery);
  ASSERT_EQ(sent(phone, "apps").size(), 2u);
  EXPECT_TRUE(withIcons(sent(phone, "apps")[1]).empty());
  driver->runFor(AppsFeed::watchEvery * 2);
  EXPECT_EQ(sent(phone, "apps").size(), 2u);

  // A window that vanished under 10 s ago is left out while the lister still shows it.
  tabs->vanishedWindows.with([](auto& marks) { marks[110] = HostClock::now(); });
  driver->runFor(AppsFeed::watchEvery);
  ASSERT_EQ(sent(phone, "apps").size(), 3u);
  const auto third = sent(phone, "apps")[2];
  const auto* music = item(third, "com.apple.Music");
  ASSERT_TRUE(music);
  EXPECT_EQ(music->at("windows").as_array().size(), 1u);
  const auto cache = tabs->windowCache.get();
  EXPECT_TRUE(std::none_of(cache.begin(), cache.end(), [](const WindowInfo& w) { return w.id == 110; }));
  driver->runFor(AppsFeed::vanishedWithin);
  ASSERT_EQ(sent(phone, "apps").size(), 4u);
  const auto fourth = sent(phone, "apps")[3];
  ASSERT_TRUE(item(fourth, "com.apple.Music"));
  EXPECT_EQ(item(fourth, "com.apple.Music")->at("windows").as_array().size(), 2u);

  // A quit is pushed at once, by its notice.
  ASSERT_TRUE(mac->terminate(413));
  driver->runFor(std::chrono::milliseconds(50));
  ASSERT_EQ(sent(phone, "apps").size(), 5u);
  const auto fifth = sent(phone, "apps")[4];
  EXPECT_EQ(item(fifth, "com.qorm.sim.Palette"), nullptr);

  // Once the last viewer left, the next viewer's first push carries every icon again.
  engine->viewersChanged(0);
  EXPECT_FALSE(feed->watcherRuns());
  engine->viewersChanged(3);
  driver->runFor(AppsFeed::watchEvery);
  ASSERT_EQ(sent(phone, "apps").size(), 6u);
  EXPECT_EQ(withIcons(sent(phone, "apps")[5]).size(), 5u);
}

TEST_F(AppsFeedTest, ANewDockOrderIsKeptAndReachesTheOtherDevicesOnly) {
  handle(ipad, ClientMessage{client::DockOrder{{"com.apple.Music", "com.apple.finder"}}});
  EXPECT_EQ(dock->order, (std::vector<std::string>{"com.apple.Music", "com.apple.finder"}));
  ASSERT_EQ(sent(phone, "dock_order").size(), 1u);
  EXPECT_EQ(sent(phone, "dock_order")[0].at("order").as_array().size(), 2u);
  EXPECT_TRUE(sent(ipad, "dock_order").empty());
  EXPECT_TRUE(sent(agent, "dock_order").empty());
  EXPECT_TRUE(logged("dock · ordem nova · 2 ícones"));

  // The same order again changes nothing; the assistant's is dropped.
  handle(phone, ClientMessage{client::DockOrder{{"com.apple.Music", "com.apple.finder"}}});
  handle(agent, ClientMessage{client::DockOrder{{"com.apple.Notes"}}});
  EXPECT_EQ(dock->saves, 1);
  EXPECT_EQ(sent(ipad, "dock_order").size(), 0u);

  // A newly greeted device gets the stored order; the assistant does not.
  feed->sendStoredDockOrder(agent);
  EXPECT_TRUE(sent(agent, "dock_order").empty());
  feed->sendStoredDockOrder(ipad);
  EXPECT_EQ(sent(ipad, "dock_order").size(), 1u);
}

// The icons' 0.4 s and the wallpaper's 1.2 s after an appearance notice count
// the machine's sleep: a sleep as long brings both while the host clock stands.
TEST_F(AppsFeedTest, TheAppearanceWaitsCountTheMachinesSleep) {
  driver->runFor(AppsFeed::watchEvery);
  const auto wallpapers = sent(ipad, "wallpaper").size();
  mac->setDarkAppearance(true);
  driver->poll();
  EXPECT_FALSE(logged("aparência mudou para dark · ícones redesenhados e reenviados a 2 aparelho(s)"));
  driver->sleepMachine(AppsFeed::forcedWallpaperAfter);
  driver->runFor(std::chrono::milliseconds(20));
  EXPECT_TRUE(logged("aparência mudou para dark · ícones redesenhados e reenviados a 2 aparelho(s)"));
  EXPECT_EQ(sent(ipad, "wallpaper").size(), wallpapers + 1) << "the forced push came with the sleep";
}

TEST_F(AppsFeedTest, LightToDarkSendsBothListsWithEveryIconAndTheWallpaper) {
  driver->runFor(AppsFeed::watchEvery);  // the watcher's first push sends every icon once
  const auto appsBefore = sent(agent, "apps").size();
  mac->setDarkAppearance(true);
  driver->runFor(AppsFeed::iconsAfterAppearance + std::chrono::milliseconds(50));
  for (ViewerId v : {ipad, phone}) {
    const auto types = channel->typesTo(v);
    const auto at = std::find(types.rbegin(), types.rend(), "installed");
    ASSERT_NE(at, types.rend());
    EXPECT_EQ(*std::next(at), "apps");
    const auto apps = sent(v, "apps").back();
    EXPECT_EQ(apps.at("appearance").as_string(), "dark");
    EXPECT_EQ(withIcons(apps).size(), keys(apps).size());
    const auto installed = sent(v, "installed").back();
    EXPECT_EQ(installed.at("appearance").as_string(), "dark");
    for (const auto& i : installed.at("items").as_array()) EXPECT_TRUE(i.as_object().contains("icon"));
  }
  EXPECT_EQ(sent(agent, "apps").size(), appsBefore);
  EXPECT_TRUE(sent(agent, "installed").empty());
  EXPECT_TRUE(logged("aparência mudou para dark · ícones redesenhados e reenviados a 2 aparelho(s)"));

  // The forced wallpaper push 1.2 s after the notice, none 3 s later.
  driver->runFor(AppsFeed::forcedWallpaperAfter);
  EXPECT_EQ(sent(ipad, "wallpaper").size(), 1u);
  EXPECT_EQ(sent(phone, "wallpaper").size(), 1u);
  EXPECT_TRUE(sent(agent, "wallpaper").empty());
  driver->runFor(AppsFeed::ordinaryWallpaperAfter);
  EXPECT_EQ(sent(ipad, "wallpaper").size(), 1u);

  // A notice without a real switch redraws nothing.
  const auto installedBefore = sent(ipad, "installed").size();
  mac->setDarkAppearance(true);
  driver->runFor(std::chrono::seconds(5));
  EXPECT_EQ(sent(ipad, "installed").size(), installedBefore);
}

TEST_F(AppsFeedTest, ANewWallpaperIsFoundByThePollAndSentToTheViewersWithoutIt) {
  // The first poll only sets the baseline.
  driver->runFor(AppsFeed::wallpaperPollEvery);
  EXPECT_TRUE(sent(ipad, "wallpaper").empty());
  ASSERT_TRUE(mac->setWallpaper(1, 0x884422));
  // The capture is made for the longest screen side (2732 against 2556); the phone already holds it.
  const auto picture = wallpaperNow(WallpaperQuality::ScreenSize{2732, 2048});
  ASSERT_FALSE(picture.empty());
  engine->core().withViewer(phone, [&](Viewer& v) { v.have = v.have.having(HeavyId::ofText(picture), std::nullopt); });
  driver->runFor(AppsFeed::wallpaperPollEvery);
  ASSERT_EQ(sent(ipad, "wallpaper").size(), 1u);
  EXPECT_EQ(sent(ipad, "wallpaper")[0].at("image").as_string(), picture);
  EXPECT_TRUE(sent(phone, "wallpaper").empty());
  EXPECT_TRUE(sent(agent, "wallpaper").empty());
  EXPECT_TRUE(logged("wallpaper mudou · reenviado a 1 aparelho(s) · 1 já tinha(m)"));
  EXPECT_EQ(engine->core().viewer(ipad)->have.wallpaper, HeavyId::ofText(picture));

  // A Space switch with the same wallpaper sends nothing.
  mac->switchSpace();
  driver->runFor(std::chrono::milliseconds(50));
  EXPECT_EQ(sent(ipad, "wallpaper").size(), 1u);
}

// The poll keeps the engine's own pace, whether or not viewers are connected: viewers who come back
// 30 s after the start meet its first poll 30 s later, which only sets the baseline again.
TEST_F(AppsFeedTest, ThePollRunsFromTheEnginesStartThroughViewersComingAndGoing) {
  engine->viewersChanged(0);
  driver->runFor(std::chrono::seconds(30));
  engine->viewersChanged(3);
  driver->runFor(std::chrono::seconds(30));
  EXPECT_TRUE(sent(ipad, "wallpaper").empty()) << "the first poll with viewers sets the baseline";
  ASSERT_TRUE(mac->setWallpaper(1, 0x224488));
  driver->runFor(AppsFeed::wallpaperPollEvery);
  EXPECT_EQ(sent(ipad, "wallpaper").size(), 1u) << "found by the poll 120 s after the engine started";
}

// The opening's end waits until the tap's deadline on the clock that counts the machine's sleep:
// a sleep that passes the deadline ends it at wake, while the host clock stands. The app starts
// without coming to the front, so no wait for its window ends the opening instead.
TEST_F(AppsFeedTest, TheOpeningsDeadlineCountsTheMachinesSleep) {
  phoneWatchesTheWritersWindow();
  tabs->lastInputAt.set(HostClock::now());
  platform::OpenConfiguration open;
  open.activates = false;
  mac->openApplication("/Applications/Mail.app", open, [](platform::Result<platform::RunningApplication>) {});
  driver->runFor(std::chrono::milliseconds(300));
  ASSERT_EQ(sent(phone, "app_opening").size(), 1u);
  ASSERT_FALSE(tabs->awaiting.read([](const auto& waits) { return !waits.empty(); }));
  driver->sleepMachine(WindowFollow::inputWindow - std::chrono::milliseconds(500));
  driver->poll();
  EXPECT_EQ(sent(phone, "app_opening").size(), 1u) << "the deadline has not passed";
  driver->sleepMachine(std::chrono::milliseconds(300));
  driver->poll();
  const auto notices = sent(phone, "app_opening");
  ASSERT_EQ(notices.size(), 2u) << "the end came with the sleep";
  EXPECT_EQ(notices[1].at("done").as_bool(), true);
}

TEST_F(AppsFeedTest, AnAppStartingAfterATapIsAnnouncedAndEndedAtTheDeadline) {
  phoneWatchesTheWritersWindow();
  const auto tapAt = HostClock::now();
  tabs->lastInputAt.set(tapAt);

  driver->runFor(std::chrono::seconds(2));
  platform::OpenConfiguration open;
  mac->openApplication("/Applications/Mail.app", open, [](platform::Result<platform::RunningApplication>) {});
  driver->runFor(std::chrono::milliseconds(300));
  auto notices = sent(phone, "app_opening");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].at("name").as_string(), "Mail");
  EXPECT_FALSE(notices[0].contains("done"));
  EXPECT_TRUE(sent(ipad, "app_opening").empty());
  EXPECT_TRUE(sent(agent, "app_opening").empty());

  // No window came: "done" once the tap's 6 s have passed, not before.
  driver->runFor(tapAt + WindowFollow::inputWindow - HostClock::now() - std::chrono::milliseconds(10));
  EXPECT_EQ(sent(phone, "app_opening").size(), 1u);
  driver->runFor(std::chrono::milliseconds(100));
  notices = sent(phone, "app_opening");
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[1].at("name").as_string(), "Mail");
  ASSERT_TRUE(notices[1].contains("done"));
  EXPECT_EQ(notices[1].at("done").as_bool(), true);
  EXPECT_TRUE(sent(agent, "app_opening").empty());
}

TEST(AppsFeedSignature, CountsKeysWindowIdsAndMinimizedFlagsOnly) {
  const std::vector<AppInfo> base{{"com.a", "A", 10, {{1, "one", false}, {2, "two", true}}, std::nullopt},
                                  {"com.b", "B", 11, {}, std::nullopt}};
  const auto same = AppsFeed::signature(base);
  struct Case {
    const char* what;
    std::function<void(std::vector<AppInfo>&)> change;
    bool differs;
  };
  const Case cases[] = {
      {"title", [](auto& l) { l[0].windows[0].title = "renamed"; }, false},
      {"name", [](auto& l) { l[0].name = "Other"; }, false},
      {"pid", [](auto& l) { l[1].pid = 99; }, false},
      {"icon", [](auto& l) { l[1].icon = "x"; }, false},
      {"window id", [](auto& l) { l[0].windows[1].id = 3; }, true},
      {"minimized", [](auto& l) { l[0].windows[0].minimized = true; }, true},
      {"key", [](auto& l) { l[1].bundleId = "com.c"; }, true},
      {"window moved to the next app", [](auto& l) {
         l[1].windows.push_back(l[0].windows.back());
         l[0].windows.pop_back();
       }, true},
      {"order", [](auto& l) { std::swap(l[0], l[1]); }, true},
  };
  for (const auto& c : cases) {
    auto list = base;
    c.change(list);
    EXPECT_EQ(AppsFeed::signature(list) != same, c.differs) << c.what;
  }
}

}  // namespace apps_feed_test
