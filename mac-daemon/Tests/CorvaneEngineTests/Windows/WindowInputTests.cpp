#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Windows/WindowInput.h"
#include "CorvaneEngine/Windows/WindowList.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
using namespace std::chrono_literals;
namespace EventField = platform::EventField;
using platform::EventType;
using platform::Point;

namespace {

// Mail's window is in front of Notes' document; the host and the assistant
// each have a window over Notes too; Notes has a second window.
const char* kInputScene = R"({
  "hostPid": 500,
  "displays": [{"id": 1, "name": "Main", "main": true, "origin": [0, 0],
                "modes": [{"points": [1512, 982], "pixels": [1512, 982], "refresh": 60, "current": true}]}],
  "apps": [
    {"bundleId": "com.example.mail", "name": "Mail", "path": "/Applications/Mail.app",
     "running": {"pid": 710, "frontmost": true},
     "windows": [{"number": 51, "title": "Inbox", "bounds": [150, 150, 400, 300]}]},
    {"bundleId": "com.qorm.vorn.host", "name": "Vorn", "path": "/Applications/Vorn.app",
     "running": {"pid": 500},
     "windows": [{"number": 55, "title": "Widget", "bounds": [600, 600, 120, 120], "layer": 3}]},
    {"bundleId": "com.qorm.vorn.host.rodazi", "name": "Rodazi", "path": "/Applications/Rodazi.app",
     "running": {"pid": 720},
     "windows": [{"number": 61, "title": "Rodazi", "bounds": [700, 300, 150, 150]}]},
    {"bundleId": "com.example.notes", "name": "Notes", "path": "/Applications/Notes.app",
     "running": {"pid": 700},
     "windows": [{"number": 42, "title": "Small", "bounds": [820, 320, 60, 60]},
                 {"number": 41, "title": "Doc", "bounds": [100, 100, 800, 600], "key": true}]}
  ]
})";

const WindowTarget kNotesDoc{41, 700, {100, 100, 800, 600}, 0};

struct WindowInputScenario : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  std::shared_ptr<InputInjector> injector;
  std::shared_ptr<SystemWindowInput> input;
  std::vector<std::string> refusals;
  std::vector<bool> parks;
  HostClock::time_point began;

  void SetUp() override {
    ASSERT_EQ(mac->loadScene(boost::json::parse(kInputScene)), std::nullopt);
    injector = InputInjector::make(ctx, mac);
    began = HostClock::now();
  }
  void build(AgentPointerRoute route, std::function<bool(double, double)> covers = {}) {
    input = SystemWindowInput::make(ctx, mac->platform(), injector, route);
    input->setCursorChecks(WindowInputHooks::coverNow(std::move(covers)),
                           [this](const std::string& r) { refusals.push_back(r); });
    input->setParkHandler([this](bool parked) { parks.push_back(parked); });
    mac->clearPostedEvents();
  }
  void run() { driver.runUntilIdle(); }
  std::vector<platform::sim::PostedEvent> posted(std::initializer_list<EventType> types = {}) {
    std::vector<platform::sim::PostedEvent> out;
    for (auto& e : mac->postedEvents())
      if (types.size() == 0 || std::find(types.begin(), types.end(), e.event.type) != types.end()) out.push_back(e);
    return out;
  }
  int buttons() {
    return int(posted({EventType::leftMouseDown, EventType::leftMouseUp, EventType::rightMouseDown,
                       EventType::rightMouseUp})
                   .size());
  }
};

