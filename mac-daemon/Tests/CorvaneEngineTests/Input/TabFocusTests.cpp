// A device's `tab` "activate", the activation job and bringing a tab's
// window forward, over the recording neighbours of the input fixture.
#include "InputFixture.h"

namespace input_test {

using namespace std::chrono_literals;

TEST_F(InputTest, ADeviceThatDoesNotDriveIsToldWhoDoesAndAMissingTabIsGone) {
  addTab({.id = 1, .windowId = 101});
  viewer(7, std::nullopt, true);
  viewer(8, std::nullopt, false);
  channel->name(7, "iPad da Ana");
  send(8, client::TabActivate{1});
  ASSERT_EQ(typesTo(8), std::vector<std::string>{"tab_busy"});
  EXPECT_EQ(channel->objectsTo(8)[0].at("device").as_string(), "iPad da Ana");
  EXPECT_EQ(channel->objectsTo(8)[0].at("windowId").as_int64(), 101);
  EXPECT_EQ(logsWith("activate da aba 1 ignorado: dispositivo não conduz o Mac · quem conduz é iPad da Ana"), 1u);

  channel->name(7, "");
  send(8, client::TabActivate{1});
  EXPECT_EQ(channel->objectsTo(8)[1].at("device").as_string(), "outro dispositivo");

  send(7, client::TabActivate{42});
  ASSERT_EQ(typesTo(7), std::vector<std::string>{"tab_gone"});
  EXPECT_EQ(channel->objectsTo(7)[0].at("tab").as_int64(), 42);
  EXPECT_EQ(logsWith("aba 42 não existe · activate ignorado · aviso ao aparelho"), 1u);
}

TEST_F(InputTest, APersonReturningToItsTabTheAssistantWorksInNeedsNoSeat) {
  auto tab = addTab({.id = 1, .windowId = 101, .adapted = true, .active = false});
  viewer(7, std::nullopt, true);
  viewer(8, std::nullopt, false);
  tabs->claimForDevice(1, 8);
  agent->held = {1};
  send(8, client::TabActivate{1});
  driver.runUntilIdle();
  EXPECT_TRUE(typesTo(8).empty()) << "no tab_busy although another device drives";
  EXPECT_EQ(core->viewer(8)->focusedTab, 1);
  EXPECT_EQ(core->activeViewer.get(), std::optional<ViewerId>(7)) << "the seat stays where it was";
  ASSERT_FALSE(effects.empty());
  EXPECT_EQ(effects.front(), "release except 1") << "a full activation ran";
  EXPECT_TRUE(tab->isActive());

  // A tab it does not hold yet still needs the seat.
  addTab({.id = 2, .windowId = 102, .active = false});
  agent->held = {1, 2};
  send(8, client::TabActivate{2});
  EXPECT_EQ(typesTo(8), std::vector<std::string>{"tab_busy"});
}

TEST_F(InputTest, ActivatingTheFocusedActiveTabOnlyRaisesItAndRefreshesTheCursor) {
  auto tab = addTab({.id = 1, .windowId = 101, .adapted = true});
  viewer(7, 1);
  send(7, client::TabActivate{1});
  driver.runUntilIdle();
  EXPECT_EQ(windowInput->calls, std::vector<std::string>{"makeActive 401 101"});
  EXPECT_EQ(effects, std::vector<std::string>{"cursor 1"}) << "no activation job, only the cursor";
  EXPECT_EQ(capturers[1]->cursor, std::vector<bool>{true});
  EXPECT_TRUE(tab->keyframeCauses.get().pending.empty()) << "no keyframe is forced";
}

// Activations that change nothing (a missing tab, the tab already in front)
// write their lines within the device's bound: 100 at once, then one every
// 10 s, with a count of what was left out before the next.
TEST_F(InputTest, ActivationsThatChangeNothingWriteABoundedNumberOfLines) {
  addTab({.id = 1, .windowId = 101, .adapted = true});
  viewer(7, 1);
  windowInput->answers = ActiveWindowCheck::alreadyActive();
  const int sent = 1000;
  for (int i = 0; i < sent; ++i) {
    send(7, client::TabActivate{1});
    send(7, client::TabActivate{777});
  }
  driver.runUntilIdle();
  EXPECT_EQ(windowInput->calls.size(), std::size_t(sent)) << "every activation still raises";
  const auto told = typesTo(7);
  EXPECT_EQ(std::count(told.begin(), told.end(), "tab_gone"), sent) << "and every missing tab is told";
  EXPECT_EQ(logsWith("frente · aba 1 'TextPad' na ativação"), std::size_t(RefusalLines::burst));
  EXPECT_EQ(logsWith("aba 777 não existe · activate ignorado"), std::size_t(RefusalLines::burst));
  runFor(10s);
  send(7, client::TabActivate{1});
  driver.runUntilIdle();
  EXPECT_EQ(logsWith("ativações sem efeito de dispositivo · " + std::to_string(sent - RefusalLines::burst) +
                     " linhas deixadas fora do registro"),
            1u);
  EXPECT_EQ(logsWith("frente · aba 1 'TextPad' na ativação"), std::size_t(RefusalLines::burst) + 1);
}

TEST_F(InputTest, ActivatingAnActiveTabFromAnotherTabFocusRunsTheJobWithoutASecondRaise) {
  auto tab = addTab({.id = 1, .windowId = 101, .adapted = true});
  addTab({.id = 2, .windowId = 102, .active = false});
  viewer(7, 2);
  activationTarget = FitTarget::make(1180, 0.75, 2, 3024);
  send(7, client::TabActivate{1});
  driver.runUntilIdle();
  EXPECT_EQ(windowInput->calls, std::vector<std::string>{"makeActive 401 101"}) << "raised once, on the message";
  EXPECT_EQ(effects, (std::vector<std::string>{"release except 1", "cursor 1", "fit 1 1180 seq -", "quality 1",
                                                "announce 1", "fresh 1"}));
  EXPECT_EQ(tab->keyframeCauses.get().pending, std::vector<std::string>{"ativação"});
  EXPECT_EQ(core->viewer(7)->focusedTab, 1);
  EXPECT_EQ(tabs->holders(1), std::vector<ViewerId>{7});
}

TEST_F(InputTest, ActivationStartsFullQualityFitsRaisesAnnouncesAndSendsAStill) {
  auto tab = addTab({.id = 1, .windowId = 101, .adapted = true, .active = false});
  viewer(7, std::nullopt);
  activationTarget = FitTarget::make(1180, 0.75, 2, 3024);
  fitKeeps = false;
  windowInput->answers = ActiveWindowCheck::alreadyActive();
  send(7, client::TabActivate{1});
  driver.runUntilIdle();
  EXPECT_EQ(effects, (std::vector<std::string>{"release except 1", "cursor 1", "blackReturn 1 ignoring 2",
                                                "quality 1", "fit 1 1180 seq -", "quality 1", "announce 1",
                                                "jpeg 1 ativação", "fresh 1"}));
  EXPECT_TRUE(tab->isActive());
  EXPECT_EQ(capturers[1]->reconfigured, (std::vector<std::pair<int, int>>{{1600, 30}})) << "fps lowered to the cap";
  EXPECT_EQ(tab->state.get().fullWidth, 1600);
  EXPECT_EQ(tab->keyframeCauses.get().pending, std::vector<std::string>{"ativação"});
  EXPECT_EQ(windowInput->calls, std::vector<std::string>{"makeActive 401 101"});
  EXPECT_EQ(logsWith("frente · aba 1 'TextPad' na ativação · antes: — · já estava na frente · 0 ms"), 1u);
  EXPECT_TRUE(typesTo(7).empty()) << "a window in front is not a failure to tell";
}

// The device that asks for a tab hears of it once its window is in front, so
// what it sends next lands there; a window the Mac did not bring forward is
// told to that device before the tab is announced.
TEST_F(InputTest, TheAskedTabIsAnnouncedOnceItsWindowIsInFrontOrTheDeviceIsToldItIsNot) {
  addTab({.id = 1, .windowId = 101, .adapted = true, .active = false});
  viewer(7, std::nullopt);
  send(7, client::TabActivate{1});
  runFor(1s);
  EXPECT_EQ(std::count(effects.begin(), effects.end(), "announce 1"), 0) << "the raise has not reported yet";
  windowInput->answerRaises(ActiveWindowCheck::broughtForward(false, false));
  driver.runUntilIdle();
  EXPECT_EQ(std::count(effects.begin(), effects.end(), "announce 1"), 1);
  ASSERT_EQ(typesTo(7), std::vector<std::string>{"error"});
  EXPECT_EQ(channel->objectsTo(7)[0].at("message").as_string(),
            "not_front: the window of 'TextPad' (tab 1) did not come to the front of the Mac; input sent for it "
            "would reach another window. Bring the tab forward and try again");

  // A tab that is already active, asked for from another tab, is raised once, by its activation.
  addTab({.id = 2, .windowId = 102, .adapted = true, .pid = 402});
  viewer(8, 1);
  effects.clear();
  send(8, client::TabActivate{2});
  EXPECT_TRUE(windowInput->pendingRaises.empty()) << "not raised on the message";
  driver.runUntilIdle();
  EXPECT_EQ(windowInput->calls.back(), "makeActive 402 102");
  EXPECT_EQ(std::count(windowInput->calls.begin(), windowInput->calls.end(), "makeActive 402 102"), 1);
}

// A device that keeps typing and tapping after its tab's window closed on the Mac (the tab gone
// from the list while the device still names it, or ended under it): the input is dropped at
// once, so nothing reaches the window that came to the front in its place and nothing waits for
// it, and the device is told once that its tab is gone. A device that never had a tab, and the
// desktop tab, still send their keys to the front.
TEST_F(InputTest, InputForATabWhoseWindowClosedIsDroppedAtOnceAndToldOnce) {
  addTab({.id = 0, .windowId = std::nullopt});
  addTab({.id = 1, .windowId = 101, .adapted = true});
  viewer(7, 1);
  viewer(8, std::nullopt);
  core->withViewer(8, [](Viewer& v) { v.endedTab = 1; });
  tabs->removeTab(1);
  auto keyDowns = [&] {
    const auto events = mac->postedEvents();
    return std::count_if(events.begin(), events.end(),
                         [](const auto& e) { return e.event.type == platform::EventType::keyDown; });
  };
  auto flood = [&](ViewerId v) {
    const InputInjector::OwnerScope owner(v);
    for (int i = 0; i < 500; ++i) {
      send(v, client::TypeText{"hello"});
      send(v, client::Key{"a", {}});
      send(v, client::Tap{0.5, 0.5});
      send(v, client::Scroll{});
    }
  };
  for (ViewerId v : {ViewerId(7), ViewerId(8)}) {
    flood(v);
    driver.runUntilIdle();
    EXPECT_TRUE(mac->postedEvents().empty()) << v;
    EXPECT_TRUE(windowInput->calls.empty()) << v;
    const auto types = typesTo(v);
    EXPECT_EQ(std::count(types.begin(), types.end(), "tab_gone"), 1) << v;
    ASSERT_FALSE(channel->objectsTo(v).empty());
    EXPECT_EQ(channel->objectsTo(v).back().at("tab").as_int64(), 1) << v;
  }
  EXPECT_EQ(logsWith("aba 1 não existe · entrada de"), 2u);

  auto type = [&](ViewerId v) {
    const InputInjector::OwnerScope owner(v);
    send(v, client::TypeText{"hi"});
    driver.runUntilIdle();
  };
  viewer(9, std::nullopt);
  type(9);
  EXPECT_EQ(keyDowns(), 2) << "a device without a tab types where the Mac has the keyboard";
  core->withViewer(7, [](Viewer& v) { v.focusedTab = 0; });
  type(7);
  EXPECT_EQ(keyDowns(), 4) << "the desktop tab's keys go to the front";
}

// A device's text and keys for its tab wait until the tab's window is in front
// with the keyboard; when the window stays behind (refused, another window of
// the app in front, no answer) nothing is typed anywhere and the device is told.
TEST_F(InputTest, KeysWaitForTheirTabsWindowAndGoNowhereElse) {
  addTab({.id = 1, .windowId = 101, .adapted = true});
  viewer(7, 1);
  auto keyDowns = [&] {
    const auto events = mac->postedEvents();
    return std::count_if(events.begin(), events.end(),
                         [](const auto& e) { return e.event.type == platform::EventType::keyDown; });
  };
  auto type = [&](const std::string& text) {
    const InputInjector::OwnerScope owner(7);
    send(7, client::TypeText{text});
  };
  type("hi");
  runFor(100ms);
  EXPECT_EQ(keyDowns(), 0) << "held until the window reports";
  EXPECT_EQ(windowInput->calls, std::vector<std::string>{"makeActive 401 101"});
  windowInput->answerRaises(ActiveWindowCheck::alreadyActive());
  driver.runUntilIdle();
  EXPECT_EQ(keyDowns(), 2);
  EXPECT_EQ(logsWith("antes da tecla"), 0u) << "a window already in front is not logged";

  struct Case {
    const char* name;
    std::optional<ActiveWindowCheck> answer;  // none: no answer at all
  };
  const Case cases[] = {
      {"refused", ActiveWindowCheck::broughtForward(false, false)},
      {"another window of the app is main", ActiveWindowCheck::broughtForward(true, false)},
      {"not made main", ActiveWindowCheck::madeMain(false)},
      {"no answer", std::nullopt},
  };
  std::size_t told = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    type("no");
    {
      const InputInjector::OwnerScope owner(7);
      send(7, client::Key{"return", {}});
    }
    if (c.answer) windowInput->answerRaises(*c.answer);
    runFor(2s);
    windowInput->pendingRaises.clear();
    EXPECT_EQ(keyDowns(), 2) << "nothing typed into another window";
    const auto types = typesTo(7);
    ASSERT_GT(types.size(), told);
    EXPECT_EQ(channel->objectsTo(7)[told].at("message").as_string(),
              "not_front: the window of 'TextPad' (tab 1) did not come to the front of the Mac; nothing was typed. "
              "Bring the tab forward and try again");
    told = types.size();
  }
  EXPECT_GE(logsWith("frente · aba 1 'TextPad' antes da tecla"), 3u);
}

