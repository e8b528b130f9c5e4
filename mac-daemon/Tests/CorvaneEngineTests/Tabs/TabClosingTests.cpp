// Closing tabs over the tabs component alone, in virtual time: who may close
// which tab and the exact refusal lines, the successor a close activates, the
// requests that release, refuse or close, the tabs of an app that quits,
// departures, and the life of parked tabs. What lies outside the component
// (focus, the video path, zoom, the Mac's closer) is a recording fake.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../Engine/EngineFixture.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "platform/sim/SimMac.h"

using namespace std::chrono_literals;

namespace corvane::tab_closing_test {

using corvane::test::RecordingChannel;

constexpr ViewerId ipad = 1;
constexpr ViewerId iphone = 2;
constexpr ViewerId ipadPane = 3;  // a second connection of the iPad
constexpr ViewerId agent = 4;
constexpr ViewerId anonymous = 5;  // no device id, no name

struct TabSpec {
  int64_t id = 1;
  std::optional<int64_t> windowId;  // none: the desktop tab
  int64_t pid = 0;                  // 0: 600 + window id
  bool active = false;
  bool isPrompt = false;
  std::optional<PromptKind> promptKind;
  int64_t zoomSteps = 0;
};

std::shared_ptr<Tab> closingTab(const TabSpec& spec) {
  Tab::Fixed f;
  f.id = spec.id;
  if (spec.windowId) {
    WindowInfo w;
    w.id = *spec.windowId;
    w.app = "App" + std::to_string(*spec.windowId);
    w.title = "w" + std::to_string(*spec.windowId);
    w.width = 800;
    w.height = 500;
    w.pid = spec.pid ? spec.pid : 600 + *spec.windowId;
    f.info = w;
  }
  f.isPrompt = spec.isPrompt;
  f.promptKind = spec.promptKind;
  Tab::State s;
  s.started = true;
  s.isActive = spec.active;
  s.zoomSteps = spec.zoomSteps;
  s.fullWidth = s.nominalWidth = 800;
  s.fullHeight = 500;
  return std::make_shared<Tab>(std::move(f), s);
}

// The tabs component over a recording channel, with every outside service a
// fake that writes to one journal.
struct Rig {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>();
  std::unique_ptr<EngineCore> core =
      std::make_unique<EngineCore>(ctx, corvane::test::testConfig(), HostTrials{}, channel);
  std::vector<std::string> logs;
  std::vector<std::string> journal;
  std::set<int64_t> agentHeld;
  std::map<int64_t, bool> windowsThere;  // what windowExists answers
  WindowCloser::Outcome closerAnswer{WindowCloser::Outcome::pressed};
  std::function<void(std::vector<int64_t>)> parkedZoomJob;  // the geometry's side, when a test plays it
  std::shared_ptr<WindowTabs> tabs;

  Rig() {
    core->callbacks.onLog = [this](const std::string& l) { logs.push_back(l); };
    WindowTabs::Hooks hooks;
    hooks.agentHeldTabIds = [this] { return agentHeld; };
    tabs = WindowTabs::make(*core, nullptr, std::move(hooks));

    TabOpening o;
    o.setFocus = [this](ViewerId v, int64_t t) { note("focus " + std::to_string(v) + " " + std::to_string(t)); };
    o.activate = [this](int64_t t, bool fitting, bool) -> boost::asio::awaitable<void> {
      note("activate " + std::to_string(t) + (fitting ? " fitted" : " unfitted"));
      co_return;
    };
    tabs->setOpening(std::move(o));

    TabClosing c;
    c.forgetAdapted = [this](std::optional<int64_t> w) { note("returned " + std::to_string(w.value_or(0))); };
    c.keepLastScreen = [this](std::shared_ptr<Tab> t) -> boost::asio::awaitable<void> {
      note("keep " + std::to_string(t->id));
      co_return;
    };
    c.releaseUnwatched = [this](std::optional<int64_t>) -> boost::asio::awaitable<void> {
      note("releaseUnwatched");
      co_return;
    };
    c.applyCapturePause = [this]() -> boost::asio::awaitable<void> {
      note("capturePause");
      co_return;
    };
    c.refreshCursors = [this]() -> boost::asio::awaitable<void> {
      note("cursors");
      co_return;
    };
    c.resetGovernor = [this] { note("governor"); };
    c.queueGalleryCadence = [this](std::set<int64_t>) { note("gallery"); };
    c.floatsOverTab = [](const Tab&) { return true; };
    c.closeOnMacDecision = [this](int64_t pid, int64_t w, bool, const std::string& app, const std::string& who) {
      note("decide " + std::to_string(pid) + " " + std::to_string(w) + " " + app + " " + who);
    };
    c.windowCloser = [this](int64_t, int64_t w) {
      note("press " + std::to_string(w));
      return closerAnswer;
    };
    c.windowExists = [this](int64_t, int64_t w) {
      note("exists? " + std::to_string(w));
      return windowsThere[w];
    };
    c.restoreOrphanWindows = [this](const std::string& reason) { note("orphans " + reason); };
    c.queueUndoParkedZoom = [this](std::vector<int64_t> ids) {
      std::string line = "undoParkedZoom";
      for (auto id : ids) line += " " + std::to_string(id);
      note(line);
      if (parkedZoomJob) parkedZoomJob(ids);
    };
    c.setZoom = [this](int64_t t, int64_t steps, bool) -> boost::asio::awaitable<void> {
      note("setZoom " + std::to_string(t) + " " + std::to_string(steps));
      co_return;
    };
    tabs->setClosing(std::move(c));

    person(ipad, "iPad", "ipad-1");
    person(iphone, "iPhone", "iphone-1");
  }

