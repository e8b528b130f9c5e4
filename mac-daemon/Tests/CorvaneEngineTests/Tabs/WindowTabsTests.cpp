#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../Engine/EngineFixture.h"
#include "CorvaneCore/Policies/ViewportGeometry.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Windows/WindowAdapter.h"
#include "../Capture/NoStreamCapturer.h"

using namespace corvane;
using corvane::test::RecordingChannel;

namespace window_tabs_test {

// A window lister that answers from a list the test sets, or fails.
class ScriptedLister final : public test::NoStreamCapturer {
 public:
  std::vector<WindowInfo> windows;
  bool fails = false;
  int listings = 0;

  Task<CaptureResult<std::vector<WindowInfo>>> listWindows() override {
    ++listings;
    if (fails) co_return CaptureError::noDisplay;
    co_return windows;
  }
};

WindowInfo listedWindow(int64_t id, std::string app) {
  WindowInfo w;
  w.id = id;
  w.app = std::move(app);
  w.title = "w" + std::to_string(id);
  w.width = 800;
  w.height = 500;
  w.pid = 600 + id;
  return w;
}

struct TabSpec {
  int64_t id = 1;
  std::optional<int64_t> windowId{};  // none: the desktop tab
  bool started = true;
  bool active = false;
  std::shared_ptr<WindowAdapter> adapter{};
  std::optional<ParkingSpot> parking{};
  int64_t slot = 0;
};

std::shared_ptr<Tab> makeTab(const TabSpec& spec) {
  Tab::Fixed f;
  f.id = spec.id;
  if (spec.windowId) f.info = listedWindow(*spec.windowId, "App" + std::to_string(*spec.windowId));
  f.adapter = spec.adapter;
  f.parking = spec.parking;
  f.slot = spec.slot;
  Tab::State s;
  s.started = spec.started;
  s.isActive = spec.active;
  s.fullWidth = s.nominalWidth = 800;
  s.fullHeight = 500;
  return std::make_shared<Tab>(std::move(f), s);
}

class WindowTabsTest : public ::testing::Test {
 protected:
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>();
  std::unique_ptr<EngineCore> core =
      std::make_unique<EngineCore>(ctx, corvane::test::testConfig(), HostTrials{}, channel);
  std::shared_ptr<ScriptedLister> lister = std::make_shared<ScriptedLister>();
  std::vector<std::string> logs;
  std::set<int64_t> agentHeld;
  std::optional<int64_t> nativeBase;
  std::optional<platform::Rect> virtualBounds;
  std::vector<std::pair<ViewerId, int64_t>> activations;
  std::vector<WindowTabs::ViewportReport> viewports;
  std::shared_ptr<WindowTabs> tabs;

  void SetUp() override {
    core->callbacks.onLog = [this](const std::string& l) { logs.push_back(l); };
    WindowTabs::Hooks hooks;
    hooks.agentHeldTabIds = [this] { return agentHeld; };
    hooks.nativeBase = [this] { return nativeBase; };
    hooks.virtualBounds = [this] { return virtualBounds; };
    hooks.scaleShape = [](const Tab&, ViewerId) { return std::optional<double>(0.625); };
    hooks.tabActivate = [this](ViewerId v, int64_t id) { activations.emplace_back(v, id); };
    hooks.viewport = [this](WindowTabs::ViewportReport r) -> boost::asio::awaitable<void> {
      viewports.push_back(r);
      co_return;
    };
    tabs = WindowTabs::make(*core, lister, std::move(hooks));
  }

  void add(const TabSpec& spec) { tabs->appendTab(makeTab(spec)); }
  void hold(int64_t tab, ViewerId viewer) {
    tabs->ownership.with([&](TabOwnership<ViewerId>& o) { o.claim(tab, viewer); });
  }
  void viewer(ViewerId id, int64_t protocol = 4, std::optional<int64_t> focused = std::nullopt) {
    core->withViewer(id, [&](Viewer& v) {
      v.protocolVersion = protocol;
      v.focusedTab = focused;
    });
  }
  static std::vector<int64_t> ids(const std::vector<TabInfo>& items) {
    std::vector<int64_t> out;
    for (const auto& t : items) out.push_back(t.id);
    return out;
  }
};

}  // namespace window_tabs_test