// A running tab brought forward may hold a picture older than its window (what
// a device typed just before it looks): it opens on a one-off capture. A tab
// whose capture only now begins sends the window as it is without one.
TEST_F(InputTest, ARunningTabOpensOnAFreshCaptureAndAStartingOneWithout) {
  struct Case {
    const char* name;
    bool active, started, fresh;
  };
  const Case cases[] = {
      {"in scene, running", true, true, true},
      {"out of scene, running", false, true, true},
      {"never started", false, false, false},
  };
  int64_t id = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    addTab({.id = id, .windowId = 100 + id, .adapted = true, .active = c.active, .started = c.started});
    effects.clear();
    core->serial.enqueue([&]() -> boost::asio::awaitable<void> { co_await focus->activate(id, true, true); });
    driver.runUntilIdle();
    const auto fresh = std::count(effects.begin(), effects.end(), "fresh " + std::to_string(id));
    EXPECT_EQ(fresh, c.fresh ? 1 : 0);
    if (c.fresh) EXPECT_EQ(effects.back(), "fresh " + std::to_string(id)) << "after the tab was fitted and announced";
  }
}

TEST_F(InputTest, AFailedRestartIsLoggedButTheDeviceStillGetsTheWindowAndAStill) {
  auto tab = addTab({.id = 1, .windowId = 101, .adapted = true, .active = false});
  viewer(7, std::nullopt);
  capturers[1]->reconfigureGives.reset();
  driver.runUntilIdle();
  core->serial.enqueue([&]() -> boost::asio::awaitable<void> { co_await focus->activate(1, true, true); });
  driver.runUntilIdle();
  EXPECT_EQ(logsWith("erro ao ativar a aba 1: "), 1u);
  EXPECT_EQ(windowInput->calls, std::vector<std::string>{"makeActive 401 101"});
  ASSERT_GE(effects.size(), 3u);
  EXPECT_EQ(effects[effects.size() - 3], "announce 1");
  EXPECT_EQ(effects[effects.size() - 2], "jpeg 1 ativação");
  EXPECT_EQ(effects.back(), "fresh 1");
  EXPECT_TRUE(tab->isActive());

  core->serial.enqueue([&]() -> boost::asio::awaitable<void> { co_await focus->activate(9, true, true); });
  driver.runUntilIdle();
  EXPECT_EQ(logs.back(), "aba 9 não existe");
}