TEST_F(WindowInputScenario, WindowRouteTapLandsInACoveredWindowWithEveryField) {
  build(AgentPointerRoute::window);
  const Point pointerBefore = mac->mouseLocation();
  std::optional<HostClock::time_point> thenAt;
  bool dropped = false;
  input->tap(kNotesDoc, {200, 200}, 2, platform::EventFlags::command, 0ms, [&] { thenAt = HostClock::now(); },
             [&] { dropped = true; });
  run();
  EXPECT_FALSE(dropped);
  const auto events = posted();
  ASSERT_EQ(events.size(), 3u);
  struct Row {
    EventType type;
    int64_t number, clicks, button;
    double pressure;
    uint64_t flags;
  };
  const Row rows[] = {{EventType::mouseMoved, 20001, 0, 0, 0, 0},
                      {EventType::leftMouseDown, 20002, 2, 0, 1, platform::EventFlags::command},
                      {EventType::leftMouseUp, 20003, 2, 0, 0, platform::EventFlags::command}};
  for (size_t i = 0; i < 3; ++i) {
    const auto& e = events[i];
    EXPECT_EQ(e.tap, "pid");
    EXPECT_EQ(e.pid, 700);
    EXPECT_EQ(e.event.type, rows[i].type);
    EXPECT_EQ(e.event.location, (Point{200, 200}));
    EXPECT_EQ(e.event.windowLocation, (Point{100, 100}));
    for (uint32_t f : {51u, 91u, 92u}) EXPECT_EQ(e.event.integerField(f), 41) << f;
    EXPECT_EQ(e.event.integerField(EventField::eventSourceUserData), syntheticMarker);
    EXPECT_EQ(e.event.integerField(EventField::mouseEventNumber), rows[i].number);
    EXPECT_EQ(e.event.integerField(EventField::mouseEventClickState), rows[i].clicks);
    EXPECT_EQ(e.event.integerField(EventField::mouseEventButtonNumber), rows[i].button);
    EXPECT_EQ(e.event.realField(EventField::mouseEventPressure), rows[i].pressure);
    EXPECT_EQ(e.event.flags, rows[i].flags);
  }
  // `then` after the move and one pause, just before the press; no pause between down and up.
  ASSERT_TRUE(thenAt);
  EXPECT_EQ(*thenAt - events[0].at, SystemWindowInput::pause);
  EXPECT_EQ(events[1].at, *thenAt);
  EXPECT_EQ(events[2].at, events[1].at);
  // The covered window took the click; nothing came forward and the pointer stayed.
  auto clicks = mac->journal("click");
  ASSERT_FALSE(clicks.empty());
  EXPECT_EQ(clicks.back().detail.at("window").to_number<int64_t>(), 41);
  EXPECT_EQ(mac->frontmostApplication()->processIdentifier, 710);
  EXPECT_EQ(mac->mouseLocation(), pointerBefore);
  EXPECT_EQ(input->lastEventNumber(), 20003);
}

TEST_F(WindowInputScenario, ApproachWaitsAndClickStates) {
  build(AgentPointerRoute::window);
  input->tap(kNotesDoc, {200, 200}, 0, 0, 120ms);
  run();
  auto events = posted();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].at - began, 120ms);
  EXPECT_EQ(events[1].event.integerField(EventField::mouseEventClickState), 1);
  EXPECT_EQ(events[1].event.flags, 0u);
  for (auto [clicks, state] : {std::pair{-1, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 3}})
    EXPECT_EQ(SystemWindowInput::clickState(clicks), state);
  EXPECT_EQ(SystemWindowInput::approachMicroseconds(-5s), 0);
  EXPECT_EQ(SystemWindowInput::approachMicroseconds(1500us), 1500);
  EXPECT_EQ(SystemWindowInput::approachMicroseconds(std::chrono::hours(2)), 4'294'967'295LL);
}

