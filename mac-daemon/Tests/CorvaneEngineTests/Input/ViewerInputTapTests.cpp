// Taps and the other pointer messages on the stand-in Mac's event tap: where
// clicks land, the focus probe that follows, clearing the path (the host's
// widget, a covering window), taps on selected text, and the assistant's
// click ledger with its reaction watch.
#include "InputFixture.h"
#include "CorvaneEngine/Video/VideoDelivery.h"

namespace input_test {

using namespace std::chrono_literals;

FocusProbe::Reading textField(std::string role = "AXTextField", std::optional<std::string> subrole = {}) {
  return {true, std::move(role), std::move(subrole), platform::Rect{300, 200, 200, 30}};
}
FocusProbe::Reading button() { return {false, "AXButton", std::nullopt, platform::Rect{0, 0, 80, 30}}; }

client::Tap tapAt(double x, double y, int64_t clicks = 1, std::optional<int64_t> menuSeq = std::nullopt) {
  client::Tap t;
  t.x = x;
  t.y = y;
  t.clicks = clicks;
  t.menuSeq = menuSeq;
  return t;
}

TEST_F(InputTest, APersonsTapClicksAtTheMappedPointAndTheProbeAnswers150msLater) {
  addTab({.id = 1, .windowId = 101});
  viewer(7, 1);
  focusReadings = {textField()};
  send(7, tapAt(0.5, 0.5));
  runFor(149ms);
  const auto clicks = clicksPosted();
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_DOUBLE_EQ(clicks[0].event.location.x, 500);
  EXPECT_DOUBLE_EQ(clicks[0].event.location.y, 350);
  EXPECT_TRUE(typesTo(7).empty()) << "no answer before the first reading";
  runFor(1ms);
  ASSERT_EQ(typesTo(7), std::vector<std::string>{"focus"});
  const auto focusMsg = channel->objectsTo(7)[0];
  EXPECT_EQ(focusMsg.at("tab").as_int64(), 1);
  EXPECT_TRUE(focusMsg.at("editable").as_bool());
  EXPECT_EQ(focusMsg.at("role").as_string(), "AXTextField");
  runFor(2s);
  EXPECT_EQ(typesTo(7).size(), 1u) << "an editable first reading ends the probe";
  EXPECT_EQ(effects, std::vector<std::string>{"focusRead 401"});
  EXPECT_TRUE(core->lastPersonInput.get());
}

// The probe's 150 ms and 500 ms count a sleep of the Mac: a reading due while the Mac slept comes at wake.
TEST_F(InputTest, TheFocusProbesWaitsCountASleepOfTheMac) {
  addTab({.id = 1, .windowId = 101});
  viewer(7, 1);
  focusReadings = {std::nullopt, textField()};
  send(7, tapAt(0.5, 0.5));
  runFor(100ms);
  ASSERT_EQ(clicksPosted().size(), 1u);
  EXPECT_TRUE(effects.empty());
  driver.sleepMachine(200ms);
  runFor(1ms);
  EXPECT_EQ(effects, std::vector<std::string>{"focusRead 401"}) << "the first reading at wake";
  EXPECT_TRUE(typesTo(7).empty());
  driver.sleepMachine(600ms);
  runFor(1ms);
  EXPECT_EQ(typesTo(7), std::vector<std::string>{"focus"}) << "the second reading at wake";
}

TEST_F(InputTest, TheFocusProbeAnswersFromTheSecondReadingAndReportsTouchAndRole) {
  struct Case {
    const char* name;
    std::vector<std::optional<FocusProbe::Reading>> readings;
    std::optional<platform::Point> at;
    bool preserve;
    HostClock::duration answeredAfter;
    std::optional<bool> editable;  // none: no answer
    std::string role;
    std::optional<bool> touched;   // none: no key
  } cases[] = {
      {"button", {button(), button()}, platform::Point{10, 10}, false, 650ms, false, "AXButton", std::nullopt},
      {"late field", {std::nullopt, textField()}, platform::Point{310, 210}, false, 650ms, true, "AXTextField", true},
      {"kept keyboard", {textField()}, platform::Point{310, 210}, true, 150ms, true, "AXTextField", false},
      {"8 points left", {textField()}, platform::Point{292, 210}, false, 150ms, true, "AXTextField", true},
      {"no point", {textField()}, std::nullopt, false, 150ms, true, "AXTextField", std::nullopt},
      {"password", {textField("AXTextField", "AXSecureTextField")}, platform::Point{310, 210}, false, 150ms, true,
       "AXSecureTextField", true},
      {"first only", {button(), std::nullopt}, platform::Point{10, 10}, false, 650ms, false, "AXButton",
       std::nullopt},
      {"nothing", {std::nullopt, std::nullopt}, platform::Point{10, 10}, false, 650ms, std::nullopt, "", std::nullopt},
  };
  addTab({.id = 1, .windowId = 101});
  ViewerId id = 10;
  for (const auto& c : cases) {
    ++id;
    viewer(id, 1);
    focusReadings = c.readings;
    input->probeFocus(id, c.at, c.preserve);
    runFor(c.answeredAfter - 1ms);
    EXPECT_TRUE(typesTo(id).empty()) << c.name;
    runFor(1ms);
    runFor(1s);
    const auto answers = channel->objectsTo(id);
    if (!c.editable) {
      EXPECT_TRUE(answers.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(answers.size(), 1u) << c.name;
    EXPECT_EQ(answers[0].at("editable").as_bool(), *c.editable) << c.name;
    EXPECT_EQ(answers[0].at("role").as_string(), c.role) << c.name;
    if (c.touched) {
      ASSERT_TRUE(answers[0].contains("touched")) << c.name;
      EXPECT_EQ(answers[0].at("touched").as_bool(), *c.touched) << c.name;
    } else {
      EXPECT_FALSE(answers[0].contains("touched")) << c.name;
    }
  }
}

TEST_F(InputTest, EveryTapOfABurstWritesItsLinesInTurnAndGetsItsOwnFocusAnswer) {
  addTab({.id = 1, .windowId = 101, .adapted = true, .pid = 401});
  viewer(7, 1);
  viewer(8, 1);
  front = FrontmostApp{401, std::nullopt};
  windowInput->list = {WindowTarget{101, 401, {100, 50, 800, 600}, 0}};
  selection = SelectionProbe::Reading{textField(), false, "ao lado"};
  focusReadings = {textField(), textField(), textField()};
  // Three taps reach the engine before it gets to run anything.
  send(7, tapAt(0.5, 0.5, 1, 1));
  send(8, tapAt(0.6, 0.5, 1, 2));
  send(7, tapAt(0.7, 0.5));
  runFor(150ms);
  EXPECT_EQ(clicksPosted().size(), 3u);
  EXPECT_EQ(typesTo(7), (std::vector<std::string>{"focus", "focus"}));
  EXPECT_EQ(typesTo(8), std::vector<std::string>{"focus"});
  EXPECT_FALSE(channel->objectsTo(8)[0].at("touched").as_bool()) << "a touch beside the selection keeps the keyboard";
  std::vector<std::string> touches;
  for (const auto& l : logs)
    if (l.starts_with("toque ·")) touches.push_back(l);
  const std::string miss = "toque · fora da seleção · ao lado";
  const std::string path = "toque · aba 1 'TextPad' · na frente: 'pid 401' · no ponto: a janela da aba";
  EXPECT_EQ(touches, (std::vector<std::string>{miss, path, miss, path, path}));

  // A tap after the burst was written starts the next one.
  focusReadings = {textField()};
  send(8, tapAt(0.5, 0.5));
  runFor(150ms);
  EXPECT_EQ(typesTo(8).size(), 2u);
  EXPECT_EQ(logsWith("no ponto: a janela da aba"), 4u);
}

// A touch writes its lines at the steps that make them: the selection miss, then the widget's step
// aside, then the click path, all before the raise of the covered window and the click.
TEST_F(InputTest, ATouchWritesItsLinesInTheOrderOfItsSteps) {
  addTab({.id = 1, .windowId = 101, .adapted = true, .pid = 401});
  viewer(7, 1);
  front = FrontmostApp{401, std::nullopt};
  windowInput->list = {WindowTarget{202, 402, {400, 300, 300, 200}, 0}, WindowTarget{101, 401, {100, 50, 800, 600}, 0}};
  selection = SelectionProbe::Reading{textField(), false, "ao lado"};
  core->callbacks.hostCovers = [](double, double) { return true; };
  core->callbacks.hostLetsThrough = [](std::function<void()> done) { done(); };
  send(7, tapAt(0.5, 0.5, 1, 1));
  std::vector<std::string> touches;
  for (const auto& l : logs)
    if (l.starts_with("toque")) touches.push_back(l);
  EXPECT_EQ(touches, (std::vector<std::string>{"toque · fora da seleção · ao lado",
                                               "toque sob o widget do Vorn Host · o widget deixa o mouse passar",
                                               "toque · aba 1 'TextPad' · na frente: 'pid 401' · no ponto: janela 202 de 'pid 402'"}))
      << "written as the tap is handled, before anything else runs";
  runFor(2s);
  EXPECT_EQ(clicksPosted().size(), 1u);
}

TEST_F(InputTest, ATapOnTheTitleBarButtonsPostsNothingAndProbesNothing) {
  addTab({.id = 1, .windowId = 101});
  viewer(7, 1);
  send(7, tapAt(0.02, 0.02));
  runFor(1s);
  EXPECT_TRUE(mac->postedEvents().empty());
  EXPECT_TRUE(typesTo(7).empty());
  EXPECT_EQ(logsWith("toque bloqueado"), 1u);
}

TEST_F(InputTest, ACoveredTabWindowIsRaisedBeforeTheClickWhichWaitsAtMostOneAndAHalfSeconds) {
  addTab({.id = 1, .windowId = 101, .adapted = true, .pid = 401});
  viewer(7, 1);
  front = FrontmostApp{402, std::string("com.qorm.sim.Browser")};
  // Another app's window over the touched point, and the host's own window that never counts.
  windowInput->list = {WindowTarget{500, 500, {0, 0, 2000, 2000}, 0}, WindowTarget{202, 402, {400, 300, 300, 200}, 0},
                       WindowTarget{101, 401, {100, 50, 800, 600}, 0}};
  send(7, tapAt(0.5, 0.5));
  runFor(10ms);
  EXPECT_TRUE(clicksPosted().empty()) << "the click waits for the raise";
  EXPECT_EQ(logsWith("toque · aba 1 'TextPad' · na frente: 'com.qorm.sim.Browser' · no ponto: janela 202 de 'pid 402'"),
            1u);
  ASSERT_EQ(windowInput->calls, std::vector<std::string>{"makeActive 401 101"});
  runFor(40ms);
  windowInput->answerRaises(ActiveWindowCheck::broughtForward(true, true));
  runFor(50ms);  // the hold ends, then the injector's own settle before the press
  EXPECT_EQ(clicksPosted().size(), 1u);
  EXPECT_EQ(logsWith("frente · aba 1 'TextPad' antes do toque · antes: 'com.qorm.sim.Browser' · trouxe à frente: sim"),
            1u);

  // Another window of the tab's own app at the point covers the tab's window too: it would take
  // the click, so the tab's window is raised first.
  mac->clearPostedEvents();
  windowInput->calls.clear();
  windowInput->list.insert(windowInput->list.begin() + 1, WindowTarget{150, 401, {400, 300, 300, 200}, 0});
  send(7, tapAt(0.5, 0.5));
  runFor(10ms);
  EXPECT_TRUE(clicksPosted().empty()) << "the click waits for the raise";
  EXPECT_EQ(logsWith("toque · aba 1 'TextPad' · na frente: 'com.qorm.sim.Browser' · no ponto: janela 150 de 'pid 401'"),
            1u);
  ASSERT_EQ(windowInput->calls, std::vector<std::string>{"makeActive 401 101"});
  windowInput->answerRaises(ActiveWindowCheck::broughtForward(true, true));
  runFor(50ms);
  EXPECT_EQ(clicksPosted().size(), 1u);
  windowInput->list.erase(windowInput->list.begin() + 1);

  // The tab's own window first at the point: the click goes at once.
  mac->clearPostedEvents();
  windowInput->calls.clear();
  windowInput->list.erase(windowInput->list.begin() + 1);  // the other app's window
  send(7, tapAt(0.5, 0.5));
  runFor(50ms);
  EXPECT_EQ(clicksPosted().size(), 1u);
  EXPECT_TRUE(windowInput->calls.empty());
  EXPECT_EQ(logs.back(), "toque · aba 1 'TextPad' · na frente: 'com.qorm.sim.Browser' · no ponto: a janela da aba");
  windowInput->list.insert(windowInput->list.begin() + 1, WindowTarget{202, 402, {400, 300, 300, 200}, 0});

  // Nobody answers the raise: the click goes after 1.5 s.
  mac->clearPostedEvents();
  send(7, tapAt(0.5, 0.5));
  runFor(1400ms);
  EXPECT_TRUE(clicksPosted().empty());
  runFor(200ms);
  EXPECT_EQ(clicksPosted().size(), 1u);
}

TEST_F(InputTest, ATapUnderTheHostsWidgetWaitsForItToStepAsideAtMostThreeHundredMs) {
  addTab({.id = 1, .windowId = 101});
  viewer(7, 1);
  std::function<void()> letGo;
  core->callbacks.hostCovers = [](double, double) { return true; };
  core->callbacks.hostLetsThrough = [&](std::function<void()> done) { letGo = std::move(done); };
  send(7, tapAt(0.5, 0.5));
  runFor(100ms);
  EXPECT_TRUE(clicksPosted().empty());
  ASSERT_TRUE(letGo);
  letGo();
  runFor(50ms);
  EXPECT_EQ(clicksPosted().size(), 1u);
  EXPECT_EQ(logsWith("toque sob o widget do Vorn Host · o widget deixa o mouse passar"), 1u);

  mac->clearPostedEvents();
  send(7, tapAt(0.5, 0.5));
  runFor(290ms);
  EXPECT_TRUE(clicksPosted().empty());
  runFor(50ms);
  EXPECT_EQ(clicksPosted().size(), 1u) << "the widget never answered: the click goes after 0.3 s";
}

TEST_F(InputTest, ASingleMenuTapOnSelectedTextOpensTheDevicesMenuInsteadOfClicking) {
  addTab({.id = 1, .windowId = 101});
  viewer(7, 1);
  selection = SelectionProbe::Reading{textField(), true, "seleção 3…9"};
  send(7, tapAt(0.5, 0.5, 1, 12));
  runFor(1s);
  EXPECT_TRUE(clicksPosted().empty());
  ASSERT_EQ(typesTo(7), (std::vector<std::string>{"focus", "selection_tap"}));
  const auto answers = channel->objectsTo(7);
  EXPECT_FALSE(answers[0].at("touched").as_bool());
  EXPECT_EQ(answers[1].at("seq").as_int64(), 12);
  EXPECT_DOUBLE_EQ(answers[1].at("x").as_double(), 0.5);
  EXPECT_EQ(logsWith("toque · na seleção · sem clique, menu no aparelho"), 1u);

  // Two clicks, or a touch beside the selection, click as usual.
  send(7, tapAt(0.5, 0.5, 2, 13));
  selection->covers = false;
  send(7, tapAt(0.5, 0.5, 1, 14));
  runFor(1s);
  EXPECT_EQ(clicksPosted().size(), 2u);
  EXPECT_EQ(logsWith("toque · fora da seleção · seleção 3…9"), 1u);
}

TEST_F(InputTest, AssistantClicksAreTrackedUntilTheyLandAndWatchedForAReaction) {
  auto tab = addTab({.id = 1, .windowId = 101, .app = "Safari"});
  viewer(5, 1, true, "agent");
  agent->aim = AgentAim::at(WindowTarget{101, 401, {100, 50, 800, 600}, 0}, {500, 350});
  agent->routing = tab;
  send(5, tapAt(0.5, 0.5));
  ASSERT_EQ(windowInput->calls, std::vector<std::string>{"tap 101 x1"});
  EXPECT_EQ(agent->keptInFront, 1);
  EXPECT_EQ(input->agentClicks.get().at(5).pending.size(), 1u);
  windowInput->taps[0]();
  EXPECT_TRUE(input->agentClicks.get().at(5).pending.empty());
  EXPECT_TRUE(input->agentClicks.get().at(5).landedAt);
  runFor(3s);
  EXPECT_EQ(logsWith("clique da Rodazi em 'Safari' · a tela não mudou em 3 s depois do pouso"), 1u);
  EXPECT_TRUE(typesTo(5).empty()) << "no focus probe follows the assistant's taps";

  // Acting again after 1.2 s closes the watch with its own line; the 3 s check then finds nothing.
  send(5, tapAt(0.5, 0.5));
  windowInput->taps[1]();
  runFor(1200ms);
  send(5, tapAt(0.5, 0.5));
  runFor(3s);
  EXPECT_EQ(logsWith("clique da Rodazi em 'Safari' · a tela não mudou em 1200 ms, até a próxima ação dela"), 1u);
  EXPECT_EQ(logsWith("a tela não mudou em 3 s"), 1u);

  // A dropped click leaves nothing pending and starts no watch.
  windowInput->drops[2]();
  EXPECT_TRUE(input->agentClicks.get().at(5).pending.empty());
  EXPECT_TRUE(input->clickWatch.get().empty());
}

TEST_F(InputTest, TheScreensFirstChangeAfterAnAssistantClickLandsIsItsReaction) {
  // The video path attached to the tab's capturer, as the engine's tab builders do.
  auto video = VideoDelivery::make(*core);
  auto tab = addTab({.id = 1, .windowId = 101, .app = "Safari"});
  video->attachFrames(tab);
  viewer(5, 1, true, "agent");
  agent->aim = AgentAim::at(WindowTarget{101, 401, {100, 50, 800, 600}, 0}, {500, 350});
  agent->routing = tab;
  const std::vector<UnitRect> rect{UnitRect{0, 0, 0.5, 0.5}};
  ASSERT_TRUE(capturers[1]->onDirty);
  capturers[1]->onDirty(rect);  // a change before the click is not its reaction
  send(5, tapAt(0.5, 0.5));
  windowInput->taps[0]();
  runFor(250ms);
  capturers[1]->onDirty(rect);
  capturers[1]->onDirty(rect);
  EXPECT_EQ(logsWith("clique da Rodazi em 'Safari' · a tela mudou 250 ms depois do pouso"), 1u);
  EXPECT_TRUE(input->clickWatch.get().empty());
  runFor(3s);
  EXPECT_EQ(logsWith("a tela não mudou"), 0u) << "the watch the reaction closed has no 3 s line";
}

TEST_F(InputTest, ADragLogsItsPressAndReleaseButNotItsMovesAndScrollsIgnoreTheButtonGuard) {
  addTab({.id = 1, .windowId = 101});
  viewer(7, 1);
  const auto lines = logs.size();
  send(7, client::Drag{DragPhase::began, 0.25, 0.5, {}});
  send(7, client::Drag{DragPhase::moved, 0.3, 0.5, {}});
  send(7, client::Drag{DragPhase::moved, 0.35, 0.5, {}});
  send(7, client::Drag{DragPhase::ended, 0.4, 0.5, {}});
  runFor(1s);
  std::vector<std::string> drags(logs.begin() + lines, logs.end());
  std::erase_if(drags, [](const std::string& l) { return l.rfind("arrasto", 0) != 0; });
  EXPECT_EQ(drags, (std::vector<std::string>{"arrasto · aperta em 300,350 · fração 0.2500,0.5000",
                                             "arrasto · solta em 420,350 · fração 0.4000,0.5000"}));

  mac->clearPostedEvents();
  client::Scroll s;
  s.x = 0.02;
  s.y = 0.02;
  s.dy = -12;
  send(7, s);
  runFor(100ms);
  EXPECT_FALSE(mac->postedEvents().empty()) << "scrolling over the title-bar buttons is delivered";
}

TEST_F(InputTest, AHoldMovesThePointerWithoutPressingAButton) {
  addTab({.id = 1, .windowId = 101});
  viewer(7, 1);
  send(7, client::Hold{0.5, 0.5});
  runFor(100ms);
  EXPECT_TRUE(clicksPosted().empty());
  EXPECT_FALSE(mac->postedEvents().empty());
  EXPECT_EQ(logs.back(), "segurar · sem clique");
}

}  // namespace input_test