  void note(std::string line) { journal.push_back(std::move(line)); }
  void person(ViewerId id, std::optional<std::string> name, std::optional<std::string> deviceId,
              std::optional<std::string> role = std::nullopt) {
    channel->authenticate(id);
    if (name) channel->name(id, *name);
    core->withViewer(id, [&](Viewer& v) {
      v.deviceId = deviceId;
      v.role = role;
      v.protocolVersion = 4;
    });
  }
  void add(const TabSpec& spec) { tabs->appendTab(closingTab(spec)); }
  void hold(int64_t tab, ViewerId viewer) {
    tabs->ownership.with([&](TabOwnership<ViewerId>& o) { o.claim(tab, viewer); });
  }
  void focus(ViewerId viewer, int64_t tab) {
    core->withViewer(viewer, [&](Viewer& v) { v.focusedTab = tab; });
  }
  void park(std::vector<int64_t> ids, const std::string& device) {
    tabs->parked.with([&](ParkedTabs& p) { p = p.parking(ids, device, HostClock::now()); });
  }
  void drive(std::optional<ViewerId> viewer) { core->activeViewer.set(viewer); }
  std::vector<int64_t> ids() const {
    std::vector<int64_t> out;
    for (const auto& t : tabs->tabs()) out.push_back(t->id);
    return out;
  }
  bool logged(std::string_view line) const { return std::find(logs.begin(), logs.end(), line) != logs.end(); }
  bool noted(std::string_view line) const { return std::find(journal.begin(), journal.end(), line) != journal.end(); }
  int count(std::string_view prefix) const {
    return static_cast<int>(std::count_if(journal.begin(), journal.end(),
                                          [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
  void request(ViewerId viewer, ClientMessage message) {
    core->handler(message.kind())(viewer, message);
    driver.runFor(1s);
  }
};


TEST(TabClosingTest, TheVerdictGoesByConductorAndTheRefusalLineNamesWhy) {
  struct Case {
    const char* name;
    std::vector<ViewerId> holders;
    std::optional<std::string> parkedFor;
    bool hers = false;
    ViewerId requester = ipad;
    std::optional<ViewerId> driver;
    TabCloseVerdict verdict;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"its own holder", {ipad}, {}, false, ipad, {}, TabCloseVerdict::close, ""},
      {"two connections of one device are one holder", {ipad, ipadPane}, {}, false, ipad, {}, TabCloseVerdict::close,
       ""},
      {"other holders, named once each and sorted", {iphone, anonymous, ipad, ipadPane}, {}, false, iphone, {},
       TabCloseVerdict::another, "a aba é de iPad, iPhone, outro aparelho"},
      {"parked for another device", {}, "ipad-1", false, iphone, iphone, TabCloseVerdict::parked,
       "a aba está estacionada para ipad-1"},
      {"parked for the requester's device", {}, "ipad-1", false, ipadPane, iphone, TabCloseVerdict::close, ""},
      {"nobody's tab and a viewer that does not drive", {}, {}, false, iphone, ipad, TabCloseVerdict::notDriving,
       "a aba não é de ninguém e iPhone não conduz o Mac"},
      {"nobody's tab and the driver", {}, {}, false, ipad, ipad, TabCloseVerdict::close, ""},
      {"the assistant's tab for a device", {ipad}, {}, true, ipad, ipad, TabCloseVerdict::hers, "a aba é da Rodazi"},
      {"the assistant's tab for her", {ipad}, {}, true, agent, ipad, TabCloseVerdict::close, ""},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.person(ipadPane, "iPad", "ipad-1", "pane");
    rig.person(agent, "Rodazi", std::nullopt, "agent");
    rig.person(anonymous, std::nullopt, std::nullopt);
    rig.add({.id = 7, .windowId = 70});
    for (ViewerId h : c.holders) rig.hold(7, h);
    if (c.parkedFor) rig.park({7}, *c.parkedFor);
    if (c.hers) rig.agentHeld = {7};
    rig.drive(c.driver);
    const auto tab = rig.tabs->tab(7);
    EXPECT_EQ(rig.tabs->closeVerdict(*tab, c.requester), c.verdict) << c.name;
    const std::string name = rig.core->deviceName(c.requester);
    EXPECT_EQ(rig.tabs->closeRefusal(c.verdict, *tab, name), c.refusal) << c.name;
    EXPECT_EQ(rig.tabs->mayClose(*tab, c.requester, "fechar"), c.verdict == TabCloseVerdict::close) << c.name;
    if (c.verdict == TabCloseVerdict::close) {
      EXPECT_TRUE(rig.logs.empty()) << c.name;
    } else {
      ASSERT_EQ(rig.logs.size(), 1u) << c.name;
      EXPECT_EQ(rig.logs[0], "fechar a aba 'App70' (janela 70) recusado: pedido por " + name + ", " + c.refusal)
          << c.name;
    }
  }
  // A tab without a window names "Zuro" and window 0.
  Rig rig;
  rig.add({.id = 0});
  rig.drive(iphone);
  EXPECT_FALSE(rig.tabs->mayClose(*rig.tabs->tab(0), ipad, "fechar no Mac"));
  EXPECT_EQ(rig.logs.back(), "fechar no Mac a aba 'Zuro' (janela 0) recusado: pedido por iPad, "
                             "a aba não é de ninguém e iPad não conduz o Mac");
}

TEST(TabClosingTest, TheSuccessorIsTheWatchersTabOfTheSameAppThenThePromptsReturnTarget) {
  Rig rig;
  // The active tab of pid 10 closes; its watcher holds another tab of pid 10 and a later one of pid 20.
  rig.add({.id = 1, .windowId = 11, .pid = 10, .active = true});
  rig.add({.id = 2, .windowId = 12, .pid = 10});
  rig.add({.id = 3, .windowId = 13, .pid = 20});
  rig.add({.id = 4, .windowId = 14, .pid = 10});  // someone else's
  for (int64_t t : {1, 2, 3}) rig.hold(t, ipad);
  rig.hold(4, iphone);
  rig.focus(ipad, 1);
  rig.tabs->queueCloseTab(1, std::nullopt);
  rig.driver.runFor(1s);
  EXPECT_EQ(rig.ids(), (std::vector<int64_t>{2, 3, 4}));
  EXPECT_EQ(rig.journal, (std::vector<std::string>{"returned 11", "focus 1 2", "activate 2 fitted"}));
  EXPECT_FALSE(rig.core->viewer(ipad)->focusedTab) << "the close clears the focus; the fake focus does not set it";
  EXPECT_TRUE(rig.tabs->holders(1).empty());

  // An inactive tab closes without touching the active one: only the snapshot goes out.
  rig.journal.clear();
  const auto sentBefore = rig.channel->objectsTo(ipad).size();
  rig.tabs->queueCloseTab(3, ipad);
  rig.driver.runFor(1s);
  EXPECT_EQ(rig.journal, std::vector<std::string>{"returned 13"});
  EXPECT_GT(rig.channel->objectsTo(ipad).size(), sentBefore);

  // An active floating prompt returns to its target, unfitted; with the target
  // gone from the candidates the successor rule applies.
  for (bool targetHeld : {true, false}) {
    Rig r;
    r.add({.id = 5, .windowId = 15, .pid = 30});
    r.add({.id = 6, .windowId = 16, .pid = 40});
    r.add({.id = 8, .windowId = 18, .pid = 50, .active = true, .isPrompt = true, .promptKind = PromptKind::dialog});
    for (int64_t t : {6, 8}) r.hold(t, ipad);
    r.hold(5, targetHeld ? ipad : iphone);
    r.focus(ipad, 8);
    r.tabs->promptReturns.with([](auto& m) { m[8] = 5; });
    r.tabs->queueCloseTab(8, std::nullopt);
    r.driver.runFor(1s);
    if (targetHeld)
      EXPECT_EQ(r.journal, (std::vector<std::string>{"returned 18", "focus 1 5", "activate 5 unfitted"}));
    else
      EXPECT_EQ(r.journal, (std::vector<std::string>{"returned 18", "focus 1 6", "activate 6 fitted"}));
    EXPECT_TRUE(r.tabs->promptReturns.get().empty());
  }
}

// The status the tray and Home show names the front tab: once it closes
// with no successor the status no longer names it; closing a tab behind it,
// or one with a successor to bring forward, leaves that to the successor.
TEST(TabClosingTest, TheStatusStopsNamingAFrontTabThatClosedWithNoSuccessor) {
  struct Case {
    const char* name;
    std::vector<TabSpec> tabs;
    int64_t closing;
    bool cleared;  // the status went back to nothing streamed
  };
  const std::vector<Case> cases = {
      {"the only tab, in front", {{.id = 3, .windowId = 13, .active = true}}, 3, true},
      {"a tab behind the front one", {{.id = 3, .windowId = 13, .active = true}, {.id = 4, .windowId = 14}}, 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    std::vector<EngineStatus> published;
    rig.core->callbacks.onStatus = [&](const EngineStatus& s) { published.push_back(s); };
    rig.core->status.set(EngineStatus(1, "App13 · aba 3/3", 800, 500));
    for (const auto& t : c.tabs) {
      rig.add(t);
      rig.hold(t.id, ipad);
    }
    rig.focus(ipad, 3);
    rig.tabs->queueCloseTab(c.closing, std::nullopt);
    rig.driver.runFor(1s);
    if (c.cleared) {
      ASSERT_FALSE(published.empty());
      EXPECT_EQ(published.back(), EngineStatus(1, "Screen", 0, 0)) << "the viewers stay, the closed tab goes";
      EXPECT_FALSE(published.back().streams());
    } else {
      EXPECT_TRUE(published.empty());
      EXPECT_EQ(rig.core->currentStatus(), EngineStatus(1, "App13 · aba 3/3", 800, 500));
    }
  }
}

TEST(TabClosingTest, ASharedTabIsOnlyReleasedAndAHoldersCloseTellsTheCloseOnMacDecision) {
  Rig rig;
  rig.drive(ipad);
  rig.add({.id = 3, .windowId = 30, .pid = 77, .active = true});
  rig.hold(3, ipad);
  rig.hold(3, iphone);
  rig.focus(ipad, 3);
  const auto toIphone = rig.channel->objectsTo(iphone).size();
  rig.request(ipad, ClientMessage{client::TabClose{3}});
  EXPECT_EQ(rig.ids(), std::vector<int64_t>{3});
  EXPECT_EQ(rig.tabs->holders(3), std::vector<ViewerId>{iphone});
  EXPECT_FALSE(rig.core->viewer(ipad)->focusedTab);
  EXPECT_EQ(rig.channel->typesTo(iphone).size(), toIphone + 2) << "the tabs and the assistant's windows";
  EXPECT_EQ(rig.count("decide"), 0);

  // The last holder closes: the Mac is asked about the window, then the tab closes.
  rig.request(iphone, ClientMessage{client::TabClose{3}});
  EXPECT_TRUE(rig.ids().empty());
  EXPECT_TRUE(rig.noted("decide 77 30 App30 iPhone"));
  EXPECT_TRUE(rig.logs.empty()) << "holders close without a verdict line";
}

// A tab close applies no verdict beyond the parked one: a device that does not hold a tab another
// device or the assistant holds only lets go of nothing, with no refusal line, and the holders are
// told the tab list again; the tab stays for them.
TEST(TabClosingTest, ATabCloseOfATabOthersHoldReleasesNothingAndRefusesNothing) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> setUp;
  };
  const std::vector<Case> cases = {
      {"another device's", [](Rig& r) { r.hold(9, iphone); }},
      {"the assistant's", [](Rig& r) { r.hold(9, iphone); r.agentHeld = {9}; }},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.drive(ipad);
    rig.add({.id = 9, .windowId = 90});
    c.setUp(rig);
    const auto toIphone = rig.channel->objectsTo(iphone).size();
    rig.request(ipad, ClientMessage{client::TabClose{9}});
    rig.driver.runFor(1s);
    EXPECT_EQ(rig.ids(), std::vector<int64_t>{9}) << c.name;
    EXPECT_EQ(rig.tabs->holders(9), std::vector<ViewerId>{iphone}) << c.name;
    EXPECT_TRUE(rig.logs.empty()) << c.name << ": " << ::testing::PrintToString(rig.logs);
    EXPECT_GT(rig.channel->objectsTo(iphone).size(), toIphone) << c.name << ": the snapshot goes out";
    EXPECT_EQ(rig.count("decide"), 0) << c.name;
  }
}

TEST(TabClosingTest, WindowCloseIsRefusedFourWaysAndOtherwiseHandsTheWindowBack) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> setUp;
    std::string refusal;  // empty: the tab closes
  };
  const std::vector<Case> cases = {
      {"the assistant's", [](Rig& r) { r.agentHeld = {9}; }, "a aba é da Rodazi"},
      {"another's", [](Rig& r) { r.hold(9, iphone); }, "a aba é de iPhone"},
      {"parked", [](Rig& r) { r.park({9}, "iphone-1"); }, "a aba está estacionada para iphone-1"},
      {"not driving", [](Rig& r) { r.drive(iphone); }, "a aba não é de ninguém e iPad não conduz o Mac"},
      {"the driver's", [](Rig& r) { r.drive(ipad); }, ""},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.add({.id = 9, .windowId = 90});
    c.setUp(rig);
    rig.request(ipad, ClientMessage{client::WindowClose{90}});
    if (c.refusal.empty()) {
      EXPECT_TRUE(rig.ids().empty()) << c.name;
      EXPECT_EQ(rig.logs, std::vector<std::string>{"aba 'App90' fechada a pedido de iPad"}) << c.name;
      EXPECT_EQ(rig.count("press"), 0) << "the Mac window is only returned";
    } else {
      EXPECT_EQ(rig.ids(), std::vector<int64_t>{9}) << c.name;
      EXPECT_EQ(rig.logs, std::vector<std::string>{"fechar a aba 'App90' (janela 90) recusado: pedido por iPad, " +
                                                   c.refusal})
          << c.name;
      EXPECT_TRUE(rig.journal.empty()) << c.name;
    }
    EXPECT_TRUE(rig.channel->typesTo(ipad).empty() || c.refusal.empty()) << "a refusal sends nothing";
  }
  // A window no tab shows is ignored without a line.
  Rig rig;
  rig.request(ipad, ClientMessage{client::WindowClose{404}});
  EXPECT_TRUE(rig.logs.empty());
}

TEST(TabClosingTest, AParkedTabAndTheAssistantsWindowAreRefusedWithTheirLines) {
  // A driving device closes a tab parked for an absent device: refused, nothing changes.
  Rig rig;
  rig.person(ipadPane, "iPad", "ipad-1", "pane");
  rig.drive(iphone);
  rig.add({.id = 4, .windowId = 40, .pid = 44});
  rig.park({4}, "ipad-1");
  rig.request(iphone, ClientMessage{client::TabClose{4}});
  EXPECT_EQ(rig.ids(), std::vector<int64_t>{4});
  EXPECT_EQ(rig.tabs->parkedDevice(4), "ipad-1");
  EXPECT_EQ(rig.logs, std::vector<std::string>{"fechar a aba 'App40' (janela 40) recusado: pedido por iPhone, "
                                               "a aba está estacionada para ipad-1"});
  EXPECT_EQ(rig.count("decide"), 0) << "nothing closes on the Mac";

  // On the Mac the parked tab's window is refused too; a window another device's tab shows is not
  // (that path weighs no holder), and the assistant's window is refused with its own line.
  rig.request(iphone, ClientMessage{client::WindowCloseOnMac{40}});
  EXPECT_EQ(rig.logs.back(), "fechar no Mac a aba 'App40' (janela 40) recusado: pedido por iPhone, "
                             "a aba está estacionada para ipad-1");
  EXPECT_EQ(rig.count("press"), 0);
  rig.add({.id = 5, .windowId = 50, .pid = 55});
  rig.hold(5, ipad);
  rig.agentHeld = {5};
  rig.request(iphone, ClientMessage{client::WindowCloseOnMac{50}});
  EXPECT_EQ(rig.logs.back(), "fechar no Mac recusado: a janela 50 é da Rodazi");
  EXPECT_EQ(rig.count("press"), 0);
  rig.agentHeld.clear();

  // The parked tab still closes for its own device, and a window without a tab keeps the driver's gate alone.
  rig.request(ipadPane, ClientMessage{client::TabClose{4}});
  EXPECT_EQ(rig.ids(), std::vector<int64_t>{5});
  EXPECT_TRUE(rig.noted("decide 44 40 App40 iPad"));
  rig.tabs->windowCache.set({WindowInfo{.id = 60, .app = "Loose", .pid = 66}});
  rig.windowsThere[60] = false;
  rig.request(iphone, ClientMessage{client::WindowCloseOnMac{60}});
  EXPECT_TRUE(rig.noted("press 60"));
  EXPECT_EQ(rig.logs.back(), "fechar no Mac · janela 60 a pedido de iPhone: pressed");
  EXPECT_TRUE(rig.tabs->windowCache.get().empty()) << "the vanished window leaves the cache";

  // Another device's tab does not keep its window from the driver's close on the Mac.
  rig.windowsThere[50] = false;
  rig.request(iphone, ClientMessage{client::WindowCloseOnMac{50}});
  EXPECT_TRUE(rig.noted("press 50"));
}

TEST(TabClosingTest, AnAppThatQuitsClosesItsTabsInListOrderAndAVanishedWindowItsTab) {
  Rig rig;
  rig.add({.id = 5, .windowId = 51, .pid = 30});
  rig.add({.id = 6, .windowId = 61, .pid = 40});
  rig.add({.id = 7, .windowId = 71, .pid = 30});
  rig.tabs->appTerminated(30);
  EXPECT_EQ(rig.logs, (std::vector<std::string>{"'App51' encerrou · fechando a aba 5",
                                                "'App71' encerrou · fechando a aba 7"}));
  rig.driver.runFor(1s);
  EXPECT_EQ(rig.ids(), std::vector<int64_t>{6});
  EXPECT_EQ(rig.journal, (std::vector<std::string>{"returned 51", "returned 71"}));

  rig.tabs->windowVanished(61);
  EXPECT_EQ(rig.logs.back(), "janela de 'App61' fechou · fechando a aba 6");
  EXPECT_EQ(rig.tabs->vanishedWindows.get().count(61), 1u);
  rig.driver.runFor(1s);
  EXPECT_TRUE(rig.ids().empty());
}

// A press and its checks are one step of the accessibility queue: other accessibility work posted while
// the checks wait runs after the last of them, whether the window stays or goes at a check.
TEST(TabClosingTest, AccessibilityWorkPostedDuringAPressesChecksRunsAfterTheLastCheck) {
  struct Case {
    const char* name;
    bool goesAtThirdCheck;
    int checks;
  };
  for (const Case c : {Case{"stays", false, WindowTabs::closeChecks}, Case{"goes", true, 3}}) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.add({.id = 2, .windowId = 20, .pid = 22});
    rig.hold(2, ipad);
    rig.windowsThere[20] = true;
    ASSERT_TRUE(rig.tabs->closeWindowOnMac(20, ipad));
    rig.driver.runFor(500ms);
    ASSERT_EQ(rig.count("exists?"), 2);
    if (c.goesAtThirdCheck) rig.windowsThere[20] = false;
    rig.core->axQueue().post([&] { rig.note("other"); });
    rig.driver.runUntilIdle();
    EXPECT_EQ(rig.count("exists?"), c.checks);
    ASSERT_FALSE(rig.journal.empty());
    EXPECT_EQ(rig.journal.back(), "other") << "the other job ran between the checks";
  }
}