using namespace window_tabs_test;

TEST_F(WindowTabsTest, TakeTabIdSkipsTakenHeaderBytesAndNeverAnswersZero) {
  struct Case {
    std::vector<int64_t> open;
    int64_t nextId;
    int64_t picked;
    bool warns;
  };
  std::vector<int64_t> allBytes;
  for (int64_t i = 1; i < 256; ++i) allBytes.push_back(i);  // with 0, every byte is taken
  const std::vector<Case> cases = {
      {{1, 257}, 1, 2, false},
      {{}, 0, 1, false},      // 0 is the desktop tab's, even before it exists
      {{}, 256, 257, false},  // 256 shares its byte with 0
      {allBytes, 300, 300, true},
  };
  for (const auto& c : cases) {
    tabs->tabsState.set({});
    for (int64_t id : c.open) add({id, id + 1000});
    tabs->tabsState.with([&](WindowTabs::TabsState& s) { s.nextId = c.nextId; });
    logs.clear();
    EXPECT_EQ(tabs->takeTabId(), c.picked) << "from " << c.nextId;
    EXPECT_EQ(tabs->tabsState.get().nextId, c.picked + 1);
    EXPECT_EQ(logs.size(), c.warns ? 1u : 0u);
    if (c.warns && !logs.empty()) EXPECT_NE(logs[0].find("todos os 256 tomados"), std::string::npos) << logs[0];
  }
}

TEST_F(WindowTabsTest, ListedActiveAndRemoved) {
  add({0, std::nullopt, /*started*/ false, /*active*/ true});
  add({1, 11});
  add({2, 12, true, true});
  add({3, 13, true, true});
  EXPECT_EQ(ids(tabs->tabsSnapshot().items), (std::vector<int64_t>{1, 2, 3})) << "the desktop only once started";
  EXPECT_EQ(tabs->tabsSnapshot().active, 2) << "the first listed active tab";
  ASSERT_TRUE(tabs->activeTab());
  EXPECT_EQ(tabs->activeTab()->id, 0) << "the active tab is the first active in the whole list";

  tabs->tab(0)->state.with([](Tab::State& s) { s.started = true; });
  EXPECT_EQ(tabs->tabsSnapshot().active, 0);
  EXPECT_EQ(tabs->tabsSnapshot().items.front().app, "Zuro");

  tabs->removeTab(2);
  EXPECT_EQ(ids(tabs->tabsSnapshot().items), (std::vector<int64_t>{0, 1, 3}));
  EXPECT_EQ(tabs->tab(2), nullptr);
  EXPECT_EQ(tabs->appTab(std::nullopt), nullptr);
  EXPECT_EQ(tabs->appTab(3)->id, 3);
}

TEST_F(WindowTabsTest, ViewerTabsListsHeldItemsAndAllMirroredWindows) {
  add({0, std::nullopt});  // started desktop tab
  add({1, 11});
  add({2, 12});
  add({3, 13});
  hold(0, 7);
  hold(1, 7);
  hold(2, 7);
  hold(3, 99);  // the assistant's
  agentHeld = {3};

  struct Case {
    const char* name;
    ViewerId viewer;
    std::optional<int64_t> focused;
    std::vector<int64_t> items;
    int64_t active;
  };
  const Case cases[] = {
      {"holds nothing", 8, std::nullopt, {}, -1},
      {"focused on a held tab", 7, 2, {0, 1, 2}, 2},
      {"focused on a tab it does not hold", 7, 3, {0, 1, 2}, 0},
      {"no focus", 7, std::nullopt, {0, 1, 2}, 0},
  };
  for (const auto& c : cases) {
    viewer(c.viewer, 4, c.focused);
    const auto m = tabs->viewerTabs(c.viewer);
    EXPECT_EQ(ids(m.items), c.items) << c.name;
    EXPECT_EQ(m.active, c.active) << c.name;
    EXPECT_EQ(m.mirrored, (std::vector<int64_t>{11, 12, 13})) << c.name << ": never the desktop";
    EXPECT_EQ(m.rodazi, (std::vector<int64_t>{13})) << c.name;
  }
}

