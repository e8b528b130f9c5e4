// The device's rules over the Mac's apps and its own tabs: folding an app's
// copies, bounces, per-app view settings and zoom, floating windows, full
// screen, window placement and open routes, the island and the heavy cache.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "TethraKit/Client/MacDesktopRecords.h"
#include "TethraKit/Client/WindowPlacement.h"
#include "TethraKit/Settings/AppViewSettings.h"
#include "TethraKit/Tabs/AppSummary.h"
#include "TethraKit/Tabs/BouncingApps.h"
#include "TethraKit/Tabs/ChromeGeometry.h"
#include "TethraKit/Tabs/FloatingLayout.h"
#include "TethraKit/Tabs/HeavyCache.h"
#include "TethraKit/Tabs/IslandMetrics.h"
#include "TethraKit/Tabs/WallpaperPalette.h"

using namespace tethra;
namespace json = boost::json;

namespace {

AppSummary kitApp(std::string bundle, std::string name, int64_t pid, std::vector<AppWindow> windows) {
  AppSummary a;
  a.bundleId = std::move(bundle);
  a.name = std::move(name);
  a.pid = pid;
  a.windows = std::move(windows);
  return a;
}

MirrorTab kitTab(int64_t id, int64_t window, std::optional<PromptKind> kind = std::nullopt) {
  MirrorTab t;
  t.id = id;
  t.windowId = window;
  t.app = "App";
  t.isPrompt = kind.has_value();
  t.promptKind = kind;
  return t;
}

MacMenuItem kitMenu(std::string title, std::optional<std::string> shortcut = std::nullopt,
                    std::vector<MacMenuItem> items = {}) {
  MacMenuItem m;
  m.title = std::move(title);
  m.shortcut = std::move(shortcut);
  m.hasSubmenu = !items.empty();
  m.items = std::move(items);
  return m;
}

}  // namespace

TEST(RunningApps, CopiesOfOneBundleFoldIntoTheFirstWithVisibleWindowsFirst) {
  auto folded = AppSummary::foldingCopies({
      kitApp("com.a", "A", 10, {{1, "one", false}, {2, "two", true}}),
      kitApp("com.b", "B", 20, {{5, "", false}}),
      kitApp("com.a", "A copy", 11, {{3, "three", true}, {4, "four", false}}),
  });
  ASSERT_EQ(folded.size(), 2u);
  EXPECT_EQ(folded[0].bundleId, "com.a");
  EXPECT_EQ(folded[0].name, "A");  // the first copy's name and pid
  EXPECT_EQ(folded[0].pid, 10);
  EXPECT_EQ(folded[0].windowIds(), (std::vector<int64_t>{1, 4, 2, 3}));
  EXPECT_FALSE(folded[0].windows[1].minimized);
  EXPECT_TRUE(folded[0].windows[2].minimized);
  EXPECT_EQ(folded[1].windowIds(), std::vector<int64_t>{5});
  EXPECT_TRUE(AppSummary::foldingCopies({}).empty());
}

TEST(RunningApps, TheHostsListReadsFoldedAndSkipsWhatDoesNotRead) {
  auto m = json::parse(R"({"type":"apps","items":[
      {"bundleId":"com.scene","name":"Scene","pid":7,"windows":[{"id":101,"title":"A"},{"title":"no id"}]},
      {"bundleId":"com.scene","name":"Scene","pid":"8","windows":[{"id":102,"minimized":true},{"id":103}]},
      {"name":"no bundle"},
      {"bundleId":"","name":"","windows":"none"},
      {"bundleId":"com.odd","name":"Odd","windows":[{"id":9},"stray"]}]})")
               .as_object();
  auto apps = AppSummaries::from(m).items;
  ASSERT_EQ(apps.size(), 3u);
  EXPECT_EQ(apps[0].windowIds(), (std::vector<int64_t>{101, 103, 102}));
  EXPECT_EQ(apps[0].pid, 7);
  EXPECT_EQ(apps[1].bundleId, "");
  EXPECT_TRUE(apps[1].windows.empty());
  // A window list with anything but objects in it is no list of windows.
  EXPECT_TRUE(apps[2].windows.empty());

  // Nor is an app list with anything but objects in it: no apps at all.
  auto stray = json::parse(R"({"type":"apps","items":[{"bundleId":"com.scene","name":"Scene"},5]})").as_object();
  EXPECT_TRUE(AppSummaries::from(stray).items.empty());
}