TEST_F(WindowInputScenario, SystemRouteRefusalsCarryTheirExactTexts) {
  const platform::Rect widget{1000, 800, 100, 100};
  struct Row {
    const char* name;
    WindowTarget target;
    Point at;
    std::optional<std::string> refusal;  // none: the press goes through
  };
  const std::string notFront =
      "not_front: a window of 'Mail' (400×300 pt at 150,150, layer 0) is over that point; nothing was pressed. "
      "vorn_look to see what covers it (a dialog, a menu, another app), deal with it, then act again";
  const Row rows[] = {
      {"3 points from the edge", kNotesDoc, {3, 500}, std::string(SystemWindowInput::edgeRefusal)},
      {"5 points inside", {99, 700, {0, 400, 100, 100}, 0}, {5, 450}, std::nullopt},
      {"the widget", kNotesDoc, {1050, 850}, std::string(SystemWindowInput::widgetRefusal)},
      {"another app in front", kNotesDoc, {200, 200}, notFront},
      {"the host's own window", kNotesDoc, {650, 650}, std::nullopt},
      {"the assistant's window", kNotesDoc, {750, 350}, std::nullopt},
      {"another window of the same app", kNotesDoc, {850, 350}, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    refusals.clear();
    build(AgentPointerRoute::system, [&](double x, double y) { return widget.contains(Point{x, y}); });
    int dropped = 0, thens = 0;
    input->tap(row.target, row.at, 1, 0, 0ms, [&] { ++thens; }, [&] { ++dropped; });
    run();
    if (row.refusal) {
      ASSERT_EQ(refusals.size(), 1u);
      EXPECT_EQ(refusals[0], *row.refusal);
      EXPECT_EQ(dropped, 1);
      EXPECT_EQ(buttons(), 0);
    } else {
      EXPECT_TRUE(refusals.empty());
      EXPECT_EQ(thens, 1);
      EXPECT_EQ(buttons(), 2);
      for (auto& e : posted()) EXPECT_EQ(e.tap, "hid");
    }
  }
}

TEST_F(WindowInputScenario, SystemRouteTapParksThePointerAndTheNextGlideUnparks) {
  build(AgentPointerRoute::system);
  const WindowTarget small{42, 700, {820, 320, 60, 60}, 0};
  input->tap(small, {850, 350}, 1, 0, 0ms);
  run();
  auto moves = posted({EventType::mouseMoved});
  ASSERT_FALSE(moves.empty());
  // The largest window of Notes under the point is the document (top 100): park at y 86.
  EXPECT_EQ(moves.back().event.location, (Point{500, 86}));
  EXPECT_EQ(input->parkedFrom(), (Point{850, 350}));
  EXPECT_EQ(parks, (std::vector<bool>{true}));

  input->move(small, {860, 360});
  run();
  EXPECT_EQ(parks, (std::vector<bool>{true, false}));
  EXPECT_EQ(input->parkedFrom(), std::nullopt);
}

TEST(WindowInputRules, ParkPoints) {
  struct Row {
    platform::Rect bounds;
    Point park;
  };
  for (const auto& row : {Row{{0, 40, 300, 200}, {150, 47}}, Row{{0, 100, 300, 200}, {150, 86}},
                          Row{{10.5, 57.5, 301, 200}, {161, 65}}, Row{{0, 57, 300, 200}, {150, 64}},
                          Row{{0, 58, 300, 200}, {150, 44}}}) {
    const WindowTarget t{1, 9, row.bounds, 0};
    EXPECT_EQ(SystemWindowInput::parkPoint(t, {row.bounds.x + 1, row.bounds.y + 1}, {}), row.park)
        << row.bounds.y;
  }
  // The largest window of the process at the point wins; the first of equal ones.
  const WindowTarget target{1, 9, {0, 300, 100, 100}, 0};
  const std::vector<WindowTarget> list{{2, 8, {0, 0, 900, 900}, 0},
                                       {3, 9, {0, 200, 400, 400}, 0},
                                       {4, 9, {50, 150, 400, 400}, 0},
                                       {5, 9, {0, 0, 1000, 1000}, 3}};
  EXPECT_EQ(SystemWindowInput::parkPoint(target, {60, 320}, list), (Point{200, 186}));
}

TEST_F(WindowInputScenario, HoldGateAtTheSecondCheckDropsAfterTheGlide) {
  build(AgentPointerRoute::system);
  input->setHoldGate([this] { return HostClock::now() >= began + 1s; });
  int dropped = 0;
  input->tap(kNotesDoc, {300, 500}, 1, 0, 1s, {}, [&] { ++dropped; });
  run();
  EXPECT_EQ(dropped, 1);
  EXPECT_EQ(buttons(), 0);
  auto moves = posted({EventType::mouseMoved});
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back().event.location, (Point{300, 500}));  // it glided all the way
}

