// Following windows in virtual time. Over the tabs component alone: the menu
// watch and its refusals, apps started by a pick, one wait per app, the
// opening notices, adoption's last refusals, and the tab whose window a pick
// replaced; that component has no window lister here, so a tab opening shows
// as its "não encontrada" line and, for a viewer, that viewer's `open_failed`.
// Over the stand-in Mac (FollowRule): the follow rule for touches, the system's
// own surfaces, menu picks reaching it through created windows, and Close
// Window aimed at a tab's own window.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>

#include "../Engine/EngineFixture.h"
#include "CorvaneEngine/Tabs/NewWindowFollowing.h"
#include "CorvaneEngine/Tabs/WindowQueries.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "TabsLaunchKit.h"
#include "platform/sim/SimMac.h"

using namespace std::chrono_literals;

namespace corvane::window_following_test {

constexpr ViewerId ipad = 1;
constexpr ViewerId iphone = 2;
constexpr ViewerId agent = 4;
constexpr int64_t notesPid = 700;
constexpr int64_t viewerPid = 800;

// A host-clock deadline as the app's wait keeps it, on the sleep-counting clock.
SleepCountingClock::time_point counted(HostClock::time_point deadline) {
  return SleepCountingClock::now() + (deadline - HostClock::now());
}

AppWindow appWindow(int64_t id, int64_t pid, bool standard = true, std::string app = "Notes") {
  AppWindow w;
  w.id = id;
  w.pid = pid;
  w.app = std::move(app);
  w.isStandard = standard;
  return w;
}

std::shared_ptr<Tab> tabOf(int64_t id, int64_t windowId, int64_t pid, std::string app = "Notes") {
  Tab::Fixed f;
  f.id = id;
  WindowInfo w;
  w.id = windowId;
  w.pid = pid;
  w.app = std::move(app);
  f.info = w;
  Tab::State s;
  s.started = true;
  return std::make_shared<Tab>(std::move(f), s);
}

struct WindowFollowing : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<test::RecordingChannel> channel = std::make_shared<test::RecordingChannel>();
  std::unique_ptr<EngineCore> core = std::make_unique<EngineCore>(ctx, test::testConfig(), HostTrials{}, channel);
  std::shared_ptr<WindowTabs> tabs;
  std::vector<std::string> logs;
  std::vector<std::string> journal;
  std::optional<AppWindow> focused;
  std::set<int64_t> offeredPanels;

  void SetUp() override {
    core->callbacks.onLog = [this](const std::string& l) { logs.push_back(l); };
    tabs = WindowTabs::make(*core, nullptr);
    TabFollowing f;
    f.watchWindows = [this](int64_t pid, std::function<void()> ready) {
      note("watch " + std::to_string(pid));
      ready();
    };
    f.unwatchWindows = [this](int64_t pid) { note("unwatch " + std::to_string(pid)); };
    f.endContextMenus = [this](int64_t pid) { note("menusEnd " + std::to_string(pid)); };
    f.focusedWindow = [this](int64_t) { return focused; };
    f.follow = [this](const AppWindow& w) { note("follow " + std::to_string(w.id)); };
    f.onscreenWindowIds = [] { return std::set<int64_t>{41, 42}; };
    f.panelOffered = [this](int64_t w) { return offeredPanels.contains(w); };
    tabs->setFollowing(std::move(f));
    TabClosing c;
    c.forgetAdapted = [this](std::optional<int64_t> w) { note("forget " + std::to_string(w.value_or(0))); };
    tabs->setClosing(std::move(c));
    person(ipad, "iPad");
    person(iphone, "iPhone");
    person(agent, "Rodazi", "agent");
  }

  void person(ViewerId id, std::string name, std::optional<std::string> role = std::nullopt) {
    channel->authenticate(id);
    channel->name(id, name);
    core->withViewer(id, [&](Viewer& v) {
      v.role = role;
      v.protocolVersion = 4;
    });
  }
  void note(std::string line) { journal.push_back(std::move(line)); }
  int noted(std::string_view line) const { return int(std::count(journal.begin(), journal.end(), line)); }
  int logged(std::string_view line) const { return int(std::count(logs.begin(), logs.end(), line)); }
  bool opened(int64_t windowId) const { return logged("janela " + std::to_string(windowId) + " não encontrada") > 0; }
  // The opening was made for this viewer: it is the one told how it ended.
  bool openedFor(ViewerId viewer, int64_t windowId) const {
    for (const auto& o : channel->objectsTo(viewer))
      if (o.at("type").as_string() == "open_failed" && o.contains("windowId") &&
          o.at("windowId").to_number<int64_t>() == windowId)
        return true;
    return false;
  }
  int openings(ViewerId viewer, bool done) const {
    int n = 0;
    for (const auto& o : channel->objectsTo(viewer))
      if (o.at("type").as_string() == "app_opening" && o.contains("done") == done) ++n;
    return n;
  }
};