TEST(RunningApps, EachItemReadsByItsOwnRules) {
  struct Case {
    const char* items;
    std::vector<std::string> bundles;  // in the order they come out
    std::vector<int64_t> pids;
    std::vector<std::vector<int64_t>> windows;
  };
  const std::vector<Case> cases = {
      // A text or missing pid reads as 0.
      {R"([{"bundleId":"com.t","name":"T","pid":"8"},{"bundleId":"com.u","name":"U"}])", {"com.t", "com.u"}, {0, 0}, {{}, {}}},
      // A number for either text drops the item; the others keep their order.
      {R"([{"bundleId":5,"name":"N"},{"bundleId":"com.k","name":"K","pid":3},{"bundleId":"com.n","name":7}])",
       {"com.k"}, {3}, {{}}},
      // Three copies between other apps keep the first copy's place.
      {R"([{"bundleId":"com.x","name":"X","pid":1},{"bundleId":"com.c","name":"C","pid":10,"windows":[{"id":1}]},
           {"bundleId":"com.y","name":"Y","pid":2},{"bundleId":"com.c","name":"C","pid":11,"windows":[{"id":2,"minimized":true}]},
           {"bundleId":"com.c","name":"C","pid":12,"windows":[{"id":3}]}])",
       {"com.x", "com.c", "com.y"}, {1, 10, 2}, {{}, {1, 3, 2}, {}}},
      // Two empty bundle ids fold like any other pair.
      {R"([{"bundleId":"","name":"A","pid":4,"windows":[{"id":6}]},{"bundleId":"","name":"B","pid":5,"windows":[{"id":7}]}])",
       {""}, {4}, {{6, 7}}},
  };
  for (const auto& c : cases) {
    const auto apps = AppSummary::parse(json::parse(c.items).as_array());
    std::vector<std::string> bundles;
    std::vector<int64_t> pids;
    std::vector<std::vector<int64_t>> windows;
    for (const auto& a : apps) {
      bundles.push_back(a.bundleId);
      pids.push_back(a.pid);
      windows.push_back(a.windowIds());
    }
    EXPECT_EQ(bundles, c.bundles) << c.items;
    EXPECT_EQ(pids, c.pids) << c.items;
    EXPECT_EQ(windows, c.windows) << c.items;
  }
  // The second pass keeps a minimized window minimized, and the first copy's name and icon win.
  const auto folded = AppSummary::parse(json::parse(R"([
      {"bundleId":"com.a","name":"A","pid":100,"icon":"first","windows":[{"id":1},{"id":2,"minimized":true}]},
      {"bundleId":"com.a","name":"A2","pid":200,"icon":"second","windows":[{"id":3,"title":"t"}]}])")
                                              .as_array());
  ASSERT_EQ(folded.size(), 1u);
  EXPECT_EQ(folded[0].name, "A");
  EXPECT_EQ(folded[0].pid, 100);
  EXPECT_EQ(folded[0].icon, "first");
  EXPECT_EQ(folded[0].windows, (std::vector<AppWindow>{{1, "", false}, {3, "t", false}, {2, "", true}}));
}

TEST(LaunchingApps, TapsCountsAndTheHop) {
  EXPECT_FALSE(BouncingApps::answersTap(true, 0));
  EXPECT_TRUE(BouncingApps::answersTap(true, 1));
  EXPECT_TRUE(BouncingApps::answersTap(false, 0));
  struct Row {
    int64_t count;
    bool opening, bouncing, shows;
  };
  for (auto r : {Row{2, false, false, true}, Row{1, false, false, false}, Row{3, true, false, false},
                 Row{3, false, true, false}})
    EXPECT_EQ(BouncingApps::showsWindowCount(r.count, r.opening, r.bouncing), r.shows) << r.count;
  EXPECT_EQ(DockBounce::lift(0, 100), 0);
  EXPECT_EQ(DockBounce::lift(-1, 100), 0);
  EXPECT_NEAR(DockBounce::lift(0.275, 100), 26.25, 1e-9);
  EXPECT_NEAR(DockBounce::lift(0.55, 100), 0, 1e-9);
  EXPECT_NEAR(DockBounce::lift(0.55 + 0.275, 100), 26.25, 1e-9);

  const auto at = BouncingApps::Time{} + std::chrono::seconds(5);
  BouncingApps none;
  EXPECT_FALSE(none.macOpening());
  auto requested = none.requesting("com.a", "A", at, {});
  EXPECT_FALSE(requested.macOpening());
  EXPECT_TRUE(requested.starting("com.a", "A", at, {}).macOpening());
}

TEST(AppViewSettingsStore, SavesOnlyWhatDiffersAndClampsWhatItSaves) {
  auto defaults = platform::makeMemoryDefaults();
  AppViewSettings s("5F3C4A2E-0000-4000-8000-00000000AB12", *defaults);
  EXPECT_EQ(s.key(), "view.apps.5F3C4A2E-0000-4000-8000-00000000AB12");
  EXPECT_EQ(s.setting("com.a"), AppViewSetting::standard);
  EXPECT_EQ(s.setting("com.a"), AppViewSetting(2, 0));

  s.savingZoom(3, "com.a");
  s.saving(2, "com.a");  // scale 2 with zoom 3 keeps the entry
  EXPECT_EQ(s.setting("com.a"), AppViewSetting(2, 3));
  auto stored = defaults->data(s.key());
  ASSERT_TRUE(stored);  // kept as data
  EXPECT_EQ(json::parse(std::string(stored->begin(), stored->end())),
            json::parse(R"({"com.a":{"scale":2,"zoom":3}})"));
  s.savingZoom(0, "com.a");  // back to the standard: the entry goes
  auto emptied = defaults->data(s.key());
  ASSERT_TRUE(emptied);
  EXPECT_EQ(json::parse(std::string(emptied->begin(), emptied->end())), json::object{});

  struct Row {
    int64_t scale, zoom;
    AppViewSetting saved;
  };
  for (auto r : {Row{11, 1, {2, 1}}, Row{0, 1, {2, 1}}, Row{3, -20, {3, -7}}, Row{3, 12, {3, 9}}, Row{10, 9, {10, 9}}}) {
    s.saving(r.scale, "com.b");
    s.savingZoom(r.zoom, "com.b");
    EXPECT_EQ(s.setting("com.b"), r.saved) << r.scale << " " << r.zoom;
  }

  auto before = defaults->dictionary();
  s.saving(5, "pid.123");
  s.savingZoom(4, "pid.123");
  EXPECT_EQ(defaults->dictionary(), before);  // a process id is never kept
}