TEST_F(InputTest, PromptsComeForwardByTheirStyleAndToolsKeepTheKeyboardBelow) {
  Tab::Fixed f;
  f.id = 3;
  WindowInfo w;
  w.id = 303;
  w.app = "Paleta";
  w.pid = 450;
  f.info = w;
  f.isPrompt = true;
  f.promptKind = PromptKind::tool;
  auto tool = std::make_shared<Tab>(std::move(f));
  int completions = 0;
  focus->bringTabForward(tool, "na ativação", [&] { ++completions; });
  ASSERT_EQ(windowInput->calls, std::vector<std::string>{"makeKey 450 303 nofocus"});
  windowInput->answerRaises(ActiveWindowCheck::madeMain(false));
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(logsWith("frente · aba 3 'Paleta' na ativação · ferramenta, o foco fica na janela de baixo · antes: — · "
                     "não virou a janela principal do app"),
            1u);

  // A window that is neither adapted nor a prompt is not raised, but the completion runs.
  auto plain = addTab({.id = 4, .windowId = 404});
  focus->bringTabForward(plain, "na ativação", [&] { ++completions; });
  EXPECT_EQ(completions, 2);
  EXPECT_EQ(windowInput->calls.size(), 1u);
}

TEST_F(InputTest, APromptTabIsRaisedAsItsKindAsks) {
  // Each prompt kind, with and without the app it belongs to; none of these windows is adapted.
  struct Case {
    const char* name;
    bool isPrompt;
    std::optional<PromptKind> kind;
    std::optional<int64_t> basePid;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"dialog", true, PromptKind::dialog, std::nullopt, {"makeKey 450 303 focus"}},
      {"tool", true, PromptKind::tool, 77, {"makeKey 450 303 nofocus"}},
      {"system of an app", true, PromptKind::system, 77, {"makeKey 450 303 focus"}},
      {"system of no app", true, PromptKind::system, std::nullopt, {}},
      {"prompt without a kind", true, std::nullopt, 77, {}},
      {"no prompt", false, PromptKind::dialog, 77, {}},
  };
  for (const auto& c : cases) {
    windowInput->calls.clear();
    Tab::Fixed f;
    f.id = 3;
    WindowInfo w;
    w.id = 303;
    w.app = "Aviso";
    w.pid = 450;
    f.info = w;
    f.isPrompt = c.isPrompt;
    f.promptKind = c.kind;
    f.basePid = c.basePid;
    auto tab = std::make_shared<Tab>(std::move(f));
    int completions = 0;
    focus->bringTabForward(tab, "na ativação", [&] { ++completions; });
    EXPECT_EQ(windowInput->calls, c.calls) << c.name;
    windowInput->answerRaises(ActiveWindowCheck::alreadyActive());
    EXPECT_EQ(completions, 1) << c.name;
  }
}

