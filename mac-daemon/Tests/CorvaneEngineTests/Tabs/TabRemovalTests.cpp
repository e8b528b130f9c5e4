// Removing a tab over the tabs component on the stand-in Mac, in virtual
// time: the window back at its frame (through accessibility, else by its
// number), the frame the assistant moved it from, the watches dropped, the
// app followed and its siblings given back only with its last tab, and the
// owner's closing of every window tab.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>

#include <cmath>
#include <limits>

#include "../Engine/EngineFixture.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Windows/WindowAdapter.h"
#include "platform/sim/SimMac.h"

using namespace std::chrono_literals;

namespace corvane::tab_removal_test {

using platform::Rect;

constexpr int64_t notesPid = 700;

const char* kScene = R"({
  "hostPid": 500,
  "displays": [{"id": 1, "name": "Main", "main": true, "origin": [0, 0],
                "modes": [{"points": [1512, 982], "pixels": [1512, 982], "refresh": 60, "current": true}]}],
  "apps": [
    {"bundleId": "com.example.notes", "name": "Notes", "path": "/Applications/Notes.app",
     "running": {"pid": 700, "frontmost": true},
       "windows": [
         {"number": 41, "title": "Doc", "bounds": [100, 100, 800, 600], "key": true},
         {"number": 43, "title": "Other", "bounds": [200, 200, 640, 480]}
       ]}
  ]
})";

struct TabRemoval : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  std::shared_ptr<test::RecordingChannel> channel = std::make_shared<test::RecordingChannel>();
  std::unique_ptr<EngineCore> core = std::make_unique<EngineCore>(ctx, test::testConfig(), HostTrials{}, channel);
  std::shared_ptr<WindowTabs> tabs;
  std::vector<std::string> logs;
  std::vector<std::string> journal;
  std::set<int64_t> filePanels;
  bool placerFinds = true;

  void SetUp() override {
    ASSERT_EQ(mac->loadScene(boost::json::parse(kScene)), std::nullopt);
    core->callbacks.onLog = [this](const std::string& l) { logs.push_back(l); };
    tabs = WindowTabs::make(*core, nullptr);
    TabClosing c;
    c.undoZoom = [this](std::shared_ptr<Tab> t, std::string reason) -> boost::asio::awaitable<void> {
      note("undoZoom " + std::to_string(t->id) + " " + reason);
      co_return;
    };
    c.strandedPlacer = [this](int64_t pid, int64_t w, double x, double y, double width, double height) {
      note("stranded " + std::to_string(pid) + " " + std::to_string(w) + " " + std::to_string(int(x)) + "," +
           std::to_string(int(y)) + " " + std::to_string(int(width)) + "x" + std::to_string(int(height)));
      return placerFinds;
    };
    c.windowPlacer = [this](int64_t pid, int64_t w, const Rect& r) {
      // The cases hand it frames no window has (NaN): written without a conversion that has no answer.
      const std::string width = std::isfinite(r.width) && std::abs(r.width) < 1e9 ? std::to_string(int(r.width)) : "?";
      note("place " + std::to_string(pid) + " " + std::to_string(w) + " " + width);
      return placerFinds;
    };
    c.forgetAdapted = [this](std::optional<int64_t> w) { note("forget " + std::to_string(w.value_or(0))); };
    c.unwatchDestruction = [this](int64_t w) { note("unwatchDestruction " + std::to_string(w)); };
    c.unwatchReshape = [this](int64_t w) { note("unwatchReshape " + std::to_string(w)); };
    c.giveSiblingsBack = [this](int64_t pid) { note("siblings " + std::to_string(pid)); };
    c.destroyVirtualDisplayIfUnused = [this](bool now) { note(now ? "dropDisplay now" : "dropDisplay"); };
    tabs->setClosing(std::move(c));
    TabFollowing f;
    f.unwatchWindows = [this](int64_t pid) { note("unwatchWindows " + std::to_string(pid)); };
    f.isFilePanel = [this](int64_t w) { return filePanels.contains(w); };
    tabs->setFollowing(std::move(f));
  }

  void note(std::string line) { journal.push_back(std::move(line)); }
  bool noted(std::string_view line) const { return std::find(journal.begin(), journal.end(), line) != journal.end(); }
  bool logged(std::string_view line) const { return std::find(logs.begin(), logs.end(), line) != logs.end(); }

  void run(boost::asio::awaitable<void> task) {
    boost::asio::co_spawn(ctx, std::move(task), boost::asio::detached);
    driver.runUntilIdle();
  }

  Rect boundsOf(platform::WindowNumber n) {
    auto list = mac->copyWindowInfo(platform::kCGWindowListOptionIncludingWindow, n);
    return list && !list->empty() ? (*list)[0].bounds().value_or(Rect{}) : Rect{};
  }

  // A tab over a window of the scene, fitted by a real adapter when asked.
  std::shared_ptr<Tab> tabOver(int64_t id, int64_t windowId, bool fitted, bool isPrompt = false,
                               int64_t pid = notesPid) {
    Tab::Fixed f;
    f.id = id;
    WindowInfo w;
    w.id = windowId;
    w.pid = pid;
    w.app = "Notes";
    w.title = windowId == 41 ? "Doc" : "Other";
    f.info = w;
    f.isPrompt = isPrompt;
    if (fitted) {
      f.adapter = std::make_shared<WindowAdapter>(mac, mac);
      const platform::Size size = windowId == 41 ? platform::Size{800, 600} : platform::Size{640, 480};
      run([](std::shared_ptr<WindowAdapter> a, int64_t window, std::string title,
             platform::Size size) -> boost::asio::awaitable<void> {
        co_await a->adapt(notesPid, window, title, size, Rect{0, 40, 500, 900}, Rect{0, 40, 1512, 942});
      }(f.adapter, windowId, w.title, size));
    }
    auto tab = std::make_shared<Tab>(std::move(f));
    tabs->appendTab(tab);
    return tab;
  }
};