TEST(AppViewSettingsStore, TwoSavedMacsOfOneDisplayNameKeepTheirOwnSettings) {
  auto defaults = platform::makeMemoryDefaults();
  // Both Macs call themselves "Studio"; the record ids tell them apart.
  AppViewSettings first("11111111-1111-4111-8111-111111111111", *defaults);
  AppViewSettings second("22222222-2222-4222-8222-222222222222", *defaults);
  first.saving(4, "com.notes");
  second.saving(6, "com.notes");
  EXPECT_EQ(first.setting("com.notes").scale, 4);
  EXPECT_EQ(second.setting("com.notes").scale, 6);
}

TEST(AppViewSettingsStore, UnreadableDataReadsAsNoneAndTheNextSaveReplacesIt) {
  auto defaults = platform::makeMemoryDefaults();
  AppViewSettings s("M", *defaults);
  for (std::string bad : {"not json", "[1]", R"({"com.a":{"scale":3}})", R"({"com.a":{"scale":"3","zoom":0}})"}) {
    defaults->set(s.key(), platform::StoredValue::bytes(bad));
    EXPECT_EQ(s.setting("com.a"), AppViewSetting::standard) << bad;
  }
  defaults->set(s.key(), platform::StoredValue(std::string(R"({"com.a":{"scale":3,"zoom":0}})")));  // text, not data
  EXPECT_EQ(s.setting("com.a"), AppViewSetting::standard);
  s.saving(5, "com.c");
  auto stored = defaults->data(s.key());
  ASSERT_TRUE(stored);
  EXPECT_EQ(json::parse(std::string(stored->begin(), stored->end())), json::parse(R"({"com.c":{"scale":5,"zoom":0}})"));
}

TEST(AppViewSettingsStore, ANameKeyMovesToTheBundleIdOnce) {
  auto defaults = platform::makeMemoryDefaults();
  AppViewSettings s("M", *defaults);
  EXPECT_FALSE(s.migrateNameKey("Notes", "com.notes"));  // nothing saved
  s.saving(4, "name:Notes");
  EXPECT_FALSE(s.migrateNameKey("Notes", "name:Notes"));
  EXPECT_FALSE(s.migrateNameKey("Notes", "pid.9"));
  EXPECT_TRUE(s.migrateNameKey("Notes", "com.notes"));
  EXPECT_EQ(s.setting("com.notes").scale, 4);
  EXPECT_EQ(s.setting("name:Notes"), AppViewSetting::standard);
  EXPECT_FALSE(s.migrateNameKey("Notes", "com.notes"));

  s.saving(3, "name:Mail");
  s.saving(7, "com.mail");
  EXPECT_FALSE(s.migrateNameKey("Mail", "com.mail"));  // the bundle id has its own entry
  EXPECT_EQ(s.setting("name:Mail").scale, 3);
  EXPECT_EQ(s.setting("com.mail").scale, 7);
}

TEST(AppViewSettingsStore, AppKeysOfTabs) {
  MirrorTab desktop = kitTab(0, 0);
  desktop.bundleId = "com.x";
  EXPECT_EQ(AppViewSettings::appKey(desktop, {}, {}), "desktop");
  MirrorTab empty = kitTab(3, 30);
  empty.bundleId = "";
  EXPECT_EQ(AppViewSettings::appKey(empty, {}, {}), "");
  MirrorTab plain = kitTab(4, 40);  // app "App"
  auto named = kitApp("com.named", "App", 1, {});
  auto owner = kitApp("com.owner", "Other", 2, {{40, "", false}});
  EXPECT_EQ(AppViewSettings::appKey(plain, {named, owner}, {}), "com.owner");
}

TEST(AppZoomLadder, StepsIndexesAndCommands) {
  EXPECT_EQ(AppZoom().percent(), 100);
  auto high = AppZoom::fromSteps(12);
  EXPECT_EQ(high.index, 16);
  EXPECT_EQ(high.percent(), 500);
  EXPECT_FALSE(high.canZoomIn());
  EXPECT_EQ(high.zoomedIn().index, 16);
  auto low = AppZoom::fromSteps(-10);
  EXPECT_EQ(low.index, 0);
  EXPECT_EQ(low.percent(), 25);
  EXPECT_FALSE(low.canZoomOut());
  EXPECT_TRUE(low.reset().isDefault());
  EXPECT_EQ(AppZoom::fromSteps(3).applying(AppZoom::Command::zoomIn).steps(), 4);
  EXPECT_EQ(AppZoom::fromSteps(3).applying(AppZoom::Command::zoomOut).steps(), 2);
  EXPECT_EQ(AppZoom::fromSteps(3).applying(AppZoom::Command::reset).steps(), 0);
  EXPECT_EQ(AppZoom::key(AppZoom::Command::zoomIn), "=");
  EXPECT_EQ(AppZoom::key(AppZoom::Command::zoomOut), "-");
  EXPECT_EQ(AppZoom::key(AppZoom::Command::reset), "0");
  EXPECT_EQ(AppZoom::modifiers(AppZoom::Command::reset), "cmd");
}