TEST_F(WindowFollowing, AMenuPicksWindowBecomesATabOnlyInTime) {
  struct Case {
    const char* name;
    HostClock::duration at;
    AppWindow window;
    bool taken;
    std::string line;  // the refusal line, when refused
  };
  const std::vector<Case> cases = {
      {"new window at 2 s", 2s, appWindow(50, notesPid), true, ""},
      {"new window at 3.5 s", 3500ms, appWindow(52, notesPid), false,
       "janela 52 de 'Notes' depois do menu · não vira aba (fora do prazo)"},
      {"the front window", 1s, appWindow(41, notesPid), false,
       "janela 41 de 'Notes' depois do menu · não vira aba (já estava na tela)"},
      {"a small dialog", 1s, appWindow(51, notesPid, false), false,
       "janela 51 de 'Notes' depois do menu · não vira aba (não é janela de aba)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logs.clear();
    tabs->followMenuWindow(notesPid, ipad);
    EXPECT_EQ(logged("vigia do menu ligada · pid 700 · 2 janelas já na tela"), 1);
    driver.runFor(c.at);
    EXPECT_EQ(tabs->adoptAfterMenu(c.window), c.taken);
    driver.runFor(1s);
    EXPECT_EQ(openedFor(ipad, c.window.id), c.taken);
    if (!c.taken) {
      EXPECT_EQ(logged(c.line), 1);
    }
    driver.runFor(20s);
  }
}

TEST_F(WindowFollowing, AnAppStartedWithin3SecondsCountsUntil18) {
  tabs->followMenuWindow(notesPid, ipad);
  driver.runFor(2s);
  tabs->menuAppStarted(viewerPid, "Viewer");
  EXPECT_EQ(logged("'Viewer' começou depois de um menu · procurando a janela nova"), 1);
  driver.runFor(8s);  // 10 s after the pick
  EXPECT_TRUE(tabs->adoptAfterMenu(appWindow(60, viewerPid, true, "Viewer")));
  driver.runFor(1s);
  EXPECT_TRUE(openedFor(ipad, 60));

  // A start 4 s after the next pick does not count; its window meets no note.
  tabs->followMenuWindow(notesPid, iphone);
  driver.runFor(4s);
  tabs->menuAppStarted(900, "Late");
  EXPECT_EQ(logged("'Late' (pid 900) veio à frente 4.0 s depois do menu · não conta para a vigia"), 1);
  logs.clear();
  EXPECT_FALSE(tabs->adoptAfterMenu(appWindow(61, 900, true, "Late")));
  EXPECT_TRUE(logs.empty());
}

TEST_F(WindowFollowing, AStartedAppsRefusedWindowsAreNotedWithTheirReason) {
  tabs->followMenuWindow(notesPid, ipad);
  driver.runFor(1s);
  tabs->menuAppStarted(viewerPid, "Viewer");
  driver.runFor(4s);
  EXPECT_FALSE(tabs->adoptAfterMenu(appWindow(62, viewerPid, false, "Viewer")));
  EXPECT_EQ(logged("janela 62 de 'Viewer' depois do menu · não vira aba (não é janela de aba)"), 1);
  driver.runFor(14s);  // 19 s after the pick
  EXPECT_FALSE(tabs->adoptAfterMenu(appWindow(63, viewerPid, true, "Viewer")));
  EXPECT_EQ(logged("janela 63 de 'Viewer' depois do menu · não vira aba (fora do prazo)"), 1);
  driver.runFor(1s);
  EXPECT_FALSE(opened(62));
  EXPECT_FALSE(opened(63));
  EXPECT_TRUE(tabs->menuFollow.get().has_value()) << "an expired watch stays until the next pick";
  EXPECT_EQ(tabs->menuFollowPid(), std::nullopt);
}

TEST_F(WindowFollowing, OnePickGivesOneTabAndAPickerThatLeftGetsNone) {
  tabs->followMenuWindow(notesPid, ipad);
  driver.runFor(1s);
  EXPECT_TRUE(tabs->adoptAfterMenu(appWindow(50, notesPid)));
  EXPECT_FALSE(tabs->adoptAfterMenu(appWindow(52, notesPid)));
  driver.runFor(1s);
  EXPECT_TRUE(openedFor(ipad, 50));
  EXPECT_FALSE(opened(52));

  // The picker left before its window came: the watch is spent, nothing opens, nothing is logged.
  tabs->followMenuWindow(notesPid, iphone);
  channel->leave(iphone);
  logs.clear();
  EXPECT_FALSE(tabs->adoptAfterMenu(appWindow(53, notesPid)));
  EXPECT_FALSE(tabs->menuFollow.get().has_value());
  driver.runFor(1s);
  EXPECT_FALSE(opened(53));
  EXPECT_TRUE(logs.empty());
}

TEST_F(WindowFollowing, OneWaitPerAppWhoseDeadlineOnlyMovesLater) {
  const auto t0 = HostClock::now();
  const auto counted0 = SleepCountingClock::now();
  tabs->awaitWindow(notesPid, t0 + 3s);
  tabs->awaitWindow(notesPid, t0 + 2s);
  tabs->awaitWindow(notesPid, t0 + 5s);
  EXPECT_EQ(noted("watch 700"), 3);  // the watch is asked on every call
  EXPECT_EQ(tabs->awaiting.get().at(notesPid), counted0 + 5s);
  driver.runFor(4900ms);
  EXPECT_EQ(noted("unwatch 700"), 0);
  driver.runFor(200ms);
  EXPECT_EQ(noted("unwatch 700"), 1);
  EXPECT_EQ(noted("menusEnd 700"), 1);
  EXPECT_FALSE(tabs->awaiting.get().contains(notesPid));

  // An app with a tab stays watched when its wait ends.
  tabs->appendTab(tabOf(3, 41, notesPid));
  tabs->awaitWindow(notesPid, HostClock::now() + 1s);
  driver.runFor(2s);
  EXPECT_EQ(noted("unwatch 700"), 1);
}

// An app's wait for its window and a replaced window's 3 s count a sleep of the Mac: each one the Mac
// slept through is over at wake.
TEST_F(WindowFollowing, TheWaitsForAWindowCountASleepOfTheMac) {
  tabs->awaitWindow(notesPid, HostClock::now() + 5s);
  driver.runFor(1s);
  driver.sleepMachine(10s);
  driver.runFor(100ms);
  EXPECT_EQ(noted("unwatch 700"), 1);
  EXPECT_FALSE(tabs->awaiting.get().contains(notesPid));

  tabs->appendTab(tabOf(101, 101, notesPid));
  tabs->followMenuWindow(notesPid, ipad);
  driver.runFor(500ms);
  tabs->windowVanished(101);
  ASSERT_EQ(tabs->replacingTabs.get().size(), 1u);
  driver.runFor(10ms);
  driver.sleepMachine(5s);
  driver.runFor(100ms);
  EXPECT_FALSE(tabs->tab(101));
  EXPECT_EQ(logged("nenhuma janela nova depois do menu · fechando a aba 101"), 1);
}

TEST_F(WindowFollowing, TheFocusedWindowIsReviewedOnlyWhileTheAppIsAwaited) {
  focused = appWindow(70, notesPid);
  tabs->reviewFocusedWindow(notesPid);
  EXPECT_EQ(noted("follow 70"), 0);
  tabs->awaitWindow(notesPid, HostClock::now() + 1s);  // the watch is ready at once here
  EXPECT_EQ(noted("follow 70"), 1);
}

TEST_F(WindowFollowing, AnOpeningIsAnnouncedOnceAndEndsWithDoneOnceUnlessAdopted) {
  auto active = tabOf(3, 41, notesPid);
  tabs->appendTab(active);
  for (ViewerId v : {ipad, agent}) core->withViewer(v, [](Viewer& r) { r.focusedTab = 3; });
  ActivatedApp app{viewerPid, "Viewer", std::string("com.example.viewer")};
  tabs->announceOpening(app, *active);
  tabs->announceOpening(app, *active);
  EXPECT_EQ(openings(ipad, false), 1);
  EXPECT_EQ(openings(agent, false), 0);
  EXPECT_EQ(logged("'Viewer' abrindo · avisado a 1 aparelho(s)"), 1);

  tabs->endOpening(viewerPid);
  tabs->endOpening(viewerPid);
  EXPECT_EQ(openings(ipad, true), 1);
  EXPECT_EQ(openings(iphone, true), 1);  // every authenticated person, focused or not
  EXPECT_EQ(openings(agent, true), 0);
  EXPECT_EQ(logged("'Viewer' não virou aba · aviso de abertura encerrado"), 1);

  // Nobody focused: the line is still written; an adopted opening ends silently.
  ActivatedApp other{901, "Other", std::nullopt};
  tabs->announceOpening(other, *tabOf(9, 99, 1));
  EXPECT_EQ(logged("'Other' abrindo · avisado a 0 aparelho(s)"), 1);
  tabs->adopt(appWindow(80, 901, true, "Other"), false, *active);
  tabs->endOpening(901);
  EXPECT_EQ(logged("'Other' não virou aba · aviso de abertura encerrado"), 0);
}

TEST_F(WindowFollowing, AdoptionKeepsOutWhatWasJustHandedBackOrOfferedAsASheet) {
  auto active = tabOf(3, 41, notesPid);
  tabs->appendTab(active);
  tabs->returnedWindows.with([](auto& r) { r[50] = HostClock::now(); });
  driver.runFor(5s);
  tabs->adopt(appWindow(50, notesPid), true, *active);
  driver.runFor(1s);  // 6 s after the hand-back by now
  EXPECT_EQ(logged("janela de 'Notes' devolvida pelo aparelho agora · não reabre em aba"), 1);
  EXPECT_FALSE(opened(50));
  tabs->adopt(appWindow(50, notesPid), true, *active);
  driver.runFor(1s);
  EXPECT_EQ(logged("janela nova de 'Notes' no app da aba ativa · abrindo em aba"), 1);
  EXPECT_TRUE(opened(50));

  offeredPanels = {55};
  tabs->adopt(appWindow(55, notesPid), false, *active);
  EXPECT_EQ(logged("painel de arquivo de 'Notes' está na folha do aparelho · não abre aba"), 1);

  AppWindow palette = appWindow(56, notesPid, false);
  tabs->adopt(palette, false, *active);
  palette.traits = AXWindowTraits{"AXWindow", "AXFloatingWindow", std::nullopt, std::nullopt, 200, 300};
  tabs->adopt(palette, false, *active);
  EXPECT_EQ(logged("janela nova de 'Notes' ignorada: não é janela padrão"), 1);
  EXPECT_EQ(logged("janela nova de 'Notes' ignorada: não é janela padrão (" + palette.traits->summary() + ")"), 1);
  driver.runFor(1s);
  EXPECT_FALSE(opened(55));
  EXPECT_FALSE(opened(56));
}

TEST_F(WindowFollowing, AForeignAppComingForwardIsNotedOncePerName) {
  tabs->noteForeignFront("Mail");
  tabs->noteForeignFront("Mail");
  tabs->noteForeignFront("Maps");
  EXPECT_EQ(logged("'Mail' veio para a frente enquanto a Rodazi trabalha · não é dela, fica onde está"), 1);
  EXPECT_EQ(logged("'Maps' veio para a frente enquanto a Rodazi trabalha · não é dela, fica onde está"), 1);
}

TEST_F(WindowFollowing, ARecentTouchKeepsTheAppWatchedUntil6SecondsAfterIt) {
  tabs->lastInputAt.set(HostClock::now());
  driver.runFor(2s);
  tabs->stopFollowing(notesPid);
  driver.runFor(3900ms);
  EXPECT_EQ(noted("unwatch 700"), 0);
  driver.runFor(200ms);
  EXPECT_EQ(noted("unwatch 700"), 1);
  // Without a recent touch or a wait, the watch ends at once.
  tabs->stopFollowing(viewerPid);
  EXPECT_EQ(noted("unwatch 800"), 1);
}

TEST_F(WindowFollowing, AReplacedWindowsTabWaitsForTheNewOne) {
  struct Case {
    const char* name;
    HostClock::duration vanishesAt;
    std::optional<HostClock::duration> newWindowAfter;  // after the vanishing
    bool waits;
  };
  const std::vector<Case> cases = {
      {"replaced 1 s later", 500ms, 1s, true},
      {"never replaced", 500ms, std::nullopt, true},
      {"closed 4 s after the pick", 4s, std::nullopt, false},
  };
  int64_t window = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logs.clear();
    const int64_t old = ++window, fresh = ++window;
    tabs->appendTab(tabOf(old, old, notesPid));
    tabs->followMenuWindow(notesPid, ipad);
    driver.runFor(c.vanishesAt);
    tabs->windowVanished(old);
    const std::string waitLine =
        "janela de 'Notes' fechou depois de um menu · a aba " + std::to_string(old) + " espera a janela nova";
    EXPECT_EQ(logged(waitLine), c.waits ? 1 : 0);
    if (c.newWindowAfter) {
      driver.runFor(*c.newWindowAfter);
      EXPECT_TRUE(tabs->tab(old));  // the old tab stays until the new one opened
      EXPECT_TRUE(tabs->adoptAfterMenu(appWindow(fresh, notesPid)));
    }
    driver.runFor(200ms);
    if (c.waits && !c.newWindowAfter) {
      EXPECT_TRUE(tabs->tab(old));
    }
    driver.runFor(5s);
    EXPECT_FALSE(tabs->tab(old));
    const std::string noneLine = "nenhuma janela nova depois do menu · fechando a aba " + std::to_string(old);
    EXPECT_EQ(logged(noneLine), c.waits && !c.newWindowAfter ? 1 : 0);
    if (c.newWindowAfter) {
      EXPECT_TRUE(openedFor(ipad, fresh));
    }
    if (!c.waits) {
      EXPECT_EQ(logged("janela de 'Notes' fechou · fechando a aba " + std::to_string(old)), 1);
    }
    EXPECT_TRUE(tabs->replacingTabs.get().empty());
    driver.runFor(20s);
  }
}