TEST_F(WindowInputScenario, ScrollKeepsItsRemainderBetweenCalls) {
  build(AgentPointerRoute::window);
  input->scroll(kNotesDoc, {300, 300}, 0, 30);
  run();
  EXPECT_TRUE(posted().empty());
  EXPECT_EQ(input->scrollRemainder(), (std::pair<double, double>{0, 0.75}));
  input->scroll(kNotesDoc, {300, 300}, 0, 30);
  run();
  auto events = posted();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event.type, EventType::mouseMoved);
  EXPECT_EQ(events[0].event.integerField(EventField::mouseEventNumber), 20001);
  const auto& wheel = events[1].event;
  EXPECT_EQ(wheel.type, EventType::scrollWheel);
  EXPECT_EQ(wheel.integerField(EventField::scrollWheelEventDeltaAxis1), 1);
  EXPECT_EQ(wheel.integerField(EventField::scrollWheelEventDeltaAxis2), 0);
  EXPECT_EQ(wheel.integerField(51), 41);
  EXPECT_EQ(wheel.integerField(EventField::mouseEventNumber), 0);  // stamped, not numbered
  EXPECT_EQ(wheel.location, (Point{300, 300}));
  EXPECT_EQ(input->scrollRemainder(), (std::pair<double, double>{0, 0.5}));

  struct Row {
    double restX, restY, dx, dy;
    int32_t x, y;
  };
  for (const auto& row : {Row{0, 0, -50, 90, -1, 2}, Row{0.5, -0.5, 20, -20, 1, -1}, Row{0, 0, 1e12, -1e12,
                                                                                          INT32_MAX, INT32_MIN}}) {
    const auto l = SystemWindowInput::scrollLines(row.restX, row.restY, row.dx, row.dy);
    EXPECT_EQ(l.x, row.x);
    EXPECT_EQ(l.y, row.y);
  }
  // Deltas that are not numbers post nothing and leave the remainder alone.
  input->scroll(kNotesDoc, {300, 300}, 0, std::numeric_limits<double>::infinity());
  input->scroll(kNotesDoc, {NAN, 300}, 0, 40);
  mac->clearPostedEvents();
  run();
  EXPECT_TRUE(posted().empty());
  EXPECT_EQ(input->scrollRemainder(), (std::pair<double, double>{0, 0.5}));
}

TEST_F(WindowInputScenario, TextPostsOnePairPerScalar) {
  build(AgentPointerRoute::window);
  struct Row {
    std::string text;
    std::vector<std::u16string> units;
  };
  const Row rows[] = {{"é", {u"é"}}, {"😀", {u"😀"}}, {"a😀", {u"a", u"😀"}}, {"", {}}};
  for (const auto& row : rows) {
    mac->clearPostedEvents();
    input->text(row.text, 700);
    run();
    auto events = posted();
    ASSERT_EQ(events.size(), row.units.size() * 2) << row.text;
    for (size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].event.type, i % 2 == 0 ? EventType::keyDown : EventType::keyUp);
      EXPECT_EQ(events[i].event.unicode, row.units[i / 2]);
      EXPECT_EQ(events[i].event.flags, 0u);
      EXPECT_EQ(events[i].pid, 700);
      EXPECT_EQ(events[i].event.integerField(EventField::eventSourceUserData), syntheticMarker);
    }
  }
  EXPECT_EQ(std::u16string(u"😀").size(), 2u);

  mac->clearPostedEvents();
  input->key(36, std::nullopt, platform::EventFlags::shift, 700);
  run();
  auto keys = posted();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].event.flags, platform::EventFlags::shift);
  EXPECT_EQ(keys[0].at, keys[1].at);
}