TEST(AppZoomLadder, SupportWalksTheWholeMenuTree) {
  EXPECT_EQ(AppZoom::isSupported({}), std::nullopt);
  auto deep = kitMenu("View", {}, {kitMenu("A", {}, {kitMenu("B", {}, {kitMenu("C", {}, {kitMenu("Zoom In", "⌘+")})})})});
  EXPECT_EQ(AppZoom::isSupported({kitMenu("File"), deep}), true);
  for (std::string s : {"⌘=", "⇧⌘="}) EXPECT_EQ(AppZoom::isSupported({kitMenu("Bigger", s)}), true) << s;
  auto cut = kitMenu("Window");
  cut.truncated = true;
  EXPECT_EQ(AppZoom::isSupported({kitMenu("File", "⌘N"), cut}), std::nullopt);
  auto unread = kitMenu("View");
  unread.hasSubmenu = true;  // its items were not sent
  EXPECT_EQ(AppZoom::isSupported({unread}), std::nullopt);
  EXPECT_EQ(AppZoom::isSupported({kitMenu("File", "⌘N", {kitMenu("New", "⌘N")})}), false);
}

TEST(FloatingGeometry, SizesResizesAndTheButtonZone) {
  using FloatingLayout::Size;
  EXPECT_EQ(FloatingLayout::size(300, {400, 250}), (Size{300, 188}));  // 187.5 rounds up
  EXPECT_EQ(FloatingLayout::size(0, {400, 250}), std::nullopt);
  EXPECT_EQ(FloatingLayout::size(300, {0, 250}), std::nullopt);
  EXPECT_EQ(FloatingLayout::size(300, {400, -1}), std::nullopt);
  EXPECT_EQ(FloatingLayout::resized(Size{400.5, 300}, {400, 300}), std::nullopt);
  EXPECT_EQ(FloatingLayout::resized(Size{401, 300}, {400, 300}), (Size{401, 300}));
  EXPECT_EQ(FloatingLayout::resized(Size{400, 299}, {400, 300}), (Size{400, 299}));
  EXPECT_EQ(FloatingLayout::resized(Size{0, 300}, {400, 300}), std::nullopt);
  EXPECT_EQ(FloatingLayout::resized(std::nullopt, {400, 300}), std::nullopt);
  const auto shown = FloatingLayout::rect({400, 300}, {0, 0, 1000, 500});
  EXPECT_EQ(FloatingLayout::box({0, 0, 1000, 500}), (FloatingLayout::Rect{100, 50, 800, 400}));
  EXPECT_NEAR(shown.x, 233.333333, 1e-5);
  EXPECT_EQ(shown.y, 50);
  EXPECT_NEAR(shown.width, 533.333333, 1e-5);
  EXPECT_EQ(shown.height, 400);
  EXPECT_EQ(FloatingLayout::fit({0, 300}, {0, 0, 100, 50}), (FloatingLayout::Rect{50, 25, 0, 0}));
  EXPECT_EQ(FloatingLayout::scale({400, 300}, {0, 0, 200, 150}), 0.5);
  EXPECT_EQ(FloatingLayout::scale({0, 300}, {0, 0, 200, 150}), 1);
  EXPECT_EQ(FloatingLayout::cornerRadius(12, 10, 0.5), 12);
  EXPECT_EQ(FloatingLayout::cornerRadius(12, 10, 2), 20);
  EXPECT_EQ(FloatingLayout::cornerRadius(12, std::nullopt, 2), 12);
  EXPECT_EQ(FloatingLayout::cornerRadius(12, 10, 0), 12);
  EXPECT_EQ(FloatingLayout::rise(false, false), 48);
  EXPECT_EQ(FloatingLayout::rise(true, false), 0);
  EXPECT_EQ(FloatingLayout::rise(false, true), 0);
  EXPECT_EQ(FloatingLayout::boxShare, 0.8);
  EXPECT_EQ(FloatingLayout::riseDistance, 48);
  EXPECT_EQ(FloatingLayout::motionSeconds, 0.35);

  const FloatingLayout::Rect mirror{10, 20, 1000, 600};  // a 2000-pixel stream at its Mac size
  EXPECT_TRUE(TrafficLightZone::contains({80, 50}, mirror, 2000, 1200));
  EXPECT_FALSE(TrafficLightZone::contains({90, 50}, mirror, 2000, 1200));
  EXPECT_FALSE(TrafficLightZone::contains({80, 50}, mirror, 0, 1200));
  EXPECT_FALSE(TrafficLightZone::contains({80, 50}, mirror, 2000, 0));
  EXPECT_FALSE(TrafficLightZone::contains({5, 50}, mirror, 2000, 1200));  // outside the mirror
  // Shown at half size the cluster is half as large.
  EXPECT_FALSE(TrafficLightZone::contains({50, 30}, {0, 0, 500, 300}, 2000, 1200));
  EXPECT_TRUE(TrafficLightZone::contains({37, 18}, {0, 0, 500, 300}, 2000, 1200));
}

TEST(FloatingGeometry, TheGenieClockEndsOnceAndResumesEachWaiterOnce) {
  GenieClock clock(0.35);
  EXPECT_EQ(clock, clock);
  GenieClock other;
  EXPECT_FALSE(clock == other);
  int resumed = 0;
  clock.wait([&] { ++resumed; });
  clock.wait([&] { ++resumed; });
  const auto t = corvane::HostClock::time_point{} + std::chrono::seconds(1);
  clock.tick(t);  // the first tick only starts the clock
  EXPECT_EQ(clock.elapsed, 0);
  clock.tick(t + std::chrono::milliseconds(200));
  EXPECT_NEAR(clock.elapsed, 0.2, 1e-9);
  EXPECT_FALSE(clock.isDone);
  EXPECT_EQ(resumed, 0);
  clock.advance(-1);
  EXPECT_NEAR(clock.elapsed, 0.2, 1e-9);
  clock.tick(t + std::chrono::milliseconds(400));
  EXPECT_TRUE(clock.isDone);
  EXPECT_EQ(resumed, 2);
  clock.advance(1);
  EXPECT_EQ(resumed, 2);
  clock.wait([&] { ++resumed; });  // already done: at once
  EXPECT_EQ(resumed, 3);
  {
    GenieClock gone;
    gone.wait([&] { ++resumed; });
  }
  EXPECT_EQ(resumed, 4);  // a clock that goes still resumes its waiters
}