TEST_F(TabRemoval, RestoringPutsTheFittedWindowBackAndRemembersItsHomeFor10Seconds) {
  auto tab = tabOver(1, 41, true);
  const Rect fitted = boundsOf(41);
  ASSERT_NE(fitted, (Rect{100, 100, 800, 600}));
  run(tabs->remove(tab, true));
  EXPECT_EQ(boundsOf(41), (Rect{100, 100, 800, 600}));
  EXPECT_TRUE(tabs->tabs().empty());
  EXPECT_TRUE(noted("undoZoom 1 volta ao dono"));
  EXPECT_TRUE(noted("forget 41"));
  EXPECT_TRUE(noted("unwatchDestruction 41"));
  ASSERT_TRUE(tabs->restoredHomes.get().contains(41));
  EXPECT_EQ(tabs->restoredHomes.get().at(41).frame, (Rect{100, 100, 800, 600}));

  // The next removal drops homes 10 s old.
  driver.runFor(9s);
  run(tabs->remove(tabOver(2, 43, true), true));
  EXPECT_TRUE(tabs->restoredHomes.get().contains(41));
  driver.runFor(1s);
  run(tabs->remove(tabOver(3, 43, true), true));
  EXPECT_FALSE(tabs->restoredHomes.get().contains(41));
  EXPECT_TRUE(tabs->restoredHomes.get().contains(43));
}

TEST_F(TabRemoval, WithoutRestoringTheWindowKeepsItsFittedFrame) {
  auto tab = tabOver(1, 41, true);
  const Rect fitted = boundsOf(41);
  run(tabs->remove(tab, false));
  EXPECT_EQ(boundsOf(41), fitted);
  EXPECT_TRUE(tabs->restoredHomes.get().contains(41));
}

TEST_F(TabRemoval, AnAccessibilityRefusalIsReturnedByWindowNumber) {
  for (bool finds : {true, false}) {
    SCOPED_TRACE(finds);
    placerFinds = finds;
    logs.clear();
    journal.clear();
    mac->setWindowBounds(41, {100, 100, 800, 600});  // the fake placer of the last round moved nothing
    auto tab = tabOver(1, 41, true);
    platform::sim::Fault refusal;
    refusal.code = -25200;
    refusal.pid = notesPid;
    mac->inject("ax.set.AXPosition", refusal);
    run(tabs->remove(tab, true));
    mac->clearFaults();
    EXPECT_TRUE(noted("stranded 700 41 100,100 800x600"));
    EXPECT_TRUE(logged(std::string("janela de 'Notes' não voltou pelo AX · pelo id ") +
                       (finds ? "devolvida" : "não encontrada")));
    EXPECT_TRUE(tabs->tabs().empty());  // removal goes on either way
  }
}