TEST(TabClosingTest, APressThatTheAppAnswersWithAQuestionIsCheckedFifteenTimesWithoutBlocking) {
  Rig rig;
  rig.add({.id = 2, .windowId = 20, .pid = 22});
  rig.hold(2, ipad);
  rig.windowsThere[20] = true;
  const auto start = HostClock::now();
  ASSERT_TRUE(rig.tabs->closeWindowOnMac(20, ipad));
  bool probeRan = false;
  rig.core->serial.enqueue([&]() -> boost::asio::awaitable<void> {
    probeRan = true;
    co_return;
  });
  rig.driver.runFor(1s);
  EXPECT_TRUE(probeRan) << "the serial chain runs while the checks wait";
  EXPECT_EQ(rig.count("exists?"), 5);
  rig.driver.runUntilIdle();
  EXPECT_EQ(rig.count("exists?"), WindowTabs::closeChecks);
  EXPECT_GE(HostClock::now() - start, 3s);
  EXPECT_EQ(rig.logs, (std::vector<std::string>{"fechar no Mac · janela 20 a pedido de iPad: pressed",
                                                "fechar no Mac · janela 20 segue aberta (o app pediu confirmação?)"}));
  EXPECT_EQ(rig.ids(), std::vector<int64_t>{2}) << "the tab stays";

  // Outcomes other than a press are logged by their case and not checked.
  rig.closerAnswer = WindowCloser::Outcome::failedWith(-25204);
  rig.tabs->closeWindowOnMac(20, ipad);
  rig.driver.runUntilIdle();
  EXPECT_EQ(rig.logs.back(), "fechar no Mac · janela 20 a pedido de iPad: failed(-25204)");
  EXPECT_EQ(rig.count("exists?"), WindowTabs::closeChecks);
  // The assistant's window is never pressed.
  rig.agentHeld = {2};
  EXPECT_FALSE(rig.tabs->closeWindowOnMac(20, ipad));
  EXPECT_EQ(rig.logs.back(), "fechar no Mac recusado: a janela 20 é da Rodazi");
}

