// Input routing and the event journal.
#include <atomic>
#include <thread>

#include "SimFixture.h"

namespace platform::sim::testing {

TEST_F(SimFixture, APostedClickPressesTheButtonOfTheTopmostClickableWindow) {
  // The settings dialog (103) at (520,220), its OK button at (366,268) inside it;
  // 101 and 102 cover it there until it comes forward.
  ASSERT_EQ(p.accessibility->performAction(windowElement(403, 103), AX::raise), AXError::success);
  ASSERT_TRUE(p.workspace->activate(403));
  click({520 + 366 + 10, 220 + 268 + 10});
  EXPECT_FALSE(mac->windowNamed("Settings"));
  auto presses = mac->journal("press");
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_EQ(presses[0].detail.at("title").as_string(), "OK");
  EXPECT_EQ(presses[0].detail.at("window").to_number<int64_t>(), 103);
}

TEST_F(SimFixture, ClicksSkipLayersThatTakeNoClicks) {
  // The menu bar (layer 24) lies over the text window once it moves under it; away from
  // the front app's menu titles it takes no clicks.
  mac->setWindowBounds(101, {0, 0, 1400, 600});
  click({1000, 10});
  auto clicks = mac->journal("click");
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].detail.at("window").to_number<int64_t>(), 101);

  // Where only the Dock is, the click reaches no window.
  mac->clearJournal();
  click({1400, 950});
  clicks = mac->journal("click");
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].detail.at("window").to_number<int64_t>(), 0);

  // A fully transparent window takes no click; the one behind it does.
  mac->overrideWindowValue(101, kCGWindowAlpha, 0.0);  // the record only: the model's window stays opaque
  mac->clearJournal();
  click({300, 300});
  EXPECT_EQ(mac->journal("click").at(0).detail.at("window").to_number<int64_t>(), 101);
}

TEST_F(SimFixture, ReleasingAwayFromTheButtonDoesNotPressIt) {
  ASSERT_TRUE(p.workspace->activate(402));
  Point button{300 + 48 + 10, 140 + 36 + 10};  // the browser's reload button
  auto down = *p.eventTap->createMouseEvent(EventType::leftMouseDown, button, MouseButton::left);
  auto up = *p.eventTap->createMouseEvent(EventType::leftMouseUp, {button.x + 200, button.y + 200}, MouseButton::left);
  p.eventTap->post(TapLocation::hid, down);
  p.eventTap->post(TapLocation::hid, up);
  EXPECT_TRUE(mac->journal("press").empty());
}

TEST_F(SimFixture, AClickOnAScrolledPageLandsOnWhatIsDrawnThere) {
  // The browser's page scrolled 100 points down: its email field (at 244 in the
  // window) is drawn at 144, where the unscrolled page has nothing to press.
  ASSERT_TRUE(p.workspace->activate(402));
  auto wheel = *p.eventTap->createScrollWheelEvent(ScrollUnit::pixel, 1, -100, 0, 0);
  wheel.location = {300 + 600, 140 + 400};
  p.eventTap->post(TapLocation::hid, wheel);
  click({300 + 520 + 20, 140 + 144 + 10});
  typeText(u"x");
  EXPECT_EQ(mac->focusedText(), "ada@example.testx");
}

TEST_F(SimFixture, TypedTextLandsInTheFocusedField) {
  // Focus the browser's address field by clicking it, then type.
  ASSERT_TRUE(p.workspace->activate(402));
  click({300 + 90 + 400, 140 + 36 + 10});
  ASSERT_EQ(p.workspace->frontmostApplication()->processIdentifier, 402);
  typeText(u"abc");
  EXPECT_EQ(mac->focusedText(), "https://example.test/abc");
  key(51);  // delete
  EXPECT_EQ(mac->focusedText(), "https://example.test/ab");
  typeText(u"é😀");
  EXPECT_EQ(mac->focusedText(), "https://example.test/abé😀");
  // The text window keeps its own text.
  EXPECT_EQ(mac->textOf(101), "Shopping list\nmilk\nbread");
  auto typed = mac->journal("type");
  ASSERT_FALSE(typed.empty());
  EXPECT_EQ(typed.front().detail.at("text").as_string(), "a");
}