// The queue holds at most a device's bound of input: a flood keeps its newest
// operations, moves and scrolls join the last waiting one, what is dropped or
// joined is logged once the queue drains, and what must run still runs.
TEST_F(WindowInputScenario, AFloodKeepsTheNewestOperationsUpToTheBound) {
  build(AgentPointerRoute::window);
  std::vector<std::string> lines;
  input->setLogger([&](const std::string& line) { lines.push_back(line); });
  const auto keyCodes = [&] {
    std::vector<int64_t> codes;
    for (auto& e : posted({EventType::keyDown})) codes.push_back(e.event.integerField(EventField::keyboardEventKeycode));
    return codes;
  };
  constexpr int64_t bound = int64_t(SystemWindowInput::maxWaiting);

  // Keys: the oldest are pushed out.
  for (int64_t i = 0; i < 300; ++i) input->key(uint16_t(i % 128), std::nullopt, 0, 700);
  EXPECT_EQ(input->waiting(), std::size_t(bound));
  run();
  auto codes = keyCodes();
  ASSERT_EQ(codes.size(), std::size_t(bound));
  EXPECT_EQ(codes.front(), (300 - bound) % 128);
  EXPECT_EQ(codes.back(), 299 % 128);
  EXPECT_EQ(lines, (std::vector<std::string>{"entrada nas janelas · 180 operações antigas descartadas (fila cheia)"}));
  EXPECT_EQ(input->waiting(), 0u);

  // A tap pushed out says so; the rest land.
  lines.clear();
  mac->clearPostedEvents();
  int landed = 0, dropped = 0;
  for (int64_t i = 0; i <= bound; ++i)
    input->tap(kNotesDoc, {300, 300}, 1, 0, {}, [&] { ++landed; }, [&] { ++dropped; });
  run();
  EXPECT_EQ(dropped, 1);
  EXPECT_EQ(landed, bound);

  // On a full queue moves and scrolls join the last waiting one of their kind.
  lines.clear();
  mac->clearPostedEvents();
  for (int64_t i = 0; i < bound - 1; ++i) input->key(1, std::nullopt, 0, 700);
  for (int i = 0; i < 50; ++i) input->move(kNotesDoc, {200.0 + i, 200});
  EXPECT_EQ(input->waiting(), std::size_t(bound));
  run();
  auto moves = posted({EventType::mouseMoved});
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].event.location, (Point{249, 200}));
  EXPECT_EQ(lines, (std::vector<std::string>{"entrada nas janelas · 49 movimentos e rolagens juntados aos anteriores (fila cheia)"}));
  lines.clear();
  mac->clearPostedEvents();
  for (int64_t i = 0; i < bound - 1; ++i) input->key(1, std::nullopt, 0, 700);
  for (int i = 0; i < 4; ++i) input->scroll(kNotesDoc, {300, 300}, 0, 40);
  run();
  auto wheels = posted({EventType::scrollWheel});
  ASSERT_EQ(wheels.size(), 1u);
  EXPECT_EQ(wheels[0].event.integerField(EventField::scrollWheelEventDeltaAxis1), 4);

  // A drag whose start was pushed out posts nothing; its end and an activation still run.
  lines.clear();
  mac->clearPostedEvents();
  std::optional<ActiveWindowCheck> checked;
  input->drag(kNotesDoc, WindowDragPhase::began, {200, 200}, 0);
  input->makeActive(710, 51, [&](ActiveWindowCheck c) { checked = c; });
  for (int64_t i = 0; i < bound + 10; ++i) input->key(1, std::nullopt, 0, 700);
  input->drag(kNotesDoc, WindowDragPhase::ended, {300, 240}, 0);
  run();
  EXPECT_EQ(buttons(), 0);
  EXPECT_TRUE(posted({EventType::leftMouseDragged}).empty());
  EXPECT_TRUE(checked);
  EXPECT_EQ(keyCodes().size(), std::size_t(bound));
  // The next drag runs whole.
  mac->clearPostedEvents();
  input->drag(kNotesDoc, WindowDragPhase::began, {200, 200}, 0);
  input->drag(kNotesDoc, WindowDragPhase::ended, {300, 240}, 0);
  run();
  EXPECT_EQ(buttons(), 2);
}

