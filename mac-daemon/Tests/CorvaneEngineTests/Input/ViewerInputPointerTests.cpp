// The focused tab, mapping a touch to the Mac's screen, the title-bar guard
// and its paced log line, the assistant's pointer (facing, glide, audience,
// the Mac arrow) and the Mac cursor in captures.
#include "InputFixture.h"

namespace input_test {

using namespace std::chrono_literals;

TEST_F(InputTest, FocusedTabIsTheViewersOwnActiveTabElseTheMacsActiveTabUnlessOthersWatchIt) {
  auto first = addTab({.id = 1, .windowId = 101, .active = true});
  auto second = addTab({.id = 2, .windowId = 102, .active = false});
  viewer(7, 2);
  // Its own tab is inactive: the Mac's active tab, which nobody else watches.
  EXPECT_EQ(input->focusedTab(7), first);
  focusedByVideo = {7};
  EXPECT_EQ(input->focusedTab(7), first);
  focusedByVideo = {8};
  EXPECT_EQ(input->focusedTab(7), nullptr) << "only other viewers look at the active tab";
  second->state.with([](Tab::State& s) { s.isActive = true; });
  EXPECT_EQ(input->focusedTab(7), second);
  EXPECT_TRUE(input->isFocusedOn(7, 2));
  EXPECT_FALSE(input->isFocusedOn(7, 1));
  EXPECT_FALSE(input->isFocusedOn(99, 2));
}

TEST_F(InputTest, TouchesMapIntoTheTabsScreenRectangleClampedToItsEdges) {
  addTab({.id = 1});  // bounds 100,50 800×600
  viewer(7, 1);
  struct Case {
    double x, y;
    double px, py;
  } cases[] = {{0.5, 0.5, 500, 350}, {1.3, 0.5, 900, 350}, {0.25, -0.4, 300, 50}, {0, 1, 100, 650}};
  for (const auto& c : cases) {
    const auto p = input->map(7, c.x, c.y);
    ASSERT_TRUE(p) << c.x << "," << c.y;
    EXPECT_DOUBLE_EQ(p->x, c.px) << c.x;
    EXPECT_DOUBLE_EQ(p->y, c.py) << c.y;
  }
  capturers[1]->bounds.width = 0;
  EXPECT_FALSE(input->map(7, 0.5, 0.5)) << "a picture without width maps nowhere";
}

TEST_F(InputTest, TitleBarButtonsRefuseTouchesAndTheLineIsPacedToOneEveryTwoSeconds) {
  addTab({.id = 1, .app = "TextPad"});
  viewer(7, 1);
  // The unmeasured cluster covers the top-left 76×38 points.
  EXPECT_FALSE(input->pointerPoint(7, 0.05, 0.03));  // local (40, 18)
  runFor(std::chrono::seconds(1));
  EXPECT_FALSE(input->pointerPoint(7, 0.05, 0.03));
  EXPECT_EQ(logsWith("toque bloqueado"), 1u);
  EXPECT_EQ(logs.back(), "toque bloqueado nos botões da janela de 'TextPad' em (40,18)");
  runFor(std::chrono::milliseconds(2500));
  EXPECT_FALSE(input->pointerPoint(7, 0.05, 0.03));
  EXPECT_EQ(logsWith("toque bloqueado"), 2u);
  // Outside the buttons, and anywhere on the desktop tab, the point stands.
  EXPECT_TRUE(input->pointerPoint(7, 0.5, 0.03));
  addTab({.id = 0, .windowId = std::nullopt});
  tabs->tab(1)->state.with([](Tab::State& s) { s.isActive = false; });
  core->withViewer(7, [](Viewer& v) { v.focusedTab = 0; });
  EXPECT_TRUE(input->pointerPoint(7, 0.05, 0.03));
}

TEST_F(InputTest, APromptOverThePointRefusesTheTouch) {
  addTab({.id = 1});
  viewer(7, 1);
  auto services = inputServices();
  services.promptReaches = [](ViewerId, platform::Point) { return false; };
  auto guarded = ViewerInput::make(*core, std::move(services));
  EXPECT_FALSE(guarded->pointerPoint(7, 0.5, 0.5));
  EXPECT_TRUE(input->pointerPoint(7, 0.5, 0.5));
}

TEST_F(InputTest, ThePointerFacingTurnsOnlyAfterMovingBackThreeHundredthsOfTheWidth) {
  struct Step {
    double x;
    PointerFacingSide side;
    bool turned;
  } steps[] = {{0.52, PointerFacingSide::left, false},
               {0.53, PointerFacingSide::right, true},
               {0.51, PointerFacingSide::right, false},
               {0.50, PointerFacingSide::left, true},
               {1.7, PointerFacingSide::right, true}};
  for (const auto& s : steps) {
    const auto [side, turned] = input->turnAgentPointer(3, s.x);
    EXPECT_EQ(side, s.side) << s.x;
    EXPECT_EQ(turned, s.turned) << s.x;
  }
  EXPECT_DOUBLE_EQ(input->agentPointerFacing.get().at(3).reach, 1.0) << "x is limited to 0...1";
}

TEST_F(InputTest, TheMacArrowGlidesAtFourteenHundredPointsASecondWithinItsBounds) {
  using A = AgentPointerAction;
  const platform::Point from{0, 0};
  struct Case {
    double distance;
    A action;
    int64_t ms;
  } cases[] = {{700, A::move, 500}, {50, A::move, 120},  {2000, A::move, 600}, {700, A::down, 500},
               {700, A::scroll, 500}, {700, A::click, 0}, {700, A::menu, 0},    {700, A::type, 0},
               {700, A::drag, 30},  {700, A::up, 30},    {2, A::move, 0}};
  for (const auto& c : cases) {
    const auto g = ViewerInput::glide(from, {c.distance, 0}, c.action);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(g).count(), c.ms)
        << c.distance << " " << AgentPointerActions::rawValue(c.action);
  }
  EXPECT_EQ(ViewerInput::glide(std::nullopt, {700, 0}, A::move), HostClock::duration::zero());
}