TEST_F(WindowFollowing, VanishedStampsCountFor10Seconds) {
  tabs->noteVanished(1);
  driver.runFor(9s);
  tabs->noteVanished(2);
  EXPECT_TRUE(tabs->vanishedWindows.get().contains(1));
  driver.runFor(1s);
  tabs->noteVanished(3);
  EXPECT_FALSE(tabs->vanishedWindows.get().contains(1));
  EXPECT_TRUE(tabs->vanishedWindows.get().contains(2));
}

// ---- The follow rule over the stand-in Mac ----------------------------------------

constexpr ViewerId followIpad = 7;

const char* kFollowScene = R"({
  "displays": [{"id": 1, "name": "Main", "main": true, "origin": [0, 0],
                "modes": [{"points": [1920, 1080], "pixels": [1920, 1080], "refresh": 60, "current": true}]}],
  "apps": [
    {"bundleId": "com.example.notes", "name": "Notes", "running": {"pid": 100},
     "windows": [{"number": 11, "title": "Notes", "bounds": [100, 100, 700, 500]}]},
    {"bundleId": "com.example.paint", "name": "Paint", "running": {"pid": 200}},
    {"bundleId": "com.apple.SecurityAgent", "name": "SecurityAgent", "running": {"pid": 300}},
    {"bundleId": "com.apple.loginwindow", "name": "loginwindow", "running": {"pid": 400}},
    {"bundleId": "com.example.agentd", "name": "Sharing", "running": {"pid": 500,
     "bundlePath": "/System/Library/CoreServices/SharingAgent"}}
  ]
})";

