// Accessibility observers: registration errors, notices in order on the
// io_context, none after removal or release, and the finished-launching notice.
#include "SimFixture.h"

namespace platform::sim::testing {

namespace {
struct ObservedNotice {
  AXElement element;
  std::string name;
};
}  // namespace

class SimObserversTest : public SimFixture {
 protected:
  std::vector<ObservedNotice> notices;
  std::shared_ptr<AXObserver> observe(Pid pid) {
    auto made = ax().createObserver(pid, [this](const AXElement& e, const std::string& n) {
      notices.push_back({e, n});
    });
    EXPECT_TRUE(made.ok());
    return made.value;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& n : notices) out.push_back(n.name);
    return out;
  }
  // Relaunches TextPad (launch delay 0.6 s) and answers its new pid. The open
  // completes only once the launch has finished, after this returns, so its
  // handler keeps nothing of this frame.
  Pid relaunchTextPad() {
    EXPECT_TRUE(p.workspace->forceTerminate(401));
    p.workspace->openApplication("/Applications/TextPad.app", {}, [](Result<RunningApplication> r) {
      EXPECT_TRUE(r.ok()) << "TextPad did not open again";
    });
    driver.poll();
    auto pid = mac->pidOf("com.qorm.sim.TextPad");
    EXPECT_TRUE(pid);
    return pid.value_or(0);
  }
};

TEST_F(SimObserversTest, ALaunchingAppRefusesRegistrationUntilItHasFinishedLaunching) {
  std::vector<Pid> finished;
  p.workspace->observeFinishedLaunching([&](const RunningApplication& a) { finished.push_back(a.processIdentifier); });
  Pid pid = relaunchTextPad();
  auto observer = observe(pid);
  auto app = ax().applicationElement(pid);
  EXPECT_EQ(observer->addNotification(app, AX::windowCreatedNotification), AXError::cannotComplete);
  EXPECT_TRUE(finished.empty());
  driver.runFor(300ms);
  EXPECT_EQ(observer->addNotification(app, AX::windowCreatedNotification), AXError::cannotComplete);
  driver.runUntilIdle();
  EXPECT_EQ(finished, (std::vector<Pid>{pid}));
  EXPECT_TRUE(p.workspace->runningApplication(pid)->isFinishedLaunching);
  EXPECT_EQ(observer->addNotification(app, AX::windowCreatedNotification), AXError::success);
  EXPECT_EQ(observer->addNotification(app, AX::windowCreatedNotification), AXError::notificationAlreadyRegistered);
}

TEST_F(SimObserversTest, RegistrationErrors) {
  // A scripted number of refusals, then success.
  mac->inject("ax.observe", Fault{-25204, "", 2, 402});
  auto observer = observe(402);
  auto app = ax().applicationElement(402);
  EXPECT_EQ(observer->addNotification(app, AX::sheetCreatedNotification), AXError::cannotComplete);
  EXPECT_EQ(observer->addNotification(app, AX::sheetCreatedNotification), AXError::cannotComplete);
  EXPECT_EQ(observer->addNotification(app, AX::sheetCreatedNotification), AXError::success);
  EXPECT_EQ(observer->removeNotification(app, AX::menuOpenedNotification), AXError::notificationNotRegistered);
  // An element that is gone, and an element of another process.
  EXPECT_EQ(observer->addNotification({402, uint64_t(9999) << 32}, AX::elementDestroyedNotification),
            AXError::invalidUIElement);
  EXPECT_EQ(observer->addNotification(ax().applicationElement(401), AX::windowCreatedNotification),
            AXError::illegalArgument);
  EXPECT_EQ(ax().createObserver(4242, [](const AXElement&, const std::string&) {}).error, AXError::invalidUIElement);
  observer->release();
  EXPECT_EQ(observer->addNotification(app, AX::windowCreatedNotification), AXError::invalidUIElementObserver);
}