TEST(FloatingExitRules, ClosingAndReturningFollowTheLandingTabs) {
  const std::vector<MirrorTab> tabs{kitTab(0, 0), kitTab(1, 10), kitTab(2, 20, PromptKind::dialog),
                                    kitTab(3, 30, PromptKind::tool), kitTab(4, 40, PromptKind::system)};
  EXPECT_EQ(FloatingExit::closing(2, 3, tabs, 2).active, -1);  // the base is a tool prompt
  EXPECT_EQ(FloatingExit::closing(2, 1, tabs, 2).active, 1);
  EXPECT_EQ(FloatingExit::closing(2, 0, tabs, 2).active, 0);  // the desktop may take the front here
  EXPECT_EQ(FloatingExit::closing(2, 1, tabs, 4).active, 4);  // not the active one
  EXPECT_EQ(FloatingExit::closing(2, 1, tabs, 4).tabs.size(), 4u);

  EXPECT_EQ(FloatingExit::target(0, 1, 4, tabs), std::nullopt);
  EXPECT_EQ(FloatingExit::target(4, 1, 1, tabs), std::nullopt);  // a system prompt stays
  EXPECT_EQ(FloatingExit::target(2, 1, 4, tabs), 1);            // the active dialog's base tab
  EXPECT_EQ(FloatingExit::target(9, 1, 4, tabs), 1);            // the active prompt tab is gone
  EXPECT_EQ(FloatingExit::target(9, 8, 4, tabs), 4);            // ... and its base too
  EXPECT_EQ(FloatingExit::target(9, 8, std::nullopt, tabs), -1);
  EXPECT_EQ(FloatingExit::target(2, 3, 2, tabs), -1);  // neither lands
}

TEST(FullScreenChoices, TogglesAgainstTheGlobalPreference) {
  TabFullScreen f;
  EXPECT_FALSE(f.isOn(4, false));
  f = f.toggled(4, false);
  EXPECT_TRUE(f.isOn(4, false));
  EXPECT_EQ(f.choices.size(), 1u);
  auto back = f.toggled(4, false);
  EXPECT_TRUE(back.choices.empty());
  EXPECT_FALSE(back.isOn(4, false));

  // Stored while global was off, toggled after it turned on.
  auto flipped = f.toggled(4, true);
  EXPECT_EQ(flipped.choices.at(FullScreenTarget::tab(4)), false);
  EXPECT_TRUE(f.isOn(std::nullopt, true));
  EXPECT_FALSE(f.isOn(std::nullopt, false));

  TabFullScreen many;
  many = many.toggled(1, false).toggled(2, false).toggled(FullScreenTarget::native(NativeApp::terminal), false);
  auto kept = many.keeping({2});
  EXPECT_EQ(kept.choices.size(), 2u);
  EXPECT_TRUE(kept.choices.count(FullScreenTarget::tab(2)));
  EXPECT_TRUE(kept.choices.count(FullScreenTarget::native(NativeApp::terminal)));
  EXPECT_FALSE(FullScreenTarget::tab(3) == FullScreenTarget::native(NativeApp::find));
}

TEST(WindowRoutes, TheFirstRuleThatHoldsWins) {
  struct Row {
    const char* what;
    std::set<int64_t> own, mirrored;
    bool scene;
    std::set<int64_t> rodazi;
    WindowOpenRoute route;
  };
  const Row rows[] = {
      {"a tab and the assistant's", {7}, {}, false, {7}, WindowOpenRoute::activateExisting},
      {"its own scene over mirrored and the assistant's", {}, {7}, true, {7}, WindowOpenRoute::focusOwnWindow},
      {"the assistant's and mirrored", {}, {7}, false, {7}, WindowOpenRoute::spectate},
      {"mirrored elsewhere", {1}, {7}, false, {2}, WindowOpenRoute::takeOver},
      {"in none", {1}, {2}, false, {3}, WindowOpenRoute::open},
  };
  for (const auto& r : rows) EXPECT_EQ(WindowOpen::route(7, r.own, r.mirrored, r.scene, r.rodazi), r.route) << r.what;
}

TEST(WindowRoutes, ThePlacementMessageSaysWhetherWindowsGoToTheVirtualDisplay) {
  EXPECT_EQ(standardWindowPlacement, WindowPlacement::virtualDisplay);
  EXPECT_EQ(windowPlacementMessage(WindowPlacement::realScreen),
            (boost::json::object{{"type", "window_place"}, {"virtual", false}}));
  EXPECT_EQ(windowPlacementMessage(standardWindowPlacement),
            (boost::json::object{{"type", "window_place"}, {"virtual", true}}));
  for (bool virtualDisplay : {true, false}) {
    EXPECT_EQ(usesVirtualDisplay(windowPlacement(virtualDisplay)), virtualDisplay);
    EXPECT_EQ(windowPlacementMessage(windowPlacement(virtualDisplay)).at("virtual").as_bool(), virtualDisplay);
  }
  EXPECT_EQ(windowPlacementFromRaw("virtual"), std::nullopt);
  EXPECT_EQ(windowPlacementFromRaw("realScreen"), WindowPlacement::realScreen);
}