class FollowRule : public tabs_launch_kit::TabsLaunchTest {
 public:
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  std::shared_ptr<NewWindowFollowing> following;
  std::vector<std::pair<int64_t, int64_t>> closes;  // pid, window
  WindowCloser::Outcome closeOutcome{WindowCloser::Outcome::pressed};

  void SetUp() override {
    TabsLaunchTest::SetUp();
    ASSERT_EQ(mac->loadScene(boost::json::parse(kFollowScene)), std::nullopt);
    TabClosing closing;
    closing.windowCloser = [this](int64_t pid, int64_t windowId) {
      closes.emplace_back(pid, windowId);
      return closeOutcome;
    };
    tabs->setClosing(std::move(closing));
    TabFollowing f;
    f.onscreenWindowIds = [ws = mac->platform().windowServer] { return WindowQueries::onscreenWindowIds(*ws); };
    f.viewersFocused = [](int64_t) { return std::vector<ViewerId>{followIpad}; };
    tabs->setFollowing(std::move(f));
    NewWindowFollowing::Services s;
    s.workspace = mac->platform().workspace;
    following = NewWindowFollowing::make(*core, tabs, std::move(s));
    channel->authenticate(followIpad);
    channel->name(followIpad, "iPad");
  }
  // A started, active tab of window 11 of Notes, held by the iPad.
  std::shared_ptr<Tab> activeNotesTab() {
    Tab::Fixed f;
    f.id = 1;
    f.info = tabs_launch_kit::window(11, 100, 800, 600, "Notes");
    Tab::State s;
    s.started = true;
    s.isActive = true;
    auto t = std::make_shared<Tab>(std::move(f), s);
    tabs->appendTab(t);
    hold(1, followIpad);
    return t;
  }
  void created(const AppWindow& w) { following->follow(WindowFollow::WindowCreated{w.pid}, w, std::nullopt); }
  std::vector<std::string> axAnswers() const {
    std::vector<std::string> out;
    for (const auto& o : channel->objectsTo(followIpad))
      if (o.at("type").as_string() == "ax")
        out.push_back(o.contains("error") ? std::string(o.at("error").as_string())
                                          : std::string(o.at("action").as_string()));
    return out;
  }
};