TEST(TabClosingTest, DeparturesParkOrCloseWhatNobodyElseHolds) {
  struct Held {
    int64_t id;
    std::optional<PromptKind> kind;
  };
  struct Case {
    const char* name;
    ViewerId leaving;
    std::vector<Held> held;
    bool drives = false;
    bool secondConnection = false;
    std::optional<int64_t> agentFocus;
    std::vector<int64_t> parked;
    std::vector<std::string> expectedLogs;
    std::vector<std::string> expectedJournal;
    std::optional<ViewerId> seatAfter;
  };
  const std::vector<Case> cases = {
      {"a device's only connection", ipad, {{3, {}}, {8, {}}}, true, false, {}, {3, 8},
       {"aparelho que conduzia saiu · Mac livre", "2 aba(s) estacionada(s) por 240 min à espera de iPad"},
       {"governor", "releaseUnwatched", "capturePause", "cursors"}, std::nullopt},
      {"another connection of the device takes the seat", ipad, {{3, {}}}, true, true, {}, {3},
       {"1 aba(s) estacionada(s) por 240 min à espera de iPad"}, {"releaseUnwatched", "capturePause", "cursors"},
       ipadPane},
      {"a pane's floating prompts close", ipadPane,
       {{3, PromptKind::dialog}, {4, PromptKind::tool}, {5, PromptKind::system}, {6, {}}}, false, false, {}, {5, 6},
       {"2 aba(s) estacionada(s) por 240 min à espera de iPad",
        "2 aba(s) flutuante(s) da segunda conexão fechada(s) · a janela fica no Mac"},
       {"returned 30", "returned 40", "releaseUnwatched", "capturePause", "cursors"}, ipad},
      {"a viewer without a device id", anonymous, {{3, {}}, {4, {}}}, false, false, {}, {}, {},
       {"returned 30", "returned 40", "releaseUnwatched", "capturePause", "cursors"}, ipad},
      {"the assistant with its focus on one of its tabs", agent, {{0, {}}, {4, {}}, {9, {}}}, false, false, 9, {},
       {"2 aba(s) do agente fechada(s) · janela devolvida à tela"},
       {"keep 9", "returned 40", "returned 90", "releaseUnwatched", "capturePause", "cursors"}, ipad},
      // Its focus is on no tab of its own: the lowest tab it holds (the shared one) keeps its screen.
      {"the assistant focused elsewhere", agent, {{4, {}}, {9, {}}}, false, false, 7, {},
       {"2 aba(s) do agente fechada(s) · janela devolvida à tela"},
       {"keep 2", "returned 40", "returned 90", "releaseUnwatched", "capturePause", "cursors"}, ipad},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.person(agent, "Rodazi", std::nullopt, "agent");
    rig.person(anonymous, std::nullopt, std::nullopt);
    if (c.secondConnection || c.leaving == ipadPane) rig.person(ipadPane, "iPad", "ipad-1", "pane");
    rig.drive(c.drives ? std::optional<ViewerId>(c.leaving) : std::optional<ViewerId>(ipad));
    for (const auto& h : c.held) {
      if (h.id == 0)
        rig.add({.id = 0});
      else
        rig.add({.id = h.id, .windowId = h.id * 10, .isPrompt = h.kind.has_value(), .promptKind = h.kind});
      rig.hold(h.id, c.leaving);
    }
    rig.add({.id = 2, .windowId = 20});  // shared with the iPhone: neither parked nor closed
    rig.hold(2, c.leaving);
    rig.hold(2, iphone);
    if (c.agentFocus) rig.focus(agent, *c.agentFocus);
    rig.tabs->dropFocus(c.leaving);
    rig.driver.runFor(1s);
    EXPECT_FALSE(rig.core->viewer(c.leaving)) << c.name;
    EXPECT_EQ(rig.logs, c.expectedLogs) << c.name;
    EXPECT_EQ(rig.journal, c.expectedJournal) << c.name;
    const auto parked = rig.tabs->parked.get().all();
    EXPECT_EQ(std::vector<int64_t>(parked.begin(), parked.end()), c.parked) << c.name;
    EXPECT_EQ(rig.core->activeViewer.get(), c.seatAfter) << c.name;
    EXPECT_EQ(rig.tabs->holders(2), std::vector<ViewerId>{iphone}) << c.name;
    EXPECT_TRUE(rig.tabs->tab(2)) << c.name;

    // A second call for the same identity finds nothing to do.
    rig.logs.clear();
    rig.journal.clear();
    rig.tabs->dropFocus(c.leaving);
    rig.driver.runFor(1s);
    EXPECT_TRUE(rig.logs.empty()) << c.name;
    EXPECT_EQ(rig.journal, (std::vector<std::string>{"releaseUnwatched", "capturePause", "cursors"})) << c.name;
  }
}