TEST_F(WindowInputScenario, DragsOnBothRoutesAndARefusedStartPostsNothingLater) {
  build(AgentPointerRoute::window);
  input->drag(kNotesDoc, WindowDragPhase::began, {200, 200}, 0);
  input->drag(kNotesDoc, WindowDragPhase::moved, {250, 220}, 0);
  input->drag(kNotesDoc, WindowDragPhase::ended, {300, 240}, 0);
  run();
  std::vector<EventType> types;
  for (auto& e : posted()) types.push_back(e.event.type);
  EXPECT_EQ(types, (std::vector<EventType>{EventType::mouseMoved, EventType::leftMouseDown,
                                           EventType::leftMouseDragged, EventType::leftMouseDragged,
                                           EventType::leftMouseUp}));

  // System route: a start at the screen's edge is refused on the caller's thread.
  build(AgentPointerRoute::system);
  input->drag(kNotesDoc, WindowDragPhase::began, {2, 300}, 0);
  input->drag(kNotesDoc, WindowDragPhase::moved, {250, 300}, 0);
  input->drag(kNotesDoc, WindowDragPhase::ended, {300, 300}, 0);
  run();
  EXPECT_TRUE(posted().empty());
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0], SystemWindowInput::edgeRefusal);

  // A start refused on the queue (another app in front) presses nothing either.
  refusals.clear();
  mac->clearPostedEvents();
  input->drag(kNotesDoc, WindowDragPhase::began, {200, 200}, 0);
  input->drag(kNotesDoc, WindowDragPhase::moved, {250, 300}, 0);
  input->drag(kNotesDoc, WindowDragPhase::ended, {300, 300}, 0);
  run();
  EXPECT_EQ(buttons(), 0);
  EXPECT_TRUE(posted({EventType::leftMouseDragged}).empty());
  EXPECT_EQ(refusals.size(), 1u);

  // An accepted system drag holds the button and lets go where it ends.
  mac->clearPostedEvents();
  input->drag(kNotesDoc, WindowDragPhase::began, {300, 500}, 0);
  run();
  EXPECT_EQ(input->heldPoint(), (Point{300, 500}));
  input->drag(kNotesDoc, WindowDragPhase::ended, {400, 520}, 0);
  run();
  EXPECT_EQ(input->heldPoint(), std::nullopt);
  auto ups = posted({EventType::leftMouseUp});
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(ups[0].event.location, (Point{400, 520}));
}

TEST_F(WindowInputScenario, NonFinitePointsPostNothing) {
  build(AgentPointerRoute::window);
  int dropped = 0;
  input->tap(kNotesDoc, {NAN, 10}, 1, 0, 0ms, {}, [&] { ++dropped; });
  input->rightClick(kNotesDoc, {10, INFINITY}, 0ms);
  input->move(kNotesDoc, {NAN, NAN});
  input->drag(kNotesDoc, WindowDragPhase::began, {NAN, 0}, 0);
  run();
  EXPECT_EQ(dropped, 1);
  EXPECT_TRUE(posted().empty());
}

TEST_F(WindowInputScenario, WindowListIsCachedForATenthOfASecond) {
  build(AgentPointerRoute::window);
  const auto first = input->windows();
  ASSERT_FALSE(first.empty());
  mac->setWindowBounds(51, {160, 160, 400, 300});
  EXPECT_EQ(WindowList::window(51, input->windows())->bounds.x, 150);  // cached
  EXPECT_EQ(WindowList::window(51, input->freshWindows())->bounds.x, 160);
  mac->setWindowBounds(51, {170, 170, 400, 300});
  driver.runFor(100ms);
  EXPECT_EQ(WindowList::window(51, input->windows())->bounds.x, 170);
}