TEST_F(FollowRule, ANewWindowOfTheWatchedAppIsAdoptedWithoutATouch) {
  activeNotesTab();
  created(appWindow(12, 100, true, "Notes"));
  driver.runUntilIdle();
  EXPECT_TRUE(logged("janela nova de 'Notes' no app da aba ativa · abrindo em aba"));
}

TEST_F(FollowRule, AnotherAppsWindowLongAfterATouchIsLoggedAndLeft) {
  activeNotesTab();
  tabs->lastInputAt.set(HostClock::now());
  driver.runFor(7s);
  created(appWindow(21, 200, true, "Paint"));
  driver.runUntilIdle();
  EXPECT_TRUE(logged("janela nova de 'Paint' ignorada: sem toque recente"));
  EXPECT_FALSE(loggedPart("abrindo em aba"));
  // Within the touch's reach it follows.
  tabs->lastInputAt.set(HostClock::now());
  created(appWindow(22, 200, true, "Paint"));
  driver.runUntilIdle();
  EXPECT_TRUE(logged("janela nova de 'Paint' após um toque · abrindo em aba"));
}

TEST_F(FollowRule, TheSystemsOwnSurfacesNeverFollowAndOnlyTheLoginWindowIsSilent) {
  activeNotesTab();
  tabs->lastInputAt.set(HostClock::now());
  created(appWindow(31, 300, true, "SecurityAgent"));
  created(appWindow(51, 500, true, "Sharing"));
  created(appWindow(41, 400, true, "loginwindow"));
  driver.runUntilIdle();
  EXPECT_EQ(logs, (std::vector<std::string>{"'SecurityAgent' é do sistema · não vira aba por toque",
                                            "'Sharing' é do sistema · não vira aba por toque"}));
}

