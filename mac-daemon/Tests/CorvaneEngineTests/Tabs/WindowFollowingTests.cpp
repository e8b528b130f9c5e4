// Following new windows into tabs on the stand-in Mac in virtual time: the
// touch rule, the system's own surfaces, the armed menu pick and its app
// starts, and Close Window aimed at a tab's own window.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "CorvaneEngine/Tabs/WindowFollowing.h"
#include "TabsLaunchKit.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
using namespace corvane::tabs_launch_kit;
using namespace std::chrono_literals;

namespace window_following_test {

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

AppWindow appWindow(int64_t id, int64_t pid, std::string app, bool standard = true) {
  AppWindow w;
  w.id = id;
  w.pid = pid;
  w.app = std::move(app);
  w.isStandard = standard;
  return w;
}

class WindowFollowingTest : public TabsLaunchTest {
 public:
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  std::shared_ptr<WindowFollowing> following;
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
    WindowFollowing::Services s;
    s.workspace = mac->platform().workspace;
    s.windowServer = mac->platform().windowServer;
    s.viewersFocused = [](int64_t) { return std::vector<ViewerId>{followIpad}; };
    following = WindowFollowing::make(*core, tabs, std::move(s));
    channel->authenticate(followIpad);
    channel->name(followIpad, "iPad");
  }
  // A started, active tab of window 11 of Notes, held by the iPad.
  std::shared_ptr<Tab> activeNotesTab() {
    Tab::Fixed f;
    f.id = 1;
    f.info = window(11, 100, 800, 600, "Notes");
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

}  // namespace window_following_test

using namespace window_following_test;

TEST_F(WindowFollowingTest, ANewWindowOfTheWatchedAppIsAdoptedWithoutATouch) {
  activeNotesTab();
  created(appWindow(12, 100, "Notes"));
  driver.runUntilIdle();
  EXPECT_TRUE(logged("janela nova de 'Notes' no app da aba ativa · abrindo em aba"));
}

TEST_F(WindowFollowingTest, AnotherAppsWindowLongAfterATouchIsLoggedAndLeft) {
  activeNotesTab();
  tabs->lastInputAt.set(HostClock::now());
  driver.runFor(7s);
  created(appWindow(21, 200, "Paint"));
  driver.runUntilIdle();
  EXPECT_TRUE(logged("janela nova de 'Paint' ignorada: sem toque recente"));
  EXPECT_FALSE(loggedPart("abrindo em aba"));
  // Within the touch's reach it follows.
  tabs->lastInputAt.set(HostClock::now());
  created(appWindow(22, 200, "Paint"));
  driver.runUntilIdle();
  EXPECT_TRUE(logged("janela nova de 'Paint' após um toque · abrindo em aba"));
}

TEST_F(WindowFollowingTest, TheSystemsOwnSurfacesNeverFollowAndOnlyTheLoginWindowIsSilent) {
  activeNotesTab();
  tabs->lastInputAt.set(HostClock::now());
  created(appWindow(31, 300, "SecurityAgent"));
  created(appWindow(51, 500, "Sharing"));
  created(appWindow(41, 400, "loginwindow"));
  driver.runUntilIdle();
  EXPECT_EQ(logs, (std::vector<std::string>{"'SecurityAgent' é do sistema · não vira aba por toque",
                                            "'Sharing' é do sistema · não vira aba por toque"}));
}

TEST_F(WindowFollowingTest, WhileTheDesktopIsActiveNothingFollowsATouch) {
  tabs->lastInputAt.set(HostClock::now());
  created(appWindow(21, 200, "Paint"));
  following->follow(WindowFollow::AppActivated{200}, std::nullopt, ActivatedApp{200, "Paint", std::nullopt});
  driver.runUntilIdle();
  EXPECT_TRUE(logs.empty());
}

TEST_F(WindowFollowingTest, AnAppBroughtForwardAfterATouchIsAnnouncedOnceAndAwaited) {
  activeNotesTab();
  tabs->lastInputAt.set(HostClock::now());
  const auto touch = HostClock::now();
  driver.runFor(2s);
  const ActivatedApp paint{200, "Paint", "com.example.paint"};
  following->follow(WindowFollow::AppActivated{200}, std::nullopt, paint);
  following->follow(WindowFollow::AppActivated{200}, std::nullopt, paint);
  ASSERT_TRUE(following->awaiting.get().contains(200));
  EXPECT_EQ(following->awaiting.get().at(200), touch + WindowFollow::inputWindow);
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
  EXPECT_TRUE(following->awaiting.get().empty());
}

TEST_F(WindowFollowingTest, WhileTheAssistantDrivesAForeignAppIsNotedOnce) {
  activeNotesTab();
  core->withViewer(9, [](Viewer& v) { v.role = std::string(Viewer::agentRole); });
  core->activeViewer.set(ViewerId(9));
  tabs->lastInputAt.set(HostClock::now());
  created(appWindow(21, 200, "Paint"));
  created(appWindow(22, 200, "Paint"));
  driver.runUntilIdle();
  EXPECT_EQ(logs, std::vector<std::string>{
                      "'Paint' veio para a frente enquanto a Rodazi trabalha · não é dela, fica onde está"});
}

TEST_F(WindowFollowingTest, AMenuPickFollowsItsAppThreeSecondsAndAnAppItStartedEighteen) {
  const auto armed = HostClock::now();
  following->followMenuWindow(100, followIpad);
  EXPECT_TRUE(loggedPart("vigia do menu ligada · pid 100 · "));
  EXPECT_EQ(following->awaiting.get().at(100), armed + 3s);

  driver.runFor(1s);
  following->menuAppStarted(200, "Paint");
  EXPECT_TRUE(logged("'Paint' começou depois de um menu · procurando a janela nova"));
  EXPECT_EQ(following->awaiting.get().at(200), armed + 18s);

  driver.runFor(3s);
  following->menuAppStarted(300, "Late");
  EXPECT_TRUE(logged("'Late' (pid 300) veio à frente 4.0 s depois do menu · não conta para a vigia"));
  EXPECT_FALSE(following->awaiting.get().contains(300));

  // A window of the started app within 18 s goes to the picker, once.
  driver.runFor(6s);
  created(appWindow(23, 200, "Paint"));
  EXPECT_TRUE(logged("janela nova de 'Paint' depois de um menu · abrindo em aba"));
  EXPECT_FALSE(following->menuFollow.get().has_value());
}

TEST_F(WindowFollowingTest, AMenuPickRefusesWindowsItDoesNotOwnWithTheirReason) {
  following->followMenuWindow(100, followIpad);
  created(appWindow(11, 100, "Notes"));  // already on screen at the pick
  created(appWindow(13, 100, "Notes", false));
  driver.runFor(4s);
  created(appWindow(14, 100, "Notes"));
  EXPECT_TRUE(logged("janela 11 de 'Notes' depois do menu · não vira aba (já estava na tela)"));
  EXPECT_TRUE(logged("janela 13 de 'Notes' depois do menu · não vira aba (não é janela de aba)"));
  EXPECT_TRUE(logged("janela 14 de 'Notes' depois do menu · não vira aba (fora do prazo)"));
  EXPECT_FALSE(loggedPart("depois de um menu · abrindo em aba"));
}

TEST_F(WindowFollowingTest, CloseWindowAnswersAfterThePress) {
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
      {"no button", followIpad, {WindowCloser::Outcome::noButton}, std::string(WindowFollowing::closeRefusedText), true},
      {"verdict refuses", ViewerId(8), {WindowCloser::Outcome::pressed},
       std::string(WindowFollowing::closeRefusedText), false, true},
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

TEST_F(WindowFollowingTest, TabLookups) {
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