// A device's main connections (a window and a command beside it) see one set
// of tabs: a new one holds what the first holds, a tab either focuses is
// held by both, and one leaving takes nothing from the other. A pane keeps
// its own tabs, and another device is never given them.
TEST(TabClosingTest, ADevicesMainConnectionsShareItsTabsAndLeaveThemToEachOther) {
  constexpr ViewerId ipadAgain = 6;  // a second main connection of the iPad
  Rig rig;
  rig.person(ipadPane, "iPad", "ipad-1", "pane");
  for (int64_t id : {3, 4, 5}) rig.add({.id = id, .windowId = id * 10});
  rig.hold(3, ipad);
  rig.hold(4, ipad);
  rig.hold(5, iphone);
  rig.person(ipadAgain, "iPad", "ipad-1");
  for (ViewerId v : {ipadAgain, ipadPane, iphone}) rig.tabs->shareDeviceTabs(v);
  EXPECT_EQ(rig.tabs->tabsOwnedBy(ipadAgain), (std::set<int64_t>{3, 4}));
  EXPECT_TRUE(rig.tabs->tabsOwnedBy(ipadPane).empty());
  EXPECT_EQ(rig.tabs->tabsOwnedBy(iphone), (std::set<int64_t>{5}));
  EXPECT_TRUE(rig.logged("2 aba(s) de iPad também nesta conexão"));
  std::vector<int64_t> listed;
  for (const auto& t : rig.tabs->viewerTabs(ipadAgain).items) listed.push_back(t.id);
  EXPECT_EQ(listed, (std::vector<int64_t>{3, 4}));

  // A tab one of them focuses later is the other's too; not the pane's, nor the iPhone's.
  rig.add({.id = 7, .windowId = 70});
  rig.tabs->claimForDevice(7, ipadAgain);
  EXPECT_EQ(rig.tabs->holders(7), (std::vector<ViewerId>{ipad, ipadAgain}));

  // The first leaving parks nothing: the second still holds every tab.
  rig.tabs->dropFocus(ipad);
  rig.driver.runFor(1s);
  EXPECT_TRUE(rig.tabs->parked.get().all().empty());
  EXPECT_EQ(rig.tabs->tabsOwnedBy(ipadAgain), (std::set<int64_t>{3, 4, 7}));
  // The last one leaving parks them for the device.
  rig.tabs->dropFocus(ipadAgain);
  rig.driver.runFor(1s);
  const auto parked = rig.tabs->parked.get().all();
  EXPECT_EQ(std::vector<int64_t>(parked.begin(), parked.end()), (std::vector<int64_t>{3, 4, 7}));
}