TEST_F(FollowRule, WhileTheDesktopIsActiveNothingFollowsATouch) {
  tabs->lastInputAt.set(HostClock::now());
  created(appWindow(21, 200, true, "Paint"));
  following->follow(WindowFollow::AppActivated{200}, std::nullopt, ActivatedApp{200, "Paint", std::nullopt});
  driver.runUntilIdle();
  EXPECT_TRUE(logs.empty());
}

TEST_F(FollowRule, AnAppBroughtForwardAfterATouchIsAnnouncedOnceAndAwaited) {
  activeNotesTab();
  tabs->lastInputAt.set(HostClock::now());
  const auto touch = HostClock::now();
  driver.runFor(2s);
  const ActivatedApp paint{200, "Paint", "com.example.paint"};
  following->follow(WindowFollow::AppActivated{200}, std::nullopt, paint);
  following->follow(WindowFollow::AppActivated{200}, std::nullopt, paint);
  ASSERT_TRUE(tabs->awaiting.get().contains(200));
  EXPECT_EQ(tabs->awaiting.get().at(200), counted(touch + WindowFollow::inputWindow));
  std::vector<bool> notices;
  for (const auto& o : channel->objectsTo(followIpad))
    if (o.at("type").as_string() == "app_opening") notices.push_back(o.contains("done"));
  EXPECT_EQ(notices, std::vector<bool>{false});
  // No window came: the wait lapses and the notice ends.
  driver.runUntilIdle();
  notices.clear();
  for (const auto& o : channel->objectsTo(followIpad))
    if (o.at("type").as_string() == "app_opening") notices.push_back(o.contains("done"));
  EXPECT_EQ(notices, (std::vector<bool>{false, true}));
  EXPECT_TRUE(logged("'Paint' não virou aba · aviso de abertura encerrado"));
  EXPECT_TRUE(tabs->awaiting.get().empty());
}