TEST_F(InputTest, TheAssistantsPointerIsLoggedSentToItsAudienceAndShownOnTheMac) {
  addTab({.id = 1, .windowId = 101, .app = "TextPad"});
  viewer(5, 1, false, "agent");
  viewer(7, 1, true);
  viewer(8, std::nullopt, false);
  core->withViewer(8, [](Viewer& v) { v.wantsGallery = true; });
  std::vector<AgentPointerSighting> sightings;
  core->callbacks.onAgentPointer = [&](const std::optional<AgentPointerSighting>& s) {
    if (s) sightings.push_back(*s);
  };
  windowInput->list = {WindowTarget{101, 401, {200, 100, 700, 400}, 0}};

  EXPECT_FALSE(input->showPointer(7, AgentPointerAction::move, 0.5, 0.5)) << "a person has no pointer shown";
  EXPECT_TRUE(input->showPointer(5, AgentPointerAction::move, 0.6, 0.25));
  EXPECT_EQ(logs.back(), "cursor · aba 1 · move em (0.60, 0.25) · 2 assistindo · vira para a direita");
  ASSERT_EQ(sightings.size(), 1u);
  EXPECT_DOUBLE_EQ(sightings[0].x, 620);
  EXPECT_DOUBLE_EQ(sightings[0].y, 200);
  EXPECT_EQ(sightings[0].app, "TextPad");
  EXPECT_EQ(sightings[0].facing, PointerFacingSide::right);
  EXPECT_TRUE(input->agentArrowShown.get());
  EXPECT_EQ(typesTo(7), std::vector<std::string>{"agent_pointer"});
  EXPECT_EQ(typesTo(8), std::vector<std::string>{"agent_pointer"});
  EXPECT_TRUE(typesTo(5).empty()) << "the assistant is not its own audience";

  // A move of 70 points: the shortest glide, sent in whole milliseconds.
  const auto lines = logs.size();
  ASSERT_TRUE(input->showPointer(5, AgentPointerAction::drag, 0.7, 0.25));
  EXPECT_EQ(logs.size(), lines) << "a drag step writes no line unless the pointer turns";
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(input->agentArrowGlide.get()).count(), 30);
  const auto last = channel->objectsTo(7).back();
  EXPECT_EQ(last.at("glide").as_int64(), 30);
}

TEST_F(InputTest, EachReasonForAMissingMacArrowIsLoggedOnce) {
  addTab({.id = 1, .windowId = 101, .adapted = true});
  viewer(5, 1, false, "agent");
  input->showPointer(5, AgentPointerAction::move, 0.5, 0.5);  // no callback
  input->showPointer(5, AgentPointerAction::move, 0.5, 0.5);
  core->callbacks.onAgentPointer = [](const std::optional<AgentPointerSighting>&) {};
  input->showPointer(5, AgentPointerAction::move, 0.5, 0.5);  // adapted window
  input->showPointer(5, AgentPointerAction::move, 0.5, 0.5);
  EXPECT_EQ(logsWith("seta da Rodazi não aparece na tela · o app não pediu a seta"), 1u);
  EXPECT_EQ(logsWith("seta da Rodazi não aparece na tela · janela adaptada: ela está no display virtual"), 1u);
  EXPECT_FALSE(input->agentArrowShown.get());
}