// A device's main connections hold its tabs together, so its close from either lets the tab go for
// both (a view's link and a command's, say); another device's hold still keeps the tab open.
TEST(TabClosingTest, ADevicesCloseFromAnyOfItsMainConnectionsLetsTheTabGo) {
  constexpr ViewerId ipadAgain = 6;  // a second main connection of the iPad
  Rig rig;
  rig.person(ipadAgain, "iPad", "ipad-1");
  rig.drive(ipadAgain);
  rig.add({.id = 3, .windowId = 30, .pid = 77, .active = true});
  rig.add({.id = 4, .windowId = 40, .pid = 78});
  rig.tabs->claimForDevice(3, ipad);
  rig.tabs->claimForDevice(4, ipad);
  rig.hold(4, iphone);
  rig.focus(ipad, 3);

  // Held by the iPhone too: the iPad's two connections let it go, the iPhone keeps it.
  rig.request(ipadAgain, ClientMessage{client::TabClose{4}});
  EXPECT_EQ(rig.ids(), (std::vector<int64_t>{3, 4}));
  EXPECT_EQ(rig.tabs->holders(4), std::vector<ViewerId>{iphone});

  // Held by the iPad's connections alone, the one the other connection shows: it closes.
  rig.request(ipadAgain, ClientMessage{client::TabClose{3}});
  EXPECT_EQ(rig.ids(), std::vector<int64_t>{4});
  EXPECT_TRUE(rig.noted("decide 77 30 App30 iPad"));
  EXPECT_FALSE(rig.core->viewer(ipad)->focusedTab);
}