TEST_F(SimObserversTest, CreationMoveResizeAndCloseReachTheObserverInOrder) {
  auto observer = observe(401);
  auto app = ax().applicationElement(401);
  ASSERT_EQ(observer->addNotification(app, AX::windowCreatedNotification), AXError::success);
  key(45, EventFlags::command);  // Command-N: a new window
  EXPECT_TRUE(notices.empty()) << "notices are posted, never delivered inside the call";
  driver.runUntilIdle();
  ASSERT_EQ(names(), (std::vector<std::string>{AX::windowCreatedNotification}));
  AXElement window = notices[0].element;
  WindowNumber n = ax().windowNumber(window);
  ASSERT_NE(n, 0u);
  for (auto name : {AX::windowMovedNotification, AX::windowResizedNotification, AX::elementDestroyedNotification})
    ASSERT_EQ(observer->addNotification(window, name), AXError::success);

  ASSERT_EQ(ax().setAttributeValue(window, AX::position, Point{200, 150}), AXError::success);
  ASSERT_EQ(ax().setAttributeValue(window, AX::size, Size{600, 400}), AXError::success);
  ASSERT_EQ(ax().setAttributeValue(window, AX::position, Point{200, 150}), AXError::success);  // no move
  auto close = ax().copyAttributeValue(window, AX::closeButton);
  ASSERT_TRUE(close.ok());
  ASSERT_EQ(ax().performAction(std::get<AXElement>(close.value), AX::press), AXError::success);
  driver.runUntilIdle();
  EXPECT_EQ(names(), (std::vector<std::string>{AX::windowCreatedNotification, AX::windowMovedNotification,
                                               AX::windowResizedNotification, AX::elementDestroyedNotification}));
  EXPECT_EQ(notices.back().element, window);
  EXPECT_FALSE(mac->windowNamed("Untitled"));
}

TEST_F(SimObserversTest, NoNoticeAfterRemovalOrRelease) {
  auto observer = observe(401);
  auto window = windowElement(401, 101);
  ASSERT_EQ(observer->addNotification(window, AX::windowMovedNotification), AXError::success);
  ASSERT_EQ(observer->addNotification(window, AX::windowResizedNotification), AXError::success);
  ASSERT_EQ(ax().setAttributeValue(window, AX::position, Point{10, 40}), AXError::success);
  // Removed after the notice was posted but before it ran: it is dropped.
  ASSERT_EQ(observer->removeNotification(window, AX::windowMovedNotification), AXError::success);
  driver.runUntilIdle();
  EXPECT_TRUE(notices.empty());
  ASSERT_EQ(ax().setAttributeValue(window, AX::size, Size{500, 400}), AXError::success);
  observer->release();
  driver.runUntilIdle();
  EXPECT_TRUE(notices.empty());
  ASSERT_EQ(ax().setAttributeValue(window, AX::size, Size{520, 400}), AXError::success);
  driver.runUntilIdle();
  EXPECT_TRUE(notices.empty());
}

TEST_F(SimObserversTest, TheCallbackRunsOutsideTheModelLock) {
  // Reading the element inside the callback would deadlock if it ran under the lock.
  std::string title;
  auto made = ax().createObserver(401, [&](const AXElement& e, const std::string&) {
    auto t = p.accessibility->copyAttributeValue(e, AX::title);
    if (t.ok()) title = std::get<std::string>(t.value);
  });
  ASSERT_TRUE(made.ok());
  ASSERT_EQ(made.value->addNotification(ax().applicationElement(401), AX::windowCreatedNotification),
            AXError::success);
  key(45, EventFlags::command);
  driver.runUntilIdle();
  EXPECT_EQ(title, "Untitled");
}

TEST_F(SimObserversTest, AppLevelRegistrationCoversEveryWindowOfTheApp) {
  auto observer = observe(401);
  auto app = ax().applicationElement(401);
  ASSERT_EQ(observer->addNotification(app, AX::windowMovedNotification), AXError::success);
  ASSERT_EQ(ax().setAttributeValue(windowElement(401, 101), AX::position, Point{30, 50}), AXError::success);
  // Another app's window moving is not this observer's business.
  ASSERT_EQ(ax().setAttributeValue(windowElement(402, 102), AX::position, Point{30, 50}), AXError::success);
  driver.runUntilIdle();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].element, windowElement(401, 101));
}

}  // namespace platform::sim::testing