TEST_F(WindowInputScenario, ActivationTable) {
  struct Row {
    const char* name;
    std::function<void(platform::sim::SimMac&)> setup;
    bool key;  // makeKey, else makeActive
    bool takesFocus;
    int64_t pid, windowId;
    ActiveWindowCheck expected;
  };
  platform::sim::PromptSpec alert;
  alert.owner = "";
  alert.title = "Delete?";
  alert.buttons = {{"OK"}};
  const Row rows[] = {
      {"front app, its sheet has focus", [&](auto& m) { m.showAlert(710, alert); }, false, false, 710, 51,
       ActiveWindowCheck::panelHasFocus()},
      // The raise alone lets the stand-in app make the window key; what matters is that it is not made main.
      {"background app, its sheet has focus", [&](auto& m) { m.showAlert(700, alert); }, false, false, 700, 41,
       ActiveWindowCheck::broughtForward(true, true)},
      {"background app", [](auto&) {}, false, false, 700, 41, ActiveWindowCheck::broughtForward(true, true)},
      {"front app, target focused", [](auto&) {}, false, false, 710, 51, ActiveWindowCheck::alreadyActive()},
      {"makeKey, front, target focused", [](auto&) {}, true, true, 710, 51, ActiveWindowCheck::alreadyActive()},
      {"makeKey, front, another window focused", [](auto&) {}, true, true, 700, 42,
       ActiveWindowCheck::madeMain(true)},
      {"makeKey without focus, background", [&](auto& m) { m.showAlert(700, alert); }, true, false, 700, 41,
       ActiveWindowCheck::broughtForward(true, true)},
      {"unlisted window, front app", [](auto&) {}, false, false, 710, 999, ActiveWindowCheck::madeMain(false)},
      {"focus unreadable (-25204), front app",
       [](auto& m) { m.inject("ax.AXFocusedWindow", {.code = -25204, .pid = 710}); }, false, false, 710, 51,
       ActiveWindowCheck::alreadyActive()},
      {"no focused window (-25212), front app",
       [](auto& m) { m.inject("ax.AXFocusedWindow", {.code = -25212, .pid = 710}); }, false, false, 710, 51,
       ActiveWindowCheck::madeMain(false)},
      {"app that comes forward late", [](auto& m) { m.setActivationDelay(700, 300ms); }, false, false, 700, 41,
       ActiveWindowCheck::broughtForward(true, true)},
      {"app that never comes forward in time", [](auto& m) { m.setActivationDelay(700, 5s); }, false, false, 700,
       41, ActiveWindowCheck::broughtForward(false, true)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(mac->loadScene(boost::json::parse(kInputScene)), std::nullopt);
    mac->clearFaults();
    build(AgentPointerRoute::window);
    if (row.name == std::string("makeKey, front, another window focused")) mac->activate(700), run();
    row.setup(*mac);
    run();
    mac->clearJournal();
    std::optional<ActiveWindowCheck> got;
    const auto start = HostClock::now();
    if (row.key)
      input->makeKey(row.pid, row.windowId, row.takesFocus, [&](ActiveWindowCheck c) { got = c; });
    else
      input->makeActive(row.pid, row.windowId, [&](ActiveWindowCheck c) { got = c; });
    // Input asked after the activation waits for it.
    input->key(0, std::u16string(u"x"), 0, row.pid);
    run();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->kind, row.expected.kind);
    EXPECT_EQ(*got, row.expected);
    const auto keys = posted({EventType::keyDown});
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_LE(keys[0].at - start, 1100ms);  // the poll gives up within about a second
    if (row.name == std::string("background app, its sheet has focus")) {
      EXPECT_EQ(mac->journal("ax.raise").size(), 1u);
      for (auto& e : mac->journal("ax.set")) EXPECT_NE(e.detail.at("attribute").as_string(), "AXMain");
    }
    if (row.name == std::string("app that never comes forward in time")) {
      EXPECT_EQ(keys[0].at - start, 100 * SystemWindowInput::activationPollGap);
    }
    if (row.expected.kind == ActiveWindowCheck::Kind::panelHasFocus) {
      EXPECT_TRUE(mac->journal("ax.raise").empty());
      EXPECT_TRUE(mac->journal("ax.set").empty());
    }
  }
}

}  // namespace