// A field takes typed text up to its bound and no further: a flood of text
// grows neither the field nor the cost of each later keystroke.
TEST_F(SimFixture, TypedTextStopsAtTheFieldsBound) {
  ASSERT_TRUE(p.workspace->activate(402));
  click({300 + 90 + 400, 140 + 36 + 10});
  const std::string start = mac->focusedText().value_or("");
  auto e = p.eventTap->createKeyboardEvent(0, true);
  ASSERT_TRUE(e);
  e->unicode = std::u16string(70000, u'x');
  p.eventTap->post(TapLocation::hid, *e);
  const std::size_t bound = 65536;
  EXPECT_EQ(mac->focusedText(), start + std::string(bound - start.size(), 'x'));
  typeText(u"y");
  EXPECT_EQ(mac->focusedText().value_or("").size(), bound);
  key(51);  // delete makes room for one
  typeText(u"yz");
  EXPECT_EQ(mac->focusedText(), start + std::string(bound - start.size() - 1, 'x') + "y");
}

// A key posted by its code alone types what a US layout gives it, as a Mac's
// keyboard does: shift makes capitals and upper symbols; Command, Control and
// Option type nothing here.
TEST_F(SimFixture, KeysPostedByTheirCodeAloneTypeTheirCharacters) {
  ASSERT_TRUE(p.workspace->activate(402));
  click({300 + 90 + 400, 140 + 36 + 10});
  const std::string start = mac->focusedText().value_or("");
  struct Press {
    uint16_t code;
    uint64_t flags;
  } presses[] = {{49, 0},                       // space
                 {6, EventFlags::shift},        // Z
                 {14, 0},     {11, 0}, {15, 0}, {0, 0},  // e b r a
                 {26, 0},                       // 7
                 {26, EventFlags::shift},       // &
                 {47, 0},                       // .
                 {44, EventFlags::shift},       // ?
                 {83, 0},                       // the keypad's 1
                 {0, EventFlags::option},       // Option-A: the layout's, not typed here
                 {0, EventFlags::control},      // Control-A: no character
                 {123, 0}};                     // left arrow: moves, types nothing
  for (const auto& press : presses) key(press.code, press.flags);
  EXPECT_EQ(mac->focusedText(), start + " Zebra7&.?1");
}

TEST_F(SimFixture, KeysPostedToAProcessReachItsFocusedElementWhileAnotherAppIsInFront) {
  auto e = *p.eventTap->createKeyboardEvent(0, true);
  e.unicode = u"!";
  p.eventTap->postToPid(403, e);
  EXPECT_EQ(mac->textOf(103), "Studio Mac!");
  EXPECT_EQ(p.workspace->frontmostApplication()->processIdentifier, 401);
}

TEST_F(SimFixture, AppShortcutsActOnTheKeyWindow) {
  key(24, EventFlags::command);  // Command-=
  key(24, EventFlags::command);
  auto shortcuts = mac->journal("shortcut");
  ASSERT_EQ(shortcuts.size(), 2u);
  EXPECT_EQ(shortcuts[0].detail.at("action").as_string(), "zoomIn");
  key(13, EventFlags::command);  // Command-W
  EXPECT_FALSE(mac->windowNamed("Notes.txt"));
  // Settings refuses nothing; Command-Q quits the frontmost app.
  ASSERT_TRUE(p.workspace->activate(403));
  key(12, EventFlags::command);
  driver.runUntilIdle();
  EXPECT_FALSE(p.workspace->runningApplication(403));
}

TEST_F(SimFixture, EveryPostedEventIsJournaledWithAllItsFields) {
  auto e = *p.eventTap->createScrollWheelEvent(ScrollUnit::pixel, 2, -3, 4, 0);
  e.location = {500, 400};
  e.setIntegerField(EventField::eventSourceUserData, 0x564F524E);
  e.setIntegerField(EventField::scrollWheelEventIsContinuous, 1);
  e.setIntegerField(EventField::scrollWheelEventScrollPhase, 4);
  e.setIntegerField(EventField::scrollWheelEventMomentumPhase, 3);
  e.flags = EventFlags::shift;
  p.eventTap->post(TapLocation::hid, e);

  auto g = *p.eventTap->createEvent();
  g.type = EventType::gesture;
  g.location = {500, 400};
  g.setIntegerField(EventField::gestureHIDType, 1);
  g.setIntegerField(EventField::gesturePhase, 1);
  g.setRealField(EventField::gestureMagnification, 0.025);
  p.eventTap->postToPid(401, g);

  auto events = mac->journal("event");
  ASSERT_EQ(events.size(), 2u);
  auto& s = events[0].detail;
  EXPECT_EQ(s.at("type").as_string(), "scrollWheel");
  EXPECT_EQ(s.at("tap").as_string(), "hid");
  EXPECT_EQ(s.at("flags").as_uint64(), EventFlags::shift);
  auto& f = s.at("fields").as_object();
  EXPECT_EQ(f.at("11").to_number<int64_t>(), -3);
  EXPECT_EQ(f.at("12").to_number<int64_t>(), 4);
  EXPECT_EQ(f.at("42").to_number<int64_t>(), 0x564F524E);
  EXPECT_EQ(f.at("88").to_number<int64_t>(), 1);
  EXPECT_EQ(f.at("99").to_number<int64_t>(), 4);
  EXPECT_EQ(f.at("123").to_number<int64_t>(), 3);
  EXPECT_EQ(f.at("41").to_number<int64_t>(), 500);  // the host's pid, stamped by the system
  auto& m = events[1].detail;
  EXPECT_EQ(m.at("type").as_string(), "gesture");
  EXPECT_EQ(m.at("tap").as_string(), "pid");
  EXPECT_EQ(m.at("pid").to_number<int64_t>(), 401);
  EXPECT_DOUBLE_EQ(m.at("reals").as_object().at("113").as_double(), 0.025);
  EXPECT_EQ(m.at("fields").as_object().at("132").to_number<int64_t>(), 1);
}