TEST_F(FollowRule, WhileTheAssistantDrivesAForeignAppIsNotedOnce) {
  activeNotesTab();
  core->withViewer(9, [](Viewer& v) { v.role = std::string(Viewer::agentRole); });
  core->activeViewer.set(ViewerId(9));
  tabs->lastInputAt.set(HostClock::now());
  created(appWindow(21, 200, true, "Paint"));
  created(appWindow(22, 200, true, "Paint"));
  driver.runUntilIdle();
  EXPECT_EQ(logs, std::vector<std::string>{
                      "'Paint' veio para a frente enquanto a Rodazi trabalha · não é dela, fica onde está"});
}

TEST_F(FollowRule, AMenuPickFollowsItsAppThreeSecondsAndAnAppItStartedEighteen) {
  const auto armed = HostClock::now();
  tabs->followMenuWindow(100, followIpad);
  EXPECT_TRUE(loggedPart("vigia do menu ligada · pid 100 · "));
  EXPECT_EQ(tabs->awaiting.get().at(100), counted(armed + 3s));

  driver.runFor(1s);
  tabs->menuAppStarted(200, "Paint");
  EXPECT_TRUE(logged("'Paint' começou depois de um menu · procurando a janela nova"));
  EXPECT_EQ(tabs->awaiting.get().at(200), counted(armed + 18s));

  driver.runFor(3s);
  tabs->menuAppStarted(300, "Late");
  EXPECT_TRUE(logged("'Late' (pid 300) veio à frente 4.0 s depois do menu · não conta para a vigia"));
  EXPECT_FALSE(tabs->awaiting.get().contains(300));

  // A window of the started app within 18 s goes to the picker, once.
  driver.runFor(6s);
  created(appWindow(23, 200, true, "Paint"));
  EXPECT_TRUE(logged("janela nova de 'Paint' depois de um menu · abrindo em aba"));
  EXPECT_FALSE(tabs->menuFollow.get().has_value());
}

TEST_F(FollowRule, CloseWindowAnswersAfterThePress) {
  const auto t = activeNotesTab();
  struct Case {
    const char* what;
    std::optional<ViewerId> driver;
    WindowCloser::Outcome outcome;
    std::string answer;
    bool pressed;
    bool sharedWithPhone = false;  // the tab has a second holder: the verdict refuses
  };
  const std::vector<Case> cases = {
      {"pressed", followIpad, {WindowCloser::Outcome::pressed}, "menu", true},
      {"no button", followIpad, {WindowCloser::Outcome::noButton}, std::string(NewWindowFollowing::closeRefusedText), true},
      {"verdict refuses", ViewerId(8), {WindowCloser::Outcome::pressed},
       std::string(NewWindowFollowing::closeRefusedText), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    closes.clear();
    logs.clear();
    const auto before = axAnswers().size();
    core->activeViewer.set(c.driver);
    if (c.sharedWithPhone) hold(1, 8);
    closeOutcome = c.outcome;
    following->closeWindowFromMenu(*t, 11, "m1", followIpad);
    driver.runUntilIdle();
    EXPECT_EQ(closes.size(), c.pressed ? 1u : 0u);
    const auto answers = axAnswers();
    ASSERT_EQ(answers.size(), before + 1);
    EXPECT_EQ(answers.back(), c.answer);
    EXPECT_EQ(logged("Close Window vai à janela 11 da aba, não à principal do app"),
              c.outcome.kind == WindowCloser::Outcome::pressed && c.pressed);
  }
}

TEST_F(FollowRule, TabLookups) {
  const auto t = activeNotesTab();
  EXPECT_EQ(tabs->appTab(1), t);
  EXPECT_EQ(tabs->appTab(std::nullopt), nullptr);
  EXPECT_EQ(tabs->appTab(42), nullptr);
  Tab::Fixed desktop;
  desktop.id = EngineCore::displayTabId;
  tabs->appendTab(std::make_shared<Tab>(std::move(desktop)));
  ASSERT_NE(tabs->tab(EngineCore::displayTabId), nullptr);
  EXPECT_EQ(tabs->appTab(EngineCore::displayTabId), nullptr);
}

}  // namespace corvane::window_following_test