TEST(WindowRoutes, ATargetSurvivesItsStoredForm) {
  WindowTarget t{"5F3C4A2E-0000-4000-8000-00000000AB12", "com.notes", 101};
  EXPECT_EQ(json::serialize(t.toJson()),
            R"({"mac":"5F3C4A2E-0000-4000-8000-00000000AB12","bundleId":"com.notes","windowId":101})");
  EXPECT_EQ(WindowTarget::fromJson(json::parse(json::serialize(t.toJson()))), t);
  for (const char* bad : {R"({"mac":"5F3C4A2E-0000-4000-8000-00000000AB12","bundleId":"com.notes"})",
                          R"({"mac":"not a uuid","bundleId":"com.notes","windowId":1})",
                          R"({"mac":"5F3C4A2E-0000-4000-8000-00000000AB12","bundleId":"com.notes","windowId":"1"})",
                          "[]"})
    EXPECT_EQ(WindowTarget::fromJson(json::parse(bad)), std::nullopt) << bad;
}

TEST(IslandCutout, FramesAndExpandedWidths) {
  auto plain = IslandMetrics::frame(59, 393, true, "iPhone17,1");
  ASSERT_TRUE(plain);
  EXPECT_NEAR(plain->x, 133.835, 1e-9);
  EXPECT_EQ(plain->y, 11);
  EXPECT_EQ(plain->width, 125.33);
  EXPECT_EQ(plain->height, 36.67);
  auto narrow = IslandMetrics::frame(59, 393, true, "iPhone19,2");
  ASSERT_TRUE(narrow);
  EXPECT_EQ(narrow->width, 94.67);
  EXPECT_NEAR(narrow->x, 149.165, 1e-9);
  EXPECT_FALSE(IslandMetrics::frame(58.9, 393, true, "iPhone17,1"));
  EXPECT_FALSE(IslandMetrics::frame(59, 393, true, "iPhone19,4"));
  EXPECT_FALSE(IslandMetrics::frame(59, 393, false, "iPhone17,1"));
  EXPECT_FALSE(IslandMetrics::frame(59, 0, true, "iPhone17,1"));
  EXPECT_EQ(IslandMetrics::expandedWidth(20), 0);
  EXPECT_EQ(IslandMetrics::expandedWidth(430), 398);
}

TEST(HeavyCacheWrites, OverlappingSavesLeaveOneWholeFile) {
  const auto folder = std::filesystem::path(::testing::TempDir()) / "kitapps-heavy-overlap";
  std::filesystem::remove_all(folder);
  HeavyCache cache{folder.string()};
  const std::string first(3 << 20, 'a');
  const std::string second(2 << 20, 'b');
  for (int round = 0; round < 8; ++round) {
    std::thread one([&] { cache.write(first, "trash-icon"); });
    std::thread two([&] { cache.write(second, "trash-icon"); });
    one.join();
    two.join();
    auto kept = cache.read("trash-icon");
    ASSERT_TRUE(kept);
    EXPECT_TRUE(*kept == first || *kept == second) << "round " << round << ": " << kept->size() << " bytes";
  }
  // No write leaves its own file behind.
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);
  std::filesystem::remove_all(folder);
}

TEST(ChromeRules, CollapsingHoldsAndZones) {
  EXPECT_TRUE(ChromeAutoHide::collapses({.enabled = true}));
  EXPECT_FALSE(ChromeAutoHide::collapses({.enabled = true, .keyboardOnScreen = true}));
  EXPECT_FALSE(ChromeAutoHide::collapses({.enabled = true, .revealed = true}));
  EXPECT_FALSE(ChromeAutoHide::collapses({}));

  const auto t = corvane::HostClock::time_point{} + std::chrono::seconds(100);
  using std::chrono::milliseconds;
  EXPECT_EQ(ChromeAutoHide::holdRemaining(std::nullopt, t, 2.5), std::nullopt);
  EXPECT_NEAR(*ChromeAutoHide::holdRemaining(t, t + milliseconds(1000), 2.5), 1.5, 1e-9);
  EXPECT_EQ(ChromeAutoHide::holdRemaining(t, t + milliseconds(2500), 2.5), std::nullopt);
  EXPECT_EQ(ChromeAutoHide::holdRemaining(t + milliseconds(1), t, 2.5), std::nullopt);  // in the future

  EXPECT_FALSE(ChromeAutoHide::moved(FloatingLayout::Point{10, 10}, {11, 11}));
  EXPECT_TRUE(ChromeAutoHide::moved(FloatingLayout::Point{10, 10}, {11.5, 10}));
  EXPECT_FALSE(ChromeAutoHide::moved(std::nullopt, {11.5, 10}));

  const FloatingLayout::Rect mirror{0, 100, 400, 300};
  struct Row {
    double y;
    bool onChrome, leftToward;
  };
  for (auto r : {Row{99, true, true}, Row{100, false, true}, Row{144, false, true}, Row{145, false, false},
                 Row{356, false, true}, Row{401, true, true}})
    EXPECT_EQ(std::pair(ChromeAutoHide::isOnChrome({200, r.y}, mirror),
                        ChromeAutoHide::leftTowardChrome(FloatingLayout::Point{200, r.y}, mirror)),
              std::pair(r.onChrome, r.leftToward))
        << r.y;
  EXPECT_FALSE(ChromeAutoHide::leftTowardChrome(std::nullopt, mirror));
  EXPECT_FALSE(ChromeAutoHide::isOnChrome({0, 50}, {0, 100, 400, 0}));
  EXPECT_TRUE(ChromeAutoHide::isInTouchRevealZone({20, 250}, mirror));
  EXPECT_FALSE(ChromeAutoHide::isInTouchRevealZone({200, 250}, mirror));
  EXPECT_TRUE(ChromeAutoHide::isInRevealZone({400, 250}, mirror));  // the maximum edge is outside
  EXPECT_FALSE(ChromeAutoHide::isInRevealZone({0, 100}, mirror));
}

