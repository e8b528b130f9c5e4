// Frames that lag in the window lists, and the typed record of posted events.
#include "SimFixture.h"

namespace platform::sim::testing {

namespace {
constexpr WindowNumber kFramesNotes = 101;

Rect framesListed(Platform& p, WindowNumber n) {
  auto list = p.windowServer->copyWindowInfo(kCGWindowListOptionIncludingWindow, n);
  EXPECT_TRUE(list && list->size() == 1);
  if (!list || list->empty()) return {};
  return *(*list)[0].bounds();
}
}  // namespace

TEST_F(SimFixture, WindowListsShowANewFrameOnlyAfterTheLag) {
  mac->setListLag(300ms);
  const Rect before{120, 70, 800, 600}, moved{40, 60, 700, 500};
  auto app = p.accessibility->applicationElement(401);
  auto windows = std::get<std::vector<AXElement>>(p.accessibility->copyAttributeValue(app, AX::windows).value);
  ASSERT_FALSE(windows.empty());
  ASSERT_EQ(p.accessibility->setAttributeValue(windows[0], AX::size, Size{700, 500}), AXError::success);
  EXPECT_EQ(framesListed(p, kFramesNotes), before);
  driver.runFor(200ms);
  ASSERT_EQ(p.accessibility->setAttributeValue(windows[0], AX::position, Point{40, 60}), AXError::success);
  driver.runFor(200ms);
  // A change while the list lags keeps the frame from before the first one, and restarts the lag.
  EXPECT_EQ(framesListed(p, kFramesNotes), before);
  driver.runFor(100ms);
  EXPECT_EQ(framesListed(p, kFramesNotes), moved);
  // Accessibility reads the new frame at once.
  EXPECT_EQ(std::get<Point>(p.accessibility->copyAttributeValue(windows[0], AX::position).value), (Point{40, 60}));
}

TEST_F(SimFixture, PostedEventsAreReadBackTypedWithTapAndTime) {
  driver.runFor(5s);
  const auto at = HostClock::now();
  click({300, 300});
  auto e = p.eventTap->createKeyboardEvent(36, true);
  ASSERT_TRUE(e);
  p.eventTap->postToPid(401, *e);
  Event owner;
  owner.type = EventType::mouseMoved;
  mac->ownerEvent(owner);  // the owner's own events are not the host's
  auto posted = mac->postedEvents();
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[0].event.type, EventType::leftMouseDown);
  EXPECT_EQ(posted[0].tap, "hid");
  EXPECT_EQ(posted[0].at, at);
  EXPECT_EQ(posted[0].event.integerField(EventField::eventSourceUnixProcessID), mac->hostPid());
  EXPECT_EQ(posted[2].tap, "pid");
  EXPECT_EQ(posted[2].pid, std::optional<Pid>(401));
  EXPECT_EQ(posted[2].event.integerField(EventField::keyboardEventKeycode), 36);
  mac->clearPostedEvents();
  EXPECT_TRUE(mac->postedEvents().empty());
}

TEST_F(SimFixture, PostedEventsKeepNoTextTypedIntoAPasswordField) {
  load(R"({"displays": [{"id": 1, "main": true, "modes": [{"points": [800, 600], "current": true}]}],
           "apps": [{"bundleId": "com.test.Login", "name": "Login", "running": {"pid": 70, "frontmost": true},
                     "windows": [{"number": 1, "bounds": [0, 0, 400, 300], "key": true, "titleBar": false, "elements": [
                       {"role": "AXTextField", "subrole": "AXSecureTextField", "frame": [10, 40, 200, 24]}]}]}]})");
  auto app = p.accessibility->applicationElement(70);
  auto windows = std::get<std::vector<AXElement>>(p.accessibility->copyAttributeValue(app, AX::windows).value);
  auto fields = std::get<std::vector<AXElement>>(p.accessibility->copyAttributeValue(windows.at(0), AX::children).value);
  ASSERT_EQ(p.accessibility->setAttributeValue(fields.at(0), AX::focused, AXValue(true)), AXError::success);
  typeText(u"hu");
  auto posted = mac->postedEvents();
  ASSERT_EQ(posted.size(), 4u);
  for (auto& e : posted) EXPECT_EQ(e.event.unicode, u"<secure>");
}

}  // namespace platform::sim::testing