TEST_F(TabRemoval, TheAssistantsHomeIsPutBackWithItsSizeInTheLine) {
  struct Case {
    Rect home;
    bool placed;
    std::string line;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {{10, 20, 640.9, 480.2}, true, "janela de 'Notes' de volta ao tamanho de antes da Rodazi: 640×480"},
      {{10, 20, 640, 480}, false, "janela de 'Notes' não aceitou voltar ao tamanho de antes da Rodazi: 640×480"},
      // A frame no window has: written safely instead of converted.
      {{10, 20, nan, 1e30}, true, "janela de 'Notes' de volta ao tamanho de antes da Rodazi: ?×?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    placerFinds = c.placed;
    logs.clear();
    tabs->agentHomes.with([&](auto& homes) { homes[41] = c.home; });
    run(tabs->remove(tabOver(1, 41, false), true));
    EXPECT_TRUE(logged(c.line));
    EXPECT_FALSE(tabs->agentHomes.get().contains(41));
  }
  // Without a recorded home nothing is placed.
  journal.clear();
  run(tabs->remove(tabOver(1, 41, false), true));
  EXPECT_EQ(std::count_if(journal.begin(), journal.end(), [](auto& l) { return l.rfind("place ", 0) == 0; }), 0);
}

TEST_F(TabRemoval, TheAppIsFollowedAndItsSiblingsKeptUntilItsLastFittedTabGoes) {
  auto first = tabOver(1, 41, true);
  auto second = tabOver(2, 43, true);
  run(tabs->remove(first, true));
  EXPECT_FALSE(noted("siblings 700"));
  EXPECT_FALSE(noted("unwatchWindows 700"));
  run(tabs->remove(second, true));
  EXPECT_TRUE(noted("siblings 700"));
  EXPECT_TRUE(noted("unwatchWindows 700"));  // posted to the main queue, no recent input
}

TEST_F(TabRemoval, AnUnfittedTabOfTheAppStillGivesTheSiblingsBackButKeepsTheAppFollowed) {
  auto fitted = tabOver(1, 41, true);
  tabOver(2, 43, false);
  run(tabs->remove(fitted, true));
  EXPECT_TRUE(noted("siblings 700"));
  EXPECT_FALSE(noted("unwatchWindows 700"));
}

TEST_F(TabRemoval, AKnownFilePanelKeepsItsDestructionWatchAndPromptsDropTheirReshapeWatch) {
  filePanels = {41};
  run(tabs->remove(tabOver(1, 41, false, true), true));
  EXPECT_FALSE(noted("unwatchDestruction 41"));
  EXPECT_TRUE(noted("unwatchReshape 41"));
  run(tabs->remove(tabOver(2, 43, false), true));
  EXPECT_TRUE(noted("unwatchDestruction 43"));
  EXPECT_FALSE(noted("unwatchReshape 43"));
}

TEST_F(TabRemoval, ClosingClearsOnlyTheFocusOnTheClosedTab) {
  channel->authenticate(1);
  channel->authenticate(2);
  tabOver(1, 41, false);
  tabOver(2, 43, false);
  core->withViewer(1, [](Viewer& v) { v.focusedTab = 1; });
  core->withViewer(2, [](Viewer& v) { v.focusedTab = 2; });
  run(tabs->closeTab(1, std::nullopt));
  EXPECT_EQ(core->viewer(1)->focusedTab, std::nullopt);
  EXPECT_EQ(core->viewer(2)->focusedTab, std::optional<int64_t>(2));
  // The viewer's tab ended under it: its input has nowhere to go until it focuses a tab again.
  EXPECT_EQ(core->viewer(1)->endedTab, std::optional<int64_t>(1));
  EXPECT_EQ(core->viewer(2)->endedTab, std::nullopt);
}

TEST_F(TabRemoval, ClosingEveryWindowTabForgetsParkedTabsAndKeepsTheDesktop) {
  Tab::Fixed desk;
  desk.id = EngineCore::displayTabId;
  tabs->appendTab(std::make_shared<Tab>(std::move(desk)));
  auto fitted = tabOver(1, 41, true);
  tabOver(2, 43, false);
  tabs->parked.with([](ParkedTabs& p) { p = p.parking(std::vector<int64_t>{2}, "ipad-1", HostClock::now()); });
  run(tabs->closeAppTabs());
  ASSERT_EQ(tabs->tabs().size(), 1u);
  EXPECT_EQ(tabs->tabs()[0]->id, EngineCore::displayTabId);
  EXPECT_EQ(tabs->parked.get(), ParkedTabs{});
  EXPECT_EQ(boundsOf(41), (Rect{100, 100, 800, 600}));
  std::vector<std::string> order;
  for (const auto& l : journal)
    if (l.rfind("forget", 0) == 0 || l.rfind("dropDisplay", 0) == 0) order.push_back(l);
  EXPECT_EQ(order, (std::vector<std::string>{"forget 41", "forget 43", "dropDisplay"}));
}

}  // namespace corvane::tab_removal_test