TEST_F(WindowTabsTest, ControllerOnlyWhileTheAssistantDrivesAndHoldsTheTab) {
  add({1, 11});
  add({2, 12});
  hold(1, 7);
  hold(2, 7);
  hold(2, 99);
  agentHeld = {2};
  viewer(7);
  core->withViewer(99, [](Viewer& v) { v.role = std::string(Viewer::agentRole); });

  auto controllers = [&] {
    std::vector<std::optional<std::string>> out;
    for (const auto& t : tabs->viewerTabs(7).items) out.push_back(t.controller);
    return out;
  };
  core->activeViewer.set(7);
  EXPECT_EQ(controllers(), (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
  core->activeViewer.set(99);
  EXPECT_EQ(controllers(), (std::vector<std::optional<std::string>>{std::nullopt, std::string("rodazi")}));
}

TEST_F(WindowTabsTest, ScaleWidthsOnlyUnderEveryCondition) {
  const platform::Rect virtualRect{3000, 0, 2560, 1440};
  const platform::Rect screenRect{0, 0, 1512, 982};
  auto adapter = std::make_shared<WindowAdapter>(WindowAdapter::Shape{false, 400.0, false});
  auto fixedWidth = std::make_shared<WindowAdapter>(WindowAdapter::Shape{false, std::nullopt, true});
  ParkingSpot onScreen{WindowPlace::realScreen, 1, screenRect};
  ParkingSpot onVirtual{WindowPlace::virtualDisplay, 9, platform::Rect{}};
  add({1, 11, true, false, adapter, onVirtual, 1});
  add({2, 12, true, false, adapter, onScreen, 0});
  add({3, 13, true, false, fixedWidth, onVirtual, 0});
  add({4, 14});  // not adapted
  for (int64_t t = 1; t <= 4; ++t) hold(t, 7);
  nativeBase = 1920;
  virtualBounds = virtualRect;

  auto widthsOf = [&](ViewerId v) {
    std::map<int64_t, std::optional<std::vector<int64_t>>> out;
    for (const auto& t : tabs->viewerTabs(v).items) out[t.id] = t.scaleWidths;
    return out;
  };
  auto landed = [](const platform::Rect& r, int64_t slot) {
    const auto w = ViewportGeometry::landedWidths(1920, r, slot, 0.625, 400);
    return std::optional<std::vector<int64_t>>(std::vector<int64_t>(w.begin(), w.end()));
  };

  viewer(7, 4);
  auto w = widthsOf(7);
  EXPECT_EQ(w[1], landed(virtualRect, 1)) << "parked on the virtual display: its bounds";
  EXPECT_EQ(w[2], landed(screenRect, 0)) << "parked on a real screen: the spot's bounds";
  EXPECT_FALSE(w[3].has_value()) << "a fixed width";
  EXPECT_FALSE(w[4].has_value()) << "not adapted";

  viewer(7, 3);
  for (const auto& [id, widths] : widthsOf(7)) EXPECT_FALSE(widths.has_value()) << "protocol 3, tab " << id;

  viewer(7, 4);
  nativeBase.reset();
  for (const auto& [id, widths] : widthsOf(7)) EXPECT_FALSE(widths.has_value()) << "no scale base, tab " << id;

  nativeBase = 1920;
  virtualBounds.reset();
  w = widthsOf(7);
  EXPECT_FALSE(w[1].has_value()) << "the virtual display's bounds are unknown";
  EXPECT_EQ(w[2], landed(screenRect, 0));

  // A viewer without a record gets none.
  hold(2, 8);
  for (const auto& t : tabs->viewerTabs(8).items) EXPECT_FALSE(t.scaleWidths.has_value());
}

TEST_F(WindowTabsTest, TabWindowsForCardsNameEveryWindowTabWithItsPeopleAndNobodyOnAPromptTab) {
  add({0, std::nullopt});  // the desktop tab shows no window
  add({1, 11, true, false, std::make_shared<WindowAdapter>(WindowAdapter::Shape{false, 400.0, false})});
  add({2, 12});
  {
    Tab::Fixed f;
    f.id = 3;
    f.info = listedWindow(13, "SecurityAgent");
    f.isPrompt = true;
    tabs->appendTab(std::make_shared<Tab>(std::move(f), Tab::State{}));
  }
  hold(1, 7);
  hold(1, 99);  // the assistant's viewer
  hold(2, 8);
  hold(3, 7);
  viewer(7);
  viewer(8);
  core->withViewer(99, [](Viewer& v) { v.role = std::string(Viewer::agentRole); });

  const std::vector<TabWindow> expected = {
      {.windowId = 11, .pid = 611, .adapted = true, .viewers = {7}},
      {.windowId = 12, .pid = 612, .adapted = false, .viewers = {8}},
      {.windowId = 13, .pid = 613, .adapted = false, .viewers = {}, .isPrompt = true},
  };
  EXPECT_EQ(tabs->tabWindowsForCards(), expected);
}

TEST_F(WindowTabsTest, ExcludedSiblingsKeepTheAppsOtherWindowsOutOfEachTabsPicture) {
  const auto fitted = [] { return std::make_shared<WindowAdapter>(WindowAdapter::Shape{false, 400.0, false}); };
  const auto appTab = [this](int64_t id, int64_t windowId, int64_t pid, std::shared_ptr<WindowAdapter> adapter,
                             bool prompt) {
    Tab::Fixed f;
    f.id = id;
    f.info = listedWindow(windowId, "Editor");
    f.info->pid = pid;
    f.adapter = std::move(adapter);
    f.isPrompt = prompt;
    tabs->appendTab(std::make_shared<Tab>(std::move(f), Tab::State{}));
  };
  add({0, std::nullopt});
  appTab(1, 21, 700, fitted(), false);
  appTab(2, 22, 700, fitted(), false);
  appTab(3, 23, 700, nullptr, false);  // in place
  appTab(4, 24, 700, nullptr, true);   // a prompt
  appTab(5, 31, 800, fitted(), false);
  tabs->windowCache.set(std::vector<WindowInfo>{listedWindow(21, "Editor"), listedWindow(31, "Other"),
                                                listedWindow(22, "Editor"), listedWindow(23, "Editor"),
                                                listedWindow(25, "Editor")});
  tabs->windowCache.with([](std::vector<WindowInfo>& cache) {
    for (auto& w : cache) w.pid = w.id == 31 ? 800 : 700;
  });
  TabOpening o;
  o.siblingHomeWindowIds = [](int64_t pid) { return pid == 700 ? std::vector<int64_t>{21, 26} : std::vector<int64_t>{}; };
  o.floatingPanelIds = [](int64_t pid) { return pid == 700 ? std::vector<int64_t>{40} : std::vector<int64_t>{}; };
  o.contextMenuWindowIds = [](int64_t pid) { return pid == 700 ? std::vector<int64_t>{41} : std::vector<int64_t>{}; };
  tabs->setOpening(std::move(o));

  const std::pair<int64_t, std::vector<int64_t>> cases[] = {
      {0, {}},                    // the desktop keeps nothing out
      {1, {22, 26, 40, 41}},      // fitted: the other fitted tab's window and the homes but its own, then the extras
      {3, {21, 22, 25, 40, 41}},  // in place: the app's other windows in the cache, then the extras
      {4, {21, 22, 23, 25}},      // a prompt keeps the panels and the menu in its picture
      {5, {}},                    // another app's tab
  };
  for (const auto& [id, expected] : cases) {
    SCOPED_TRACE(id);
    EXPECT_EQ(tabs->excludedSiblings(*tabs->tab(id)), expected);
  }
  // A given list is read instead of the cache.
  EXPECT_EQ(tabs->otherStandardWindowIds(700, 21, std::vector<WindowInfo>{listedWindow(90, "Editor")}),
            std::vector<int64_t>{});
  auto listed = listedWindow(90, "Editor");
  listed.pid = 700;
  EXPECT_EQ(tabs->otherStandardWindowIds(700, 21, std::vector<WindowInfo>{listed}), std::vector<int64_t>{90});
}

TEST_F(WindowTabsTest, WantedTabsAreTheFocusedOnes) {
  viewer(1, 4, 5);
  viewer(2, 4, 5);
  viewer(3, 4, 8);
  viewer(4, 4, std::nullopt);
  EXPECT_EQ(tabs->wantedTabs(), (std::set<int64_t>{5, 8}));
}

TEST_F(WindowTabsTest, RefreshTitleBroadcastsOnlyAChange) {
  add({1, 11});
  add({0, std::nullopt});
  hold(1, 7);
  viewer(7);
  channel->authenticate(7);
  std::vector<std::vector<TabInfo>> snapshots;
  core->callbacks.onTabs = [&](int64_t, const std::vector<TabInfo>& items) { snapshots.push_back(items); };
  std::vector<int64_t> asked;
  std::optional<std::string> title = "Renamed";
  core->callbacks.windowTitleNow = [&](int64_t id) {
    asked.push_back(id);
    return title;
  };

  tabs->refreshTitle(std::nullopt);
  tabs->refreshTitle(42);
  tabs->refreshTitle(0);  // no window
  EXPECT_TRUE(asked.empty());

  tabs->refreshTitle(1);
  EXPECT_EQ(asked, (std::vector<int64_t>{11}));
  EXPECT_EQ(logs, (std::vector<std::string>{"aba 1 · o título da janela mudou"}));
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_EQ(snapshots[0].front().title, "Renamed");
  const auto sent = channel->objectsTo(7);
  // The tab list, then the assistant's window list (empty without an assistant).
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].at("type").as_string(), "tabs");
  EXPECT_EQ(sent[0].at("items").as_array()[0].as_object().at("title").as_string(), "Renamed");
  EXPECT_EQ(sent[1].at("type").as_string(), "agent_windows");

  tabs->refreshTitle(1);  // unchanged
  title.reset();
  tabs->refreshTitle(1);  // unreadable
  EXPECT_EQ(snapshots.size(), 1u);
  EXPECT_EQ(logs.size(), 1u);
}