TEST(TabClosingTest, TheLastGalleryViewerLeavingQueuesTheGalleryJob) {
  for (bool another : {false, true}) {
    Rig rig;
    rig.core->withViewer(ipad, [](Viewer& v) { v.wantsGallery = true; });
    if (another) rig.core->withViewer(iphone, [](Viewer& v) { v.wantsGallery = true; });
    rig.tabs->dropFocus(ipad);
    EXPECT_EQ(rig.count("gallery"), another ? 0 : 1);
    EXPECT_EQ(rig.tabs->galleryIsOpen(), another);
  }
}

TEST(TabClosingTest, ParkedTabsComeBackWithTheirZoomOrCloseAfterFourHours) {
  struct Case {
    const char* name;
    HostClock::duration away;  // none: never comes back in the test
    bool returns;
    std::vector<std::string> expectedJournal;
    std::vector<std::string> expectedLogs;
  };
  const std::vector<Case> cases = {
      {"back after two minutes", 2min, true, {}, {"3 aba(s) devolvida(s) a iPad"}},
      {"back after ten minutes", 10min, true,
       {"undoParkedZoom 3 9", "setZoom 3 2", "setZoom 9 -1"},
       {"3 aba(s) devolvida(s) a iPad", "zoom de 'App30' reaplicado na volta (2 passo(s))",
        "zoom de 'App90' reaplicado na volta (-1 passo(s))"}},
      {"never back", 4h + 30s, false,
       {"undoParkedZoom 3 9", "returned 30", "returned 80", "returned 90", "capturePause"},
       {"3 aba(s) estacionada(s) expiraram · fechando"}},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.drive(iphone);  // somebody drives: no orphan windows are put back
    rig.add({.id = 3, .windowId = 30, .zoomSteps = 2});
    rig.add({.id = 8, .windowId = 80});
    rig.add({.id = 9, .windowId = 90, .zoomSteps = -1});
    for (int64_t t : {3, 8, 9}) rig.hold(t, ipad);
    // The geometry's parked-zoom job: it undoes each window's zoom and notes the steps.
    rig.parkedZoomJob = [&rig](std::vector<int64_t> ids) {
      for (int64_t id : ids) {
        const int64_t steps = rig.tabs->tab(id)->state.get().zoomSteps;
        rig.tabs->parked.with([&](ParkedTabs& p) { p = p.notingZoomTaken(steps, id); });
      }
    };
    rig.tabs->startParkedSweeper();
    rig.tabs->dropFocus(ipad);
    rig.driver.runFor(1s);
    rig.logs.clear();
    rig.journal.clear();
    rig.driver.runFor(c.away);
    if (c.returns) {
      rig.person(11, "iPad", "ipad-1");
      rig.tabs->reclaimParkedTabs("ipad-1", 11);
      rig.driver.runFor(1s);
      EXPECT_EQ(rig.tabs->holders(3), std::vector<ViewerId>{11}) << c.name;
      EXPECT_EQ(rig.ids(), (std::vector<int64_t>{3, 8, 9})) << c.name;
    } else {
      EXPECT_TRUE(rig.ids().empty()) << c.name;
    }
    EXPECT_TRUE(rig.tabs->parked.get().isEmpty()) << c.name;
    EXPECT_EQ(rig.journal, c.expectedJournal) << c.name;
    EXPECT_EQ(rig.logs, c.expectedLogs) << c.name;
  }
}

TEST(TabClosingTest, AReturnFindsNothingWhenItsTabsClosedAndTheSweeperPutsOrphansBackWhileNobodyDrives) {
  Rig rig;
  rig.add({.id = 3, .windowId = 30});
  rig.park({3}, "ipad-1");
  rig.tabs->parked.with([](ParkedTabs& p) { p = p.notingZoomTaken(4, 3); });
  rig.tabs->removeTab(3);
  rig.tabs->reclaimParkedTabs("ipad-1", ipad);
  EXPECT_TRUE(rig.logs.empty());
  EXPECT_EQ(rig.tabs->parked.get(), ParkedTabs{}) << "the group and its zoom leave the record all the same";

  // Nobody drives and the assistant holds nothing: every sweep asks, even with nothing parked.
  rig.tabs->startParkedSweeper();
  rig.driver.runFor(95s);
  EXPECT_EQ(rig.count("orphans ninguém conduz"), 3);
  rig.drive(ipad);
  rig.driver.runFor(60s);
  EXPECT_EQ(rig.count("orphans ninguém conduz"), 3);
  rig.drive(std::nullopt);
  rig.agentHeld = {1};
  rig.driver.runFor(60s);
  EXPECT_EQ(rig.count("orphans ninguém conduz"), 3);
  // A new sweeper replaces the old one: one sweep per 30 s, not two.
  rig.agentHeld.clear();
  rig.tabs->startParkedSweeper();
  rig.driver.runFor(31s);
  EXPECT_EQ(rig.count("orphans ninguém conduz"), 4);

  // With nothing parked the sweeper still goes on, one sweep every 30 s, for
  // as long as the engine lives; a run to idle is not kept going by it.
  rig.driver.runFor(60s);
  EXPECT_TRUE(rig.tabs->sweeperRuns());
  EXPECT_EQ(rig.count("orphans ninguém conduz"), 6);
  rig.driver.runUntilIdle();
  EXPECT_EQ(rig.count("orphans ninguém conduz"), 6);
  rig.driver.runFor(30s);
  EXPECT_EQ(rig.count("orphans ninguém conduz"), 7);

  // The 30 s count a sleep of the Mac: a sweep the Mac slept through comes at wake.
  rig.driver.runFor(10s);
  rig.driver.sleepMachine(25s);
  rig.driver.runFor(100ms);
  EXPECT_EQ(rig.count("orphans ninguém conduz"), 8);
}