TEST(ChromeRules, CarouselResistanceAndTargets) {
  EXPECT_EQ(TabCarouselMath::resisted(100, 0, 3), 35);
  EXPECT_EQ(TabCarouselMath::resisted(100, 1, 3), 100);
  EXPECT_EQ(TabCarouselMath::resisted(-100, 2, 3), -35);
  struct Row {
    int64_t index, count;
    double drag, predicted, stride;
    int64_t target;
  };
  for (auto r : {Row{2, 5, -120, -160, 300, 3}, Row{2, 5, -90, -140, 300, 2}, Row{2, 5, 0, 200, 300, 1},
                 Row{4, 5, 0, -400, 300, 4}, Row{0, 5, 200, 0, 300, 0}, Row{2, 0, -300, -300, 300, 0},
                 Row{2, 5, -300, -300, 0, 0}, Row{2, 5, -105, 0, 300, 3}})
    EXPECT_EQ(TabCarouselMath::target(r.index, r.count, r.drag, r.predicted, r.stride), r.target)
        << r.index << " " << r.drag << " " << r.predicted;
  EXPECT_EQ(TabCarouselMath::selectedIndex({}, TabKey{}), 0u);
  EXPECT_EQ(TabCarouselMath::pageShift(30, 200, 300), 20);
  EXPECT_EQ(TabCarouselMath::pageShift(30, 200, 0), 0);
}

TEST(ChromeRules, StackDepthScalesFadesAndAnchors) {
  EXPECT_EQ(StackDepth::shrinkPerLevel, 0.30000000000000004);
  EXPECT_NE(StackDepth::shrinkPerLevel, 0.3);
  EXPECT_EQ(StackDepth::depth(3, 1), 2);
  struct Row {
    double depth, scale;
  };
  for (auto r : {Row{0, 1}, Row{1, 0.7}, Row{2, 0.5}, Row{5, 0.5}, Row{-1, 1.3}, Row{-2, 1.6}})
    EXPECT_NEAR(StackDepth::scale(r.depth), r.scale, 1e-12) << r.depth;
  EXPECT_EQ(StackDepth::opacity(0.25), 0.75);
  EXPECT_EQ(StackDepth::opacity(-2), 0);
  const FloatingLayout::Rect a{0, 0, 10, 10}, b{100, 50, 20, 40};
  EXPECT_EQ(StackDepth::lerp(a, b, 1.5), b);
  EXPECT_EQ(StackDepth::lerp(a, b, -1), a);
  EXPECT_EQ(StackDepth::lerp(a, b, 0.5), (FloatingLayout::Rect{50, 25, 15, 25}));
  EXPECT_EQ(StackDepth::anchor({0, 0, 0, 10}, b), (FloatingLayout::Point{0.5, 0.5}));
  EXPECT_EQ(StackDepth::anchor({0, 0, 200, 100}, {50, 25, 100, 50}), (FloatingLayout::Point{0.5, 0.5}));
  EXPECT_EQ(StackDepth::anchor({0, 0, 200, 100}, {0, 0, 100, 50}), (FloatingLayout::Point{0.25, 0.25}));
}

namespace {
DecodedImage kitPicture(int width, int height, std::array<uint8_t, 4> fill) {
  DecodedImage p;
  p.width = width;
  p.height = height;
  for (int i = 0; i < width * height; ++i) p.rgba.insert(p.rgba.end(), fill.begin(), fill.end());
  return p;
}
void kitPaint(DecodedImage& p, int x, int y, std::array<uint8_t, 4> c) {
  std::copy(c.begin(), c.end(), p.rgba.begin() + (std::ptrdiff_t(y) * p.width + x) * 4);
}
std::vector<SampledPixel> kitSamples(std::size_t grey, std::vector<SampledPixel> vivid) {
  std::vector<SampledPixel> out(grey, SampledPixel{0.5, 0.5, 0.5});
  out.insert(out.end(), vivid.begin(), vivid.end());
  return out;
}
}  // namespace

TEST(WallpaperColours, SamplesOfAPicture) {
  EXPECT_TRUE(ImageSampler::grid(kitPicture(4, 4, {255, 0, 0, 255}), 0, 5).empty());
  auto picture = kitPicture(6, 4, {0, 0, 0, 255});
  kitPaint(picture, 0, 0, {255, 255, 255, 255});  // the top-left source pixel
  kitPaint(picture, 5, 3, {255, 0, 0, 0});        // transparent red counts as black
  auto grid = ImageSampler::grid(picture, 3, 2);
  ASSERT_EQ(grid.size(), 6u);
  // Each sample averages 2 × 2 pixels: a quarter of white, as an 8-bit byte.
  EXPECT_EQ(grid[0], (SampledPixel{64 / 255.0, 64 / 255.0, 64 / 255.0}));
  for (std::size_t i = 1; i < 6; ++i) EXPECT_EQ(grid[i], (SampledPixel{0, 0, 0})) << i;
  // Spans that cut pixels share them by area.
  auto stripes = kitPicture(3, 1, {0, 0, 0, 255});
  kitPaint(stripes, 1, 0, {255, 255, 255, 255});
  auto halves = ImageSampler::grid(stripes, 2, 1);
  ASSERT_EQ(halves.size(), 2u);
  EXPECT_EQ(halves[0].red, 85 / 255.0);  // a third of white
  EXPECT_EQ(halves[1].red, 85 / 255.0);
}