TEST_F(WindowTabsTest, ListWindowsAnswersFromTheListerAndKeepsTheList) {
  lister->windows = {listedWindow(11, "TextPad"), listedWindow(12, "Browser")};
  core->handler(ClientKind::listWindows)(7, ClientMessage{client::ListWindows{}});
  driver.runUntilIdle();
  auto sent = channel->objectsTo(7);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].at("type").as_string(), "windows");
  EXPECT_EQ(sent[0].at("items").as_array().size(), 2u);
  EXPECT_EQ(tabs->windowCache.get(), lister->windows);

  lister->fails = true;
  tabs->listWindows(7);
  driver.runUntilIdle();
  sent = channel->objectsTo(7);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].at("type").as_string(), "windows");
  EXPECT_TRUE(sent[1].at("items").as_array().empty());
  EXPECT_TRUE(tabs->windowCache.get().empty()) << "a failed listing empties the cache";
}

TEST_F(WindowTabsTest, TabActivateAndViewportGoToTheirHooks) {
  core->handler(ClientKind::tabActivate)(7, ClientMessage{client::TabActivate{4}});
  EXPECT_EQ(activations, (std::vector<std::pair<ViewerId, int64_t>>{{7, 4}}));

  core->handler(ClientKind::viewport)(7, ClientMessage{client::Viewport{400, 300, 1}});
  core->handler(ClientKind::viewport)(7, ClientMessage{client::Viewport{400, 200, 2}});
  EXPECT_TRUE(viewports.empty()) << "the job runs on the serial chain";
  EXPECT_EQ(core->viewer(7)->areaWidth, 400) << "the record takes the report at once";
  driver.runUntilIdle();
  ASSERT_EQ(viewports.size(), 2u);
  EXPECT_FALSE(viewports[0].oldAspect.has_value());
  EXPECT_DOUBLE_EQ(*viewports[0].newAspect, 0.75);
  EXPECT_DOUBLE_EQ(*viewports[1].oldAspect, 0.75);
  EXPECT_DOUBLE_EQ(*viewports[1].newAspect, 0.5);
  EXPECT_EQ(viewports[1].seq, 2);
}