TEST_F(InputTest, TheCursorHidesOnlyWhileEveryWatcherOfTheCursorTabAskedToHideIt) {
  auto tab = addTab({.id = 1});
  addTab({.id = 2, .windowId = 102, .active = false});
  viewer(7, 1);
  core->serial.enqueue([&]() -> boost::asio::awaitable<void> { co_await input->showCursorOnly(tab); });
  driver.runUntilIdle();
  EXPECT_EQ(capturers[1]->cursor, std::vector<bool>{true});
  EXPECT_EQ(capturers[2]->cursor, std::vector<bool>{false});

  send(7, ClientMessage(client::PointerVisible{false}));
  driver.runUntilIdle();
  EXPECT_EQ(capturers[1]->cursor.back(), false) << "the only watcher hides it";
  viewer(8, 1, false);
  send(8, ClientMessage(client::PointerVisible{true}));
  driver.runUntilIdle();
  EXPECT_EQ(capturers[1]->cursor.back(), true) << "a second watcher still sees it";
  agent->held = {1};
  core->serial.enqueue([&]() -> boost::asio::awaitable<void> { co_await input->refreshCursors(); });
  driver.runUntilIdle();
  EXPECT_EQ(capturers[1]->cursor.back(), false) << "the assistant's tab shows its own pointer";
}

TEST_F(InputTest, AViewersCursorShapeWatchLeavesWithIt) {
  viewer(7, std::nullopt);
  input->noteCursorShape(7, true);
  EXPECT_EQ(input->cursorShapes.get().size(), 1u);
  input->forgetViewer(7);
  EXPECT_TRUE(input->cursorShapes.get().empty());
}

TEST_F(InputTest, ADragSamplesTheCursorShapeAtMostEveryEightyMillisecondsThirtyAfterTheStep) {
  auto services = inputServices();
  CursorShape showing = CursorShape::text;
  int reads = 0;
  services.cursorShape = [&]() -> std::optional<CursorShape> {
    ++reads;
    return showing;
  };
  input = ViewerInput::make(*core, services);
  viewer(7, std::nullopt);
  const auto shapesSent = [&] {
    std::vector<std::string> out;
    for (const auto& o : channel->objectsTo(7))
      if (o.at("type").as_string() == "cursor_shape") out.emplace_back(o.at("shape").as_string());
    return out;
  };
  input->noteCursorShape(7, true);
  runFor(20ms);
  EXPECT_EQ(reads, 0) << "the shape is read 30 ms after the step";
  runFor(20ms);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(shapesSent(), std::vector<std::string>{"text"});
  // A step within 80 ms of the last sample (taken at 30 ms) is not sampled.
  input->noteCursorShape(7, false);
  runFor(70ms);
  EXPECT_EQ(reads, 1);
  // 80 ms after it, it is; the I-beam stays for the rest of the drag, so nothing new is sent.
  showing = CursorShape::arrow;
  input->noteCursorShape(7, false);
  runFor(50ms);
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(shapesSent(), std::vector<std::string>{"text"});
  // A new drag always samples, even right after the last one.
  input->noteCursorShape(7, true);
  runFor(50ms);
  EXPECT_EQ(reads, 3);
  EXPECT_EQ(shapesSent(), (std::vector<std::string>{"text", "arrow"}));
}

TEST_F(InputTest, AnAssistantsDragStaysOnTheWindowItBeganOn) {
  viewer(9, std::nullopt, false, "agent");
  WindowTarget first;
  first.id = 101;
  first.pid = 401;
  WindowTarget second;
  second.id = 102;
  second.pid = 402;
  agent->aim = AgentAim::at(first, {10, 10});
  EXPECT_EQ(input->agentDragAim(DragPhase::began, 9, 0.1, 0.1).target.id, 101);
  // The pointer passes over another window: the drag stays with the first.
  agent->aim = AgentAim::at(second, {20, 20});
  const auto moved = input->agentDragAim(DragPhase::moved, 9, 0.2, 0.2);
  EXPECT_EQ(moved.target.id, 101);
  EXPECT_EQ(moved.point, (platform::Point{20, 20})) << "the point stays the aimed one";
  EXPECT_EQ(input->agentDragAim(DragPhase::ended, 9, 0.3, 0.3).target.id, 101);
  EXPECT_TRUE(input->agentGrab.get().empty());
  // Without a drag begun, the aimed window is used.
  EXPECT_EQ(input->agentDragAim(DragPhase::moved, 9, 0.2, 0.2).target.id, 102);
}

TEST_F(InputTest, SameRectAllowsLessThanOnePointPerSide) {
  const platform::Rect a{10, 20, 300, 200};
  EXPECT_TRUE(ViewerInput::sameRect(a, {10.9, 20.5, 300.9, 199.1}));
  EXPECT_FALSE(ViewerInput::sameRect(a, {11, 20, 300, 200}));
  EXPECT_FALSE(ViewerInput::sameRect(a, {10, 20, 300, 201}));
}

}  // namespace input_test