TEST(WallpaperColours, PixelsHuesAndBrightening) {
  EXPECT_EQ((SampledPixel{0.2, 0.1, 0.1}).brightness(), 0.2);
  EXPECT_NEAR((SampledPixel{0.2, 0.1, 0.1}).saturation(), 0.5, 1e-12);
  EXPECT_EQ((SampledPixel{0, 0, 0}).saturation(), 0);
  EXPECT_NEAR((SampledPixel{0, 1, 0}).hue(), 1.0 / 3, 1e-12);
  EXPECT_NEAR((SampledPixel{0, 0, 1}).hue(), 2.0 / 3, 1e-12);
  EXPECT_NEAR((SampledPixel{1, 0, 0.1}).hue(), 1 - 0.1 / 6, 1e-12);  // below 0 wraps
  EXPECT_EQ((SampledPixel{0.3, 0.3, 0.3}).hue(), 0);
  const SampledPixel a{0.2, 0.4, 0.6}, b{1, 0, 0};
  EXPECT_EQ(a.mixed(b, 2), b);
  EXPECT_EQ(a.mixed(b, -1), a);
  EXPECT_EQ(WallpaperPalette::brightened({0, 0, 0}), (SampledPixel{0, 0, 0}));
  auto lifted = WallpaperPalette::brightened({0.2, 0.1, 0.1});
  EXPECT_NEAR(lifted.red, 0.64, 1e-12);
  EXPECT_NEAR(lifted.green, 0.28, 1e-12);
  EXPECT_NEAR(lifted.blue, 0.28, 1e-12);
}

TEST(WallpaperColours, HueBucketsAndTheFallback) {
  const SampledPixel red{0.9, 0.1, 0.1}, blue{0.1, 0.1, 0.9}, green{0.1, 0.9, 0.1};
  auto vivid = [](std::size_t n, SampledPixel c) { return std::vector<SampledPixel>(n, c); };
  // 47 of 576 vivid is under one in twelve; 48 is enough.
  auto few = vivid(23, red);
  auto more = vivid(24, blue);
  few.insert(few.end(), more.begin(), more.end());
  EXPECT_TRUE(WallpaperPalette::hues(kitSamples(576 - 47, few)).empty());
  few.push_back(blue);
  auto formed = WallpaperPalette::hues(kitSamples(576 - 48, few));
  ASSERT_EQ(formed.size(), 2u);
  // The larger bucket first; a mean of equal samples is that sample up to rounding.
  auto near = [](const SampledPixel& a, const SampledPixel& b) {
    return std::abs(a.red - b.red) < 1e-12 && std::abs(a.green - b.green) < 1e-12 && std::abs(a.blue - b.blue) < 1e-12;
  };
  EXPECT_TRUE(near(formed[0], WallpaperPalette::brightened(blue)));
  EXPECT_TRUE(near(formed[1], WallpaperPalette::brightened(red)));

  // The edges of vivid: brightness 0.18 and saturation 0.22 exactly count.
  const SampledPixel edge{0.18, 0.1404, 0.1404};
  ASSERT_EQ(edge.saturation(), 0.22);
  EXPECT_EQ(WallpaperPalette::hues({edge}).size(), 1u);
  EXPECT_TRUE(WallpaperPalette::hues({SampledPixel{0.17, 0.01, 0.01}}).empty());
  // Hue 0.999 is bucket 11, hue 0 bucket 0: two buckets of one each, in bucket order.
  const SampledPixel nearlyRed{1, 0, 0.006}, pureRed{1, 0, 0};
  ASSERT_EQ(WallpaperPalette::hues({nearlyRed, pureRed}),
            (std::vector<SampledPixel>{WallpaperPalette::brightened(pureRed), WallpaperPalette::brightened(nearlyRed)}));
  // Equal buckets keep bucket order; only three are taken.
  EXPECT_EQ(WallpaperPalette::hues({blue, green, red, SampledPixel{0.9, 0.9, 0.1}}),
            (std::vector<SampledPixel>{WallpaperPalette::brightened(red),
                                       WallpaperPalette::brightened(SampledPixel{0.9, 0.9, 0.1}),
                                       WallpaperPalette::brightened(green)}));

  const std::vector<SampledPixel> fallback(WallpaperPalette::fallback.begin(), WallpaperPalette::fallback.end());
  EXPECT_EQ(WallpaperPalette::colors(kitPicture(48, 48, {128, 128, 128, 255})), fallback);  // grey
  EXPECT_EQ(WallpaperPalette::colors(kitPicture(48, 48, {220, 30, 30, 255})), fallback);    // one colour
  auto halves = kitPicture(48, 48, {220, 30, 30, 255});
  for (int y = 0; y < 48; ++y)
    for (int x = 24; x < 48; ++x) kitPaint(halves, x, y, {30, 30, 220, 255});
  auto two = WallpaperPalette::colors(halves);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_GT(two[0].red, two[0].blue);  // equal halves: red's bucket 0 before blue's
  EXPECT_GT(two[1].blue, two[1].red);
}