TEST_F(InputTest, EachRaiseOutcomeHasItsWords) {
  using C = ActiveWindowCheck;
  const std::pair<C, std::string_view> cases[] = {
      {C::madeMain(true), "virou a janela principal do app"},
      {C::madeMain(false), "não virou a janela principal do app"},
      {C::broughtForward(true, true), "trouxe à frente: sim"},
      {C::broughtForward(true, false), "trouxe o app, mas outra janela dele é a principal"},
      {C::broughtForward(false, false), "trouxe à frente: não · o sistema recusou"},
      {C::alreadyActive(), "já estava na frente"},
      {C::panelHasFocus(), "um painel do app tem o foco"}};
  for (const auto& [check, words] : cases) EXPECT_EQ(TabFocus::outcomeText(check), words);
}

TEST_F(InputTest, ThePastedKeyWaitsForTheFocusedWindowToComeForward) {
  addTab({.id = 1, .windowId = 101, .adapted = true});
  viewer(7, 1);
  front = FrontmostApp{500, std::string(OwnApps::hostBundleId)};
  bool done = false;
  core->serial.enqueue([&]() -> boost::asio::awaitable<void> {
    co_await focus->bringFocusedTabForward(7);
    done = true;
  });
  runFor(149ms);
  EXPECT_FALSE(done);
  EXPECT_EQ(effects, std::vector<std::string>{"raise"});
  EXPECT_EQ(logs.back(), "clipboard · aba 1 trazida para a frente antes da tecla");
  runFor(1ms);
  EXPECT_TRUE(done);
}

}  // namespace input_test