TEST_F(SimFixture, TheWindowRouteUsesTheStampedWindowAndLeavesThePointerAlone) {
  Point before = p.eventTap->mouseLocation();
  // Window 103 lies behind 101 and 102 at this point; the stamp still reaches it.
  Point ok{520 + 366 + 10, 220 + 268 + 10};
  for (auto type : {EventType::leftMouseDown, EventType::leftMouseUp}) {
    auto e = *p.eventTap->createMouseEvent(type, ok, MouseButton::left);
    e.setIntegerField(EventField::windowNumber, 103);
    e.windowLocation = Point{366 + 10, 268 + 10};
    p.eventTap->postToPid(403, e);
  }
  EXPECT_FALSE(mac->windowNamed("Settings"));
  EXPECT_EQ(p.eventTap->mouseLocation(), before);
  EXPECT_EQ(mac->journal("event").at(0).detail.at("windowLocation").as_array().at(0).as_double(), 376.0);
}

TEST_F(SimFixture, WarpMovesThePointerAndMonitorsSeeEveryEvent) {
  std::vector<Event> seen;
  p.eventTap->observeEvents([&](const Event& e) { seen.push_back(e); });
  ASSERT_TRUE(p.eventTap->warpMouseCursorPosition({10, 20}));
  EXPECT_EQ(p.eventTap->mouseLocation(), (Point{10, 20}));
  p.eventTap->post(TapLocation::hid, *p.eventTap->createMouseEvent(EventType::mouseMoved, {30, 40}, MouseButton::left));
  EXPECT_EQ(p.eventTap->mouseLocation(), (Point{30, 40}));
  Event owner;
  owner.type = EventType::mouseMoved;
  owner.location = {50, 60};
  mac->ownerEvent(owner);
  driver.runUntilIdle();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].integerField(EventField::eventSourceUnixProcessID), 500);
  EXPECT_EQ(seen[1].integerField(EventField::eventSourceUnixProcessID), 0);
}

}  // namespace platform::sim::testing

namespace platform::sim::testing {

// Engine calls come from several threads at once; the model stays consistent.
TEST_F(SimFixture, CallsFromSeveralThreadsAtOnce) {
  std::atomic<int> listed{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < 300; ++i) {
      auto e = p.eventTap->createKeyboardEvent(0, true);
      e->unicode = u"x";
      p.eventTap->postToPid(403, *e);
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 300; ++i)
      if (p.windowServer->copyWindowInfo(kCGWindowListOptionOnScreenOnly, 0)) ++listed;
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 300; ++i) {
      auto w = p.accessibility->copyAttributeValue(p.accessibility->applicationElement(402), AX::windows);
      EXPECT_TRUE(w.ok());
      mac->bump(102);
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 300; ++i) p.workspace->activate(i % 2 ? 401 : 402);
  });
  std::thread driverThread([&] {
    while (!stop) driver.poll();
  });
  for (auto& t : threads) t.join();
  stop = true;
  driverThread.join();
  driver.runUntilIdle();
  EXPECT_EQ(listed.load(), 300);
  EXPECT_EQ(mac->textOf(103), "Studio Mac" + std::string(300, 'x'));
  EXPECT_EQ(mac->journal("event").size(), 300u);
}

}  // namespace platform::sim::testing