TEST(TabClosingTest, AClaimTakesATabFromItsHoldersOnlyWhenItMay) {
  Rig rig;
  rig.person(ipadPane, "iPad", "ipad-1", "pane");
  rig.add({.id = 3, .windowId = 30});
  rig.hold(3, ipad);
  rig.focus(ipad, 3);
  rig.request(iphone, ClientMessage{client::TabClaim{3}});
  EXPECT_EQ(rig.logs.back(), "aba 3 é de outro aparelho · claim ignorado");
  rig.request(ipadPane, ClientMessage{client::TabClaim{3}});
  EXPECT_EQ(rig.logs.back(), "aba 'w30' passa para iPad sem ativar");
  EXPECT_EQ(rig.tabs->holders(3), std::vector<ViewerId>{ipadPane});
  rig.request(iphone, ClientMessage{client::TabClaim{12}});
  EXPECT_EQ(rig.logs.back(), "aba 12 não pode ser trazida · claim ignorado");
}

}  // namespace corvane::tab_closing_test

// ---- On the stand-in Mac, through the engine's wiring ------------------------------------

namespace corvane::mac_close_test {

constexpr ViewerId ipad = 1;

class MacCloseTest : public corvane::test::EngineTest {
 protected:
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  int existsChecks = 0;

  void SetUp() override {
    EngineTest::SetUp();
    // The usual scene, plus a TextPad window whose close button asks to save changes first.
    auto scene = boost::json::parse(platform::sim::SimMac::defaultSceneText());
    for (auto& app : scene.as_object()["apps"].as_array()) {
      auto& o = app.as_object();
      if (o.at("name").as_string() != "TextPad") continue;
      o["windows"].as_array().push_back(boost::json::parse(
          R"({"number": 106, "title": "Draft.txt", "bounds": [200, 120, 700, 500], "confirmsClose": true})"));
    }
    const auto problem = mac->loadScene(scene);
    ASSERT_FALSE(problem) << *problem;
    build([&](Engine::Collaborators& c) {
      c.platform = mac->platform();
      c.tabs.windowExists = [this, ax = c.platform.accessibility](int64_t pid, int64_t windowId) {
        ++existsChecks;
        return WindowCloser::exists(*ax, pid, windowId);
      };
    });
    channel->authenticate(ipad);
    channel->name(ipad, "iPad");
    engine->core().withViewer(ipad, [](Viewer& v) { v.protocolVersion = 4; });
  }
  void TearDown() override {
    engine.reset();
    driver->runFor(100ms);
  }
  WindowTabs& tabs() { return *engine->component<WindowTabs>(); }
  int64_t open(int64_t windowId) {
    requestOpen(ipad, windowId);
    const auto t = tabs().tabShowing(windowId);
    if (!t)
      for (const auto& line : logs()) ADD_FAILURE() << line;
    return t ? t->id : -1;
  }
  void closeOnMac(int64_t windowId) {
    engine->core().handler(ClientKind::windowCloseOnMac)(ipad, ClientMessage{client::WindowCloseOnMac{windowId}});
  }
  bool logged(const std::string& line) const {
    const auto all = logs();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
};


TEST_F(MacCloseTest, APressedCloseButtonMakesTheWindowVanishAndItsTabClose) {
  const int64_t id = open(101);
  ASSERT_GT(id, 0);
  auto appLists = [this] {
    const auto types = channel->typesTo(ipad);
    return std::count(types.begin(), types.end(), "apps");
  };
  const auto listsBefore = appLists();
  closeOnMac(101);
  driver->runFor(2s);
  EXPECT_GT(appLists(), listsBefore) << "the device's app list follows the closed window";
  EXPECT_TRUE(logged("fechar no Mac · janela 101 a pedido de iPad: pressed"));
  EXPECT_EQ(mac->journal("window.close").size(), 1u);
  EXPECT_TRUE(logged("janela de 'TextPad' fechou · fechando a aba " + std::to_string(id)));
  EXPECT_FALSE(tabs().tab(id));
  EXPECT_LE(existsChecks, 1) << "the first check after the press finds it gone";
}

TEST_F(MacCloseTest, AWindowThatConfirmsCloseIsCheckedFifteenTimesAndItsTabStays) {
  const int64_t id = open(106);
  ASSERT_GT(id, 0);
  const auto start = HostClock::now();
  closeOnMac(106);
  std::optional<HostClock::time_point> probed;
  engine->probeQueue([&] { probed = HostClock::now(); });
  driver->runFor(4s);
  ASSERT_TRUE(probed);
  EXPECT_LT(*probed - start, 1s) << "the serial chain is not held up by the checks";
  EXPECT_TRUE(logged("fechar no Mac · janela 106 a pedido de iPad: pressed"));
  EXPECT_EQ(existsChecks, WindowTabs::closeChecks);
  EXPECT_TRUE(logged("fechar no Mac · janela 106 segue aberta (o app pediu confirmação?)"));
  EXPECT_EQ(mac->journal("saveChanges").size(), 1u);
  EXPECT_TRUE(tabs().tab(id)) << "the tab stays while the app asks";
}

}  // namespace corvane::mac_close_test
