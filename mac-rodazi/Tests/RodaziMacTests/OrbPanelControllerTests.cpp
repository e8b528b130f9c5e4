#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <algorithm>

#include "CorvaneCore/Async.h"
#include "RecordingViewer.h"
#include "RodaziMac/DockFrame.h"
#include "RodaziMac/OrbPanelController.h"
#include "RodaziMac/OrbPanelView.h"
#include "../../../ios/TethraKit/Tests/PanelFakes.h"
#include "TethraKit/BuildSettings.h"
#include "TethraKit/Panel/OrbMotion.h"
#include "platform/UserDefaults.h"
#include "platform/linux/ProcessRunner.h"
#include "platform/sim/SimMac.h"

namespace rodazi {
namespace {

using namespace std::chrono_literals;
using Rect = OrbGeometry::Rect;
using Point = OrbGeometry::Point;

class FakePanelWindow final : public OrbPanelWindow {
 public:
  Rect frame() const override { return frame_; }
  void setFrame(const Rect& f) override { frame_ = f; }
  bool ignoresMouse() const override { return ignores; }
  void setIgnoresMouse(bool on) override { ignores = on; }
  void animateAlpha(double a) override { alphas.push_back(a); }
  void setAcceptsKeyboard(bool on) override { acceptsKeyboard = on; }
  bool isKey() const override { return key; }
  void makeKey() override { key = acceptsKeyboard; }
  void resignKey() override { key = false; }
  void orderFront() override { ++fronts; }

  Rect frame_{0, 0, 200, 200};
  bool ignores = false;
  bool acceptsKeyboard = false;
  bool key = false;
  int fronts = 0;
  std::vector<double> alphas;
};

// The rules over the stand-in Mac: its screens (a 1512 × 982 display, the
// menu bar 25 high at the top, the Dock 70 high at the bottom), its Dock read
// through accessibility, and its pointer as the owner's events leave it.
class OrbPanelControllerTest : public ::testing::Test {
 protected:
  static constexpr double height = 982;
  static constexpr platform::WindowNumber dockWindow = 20;

  void TearDown() override {
    panel.reset();
    driver.reset();
    corvane::HostClock::useRealTime();
  }
  void make() {
    OrbPanelController::Surroundings a;
    a.screens = screens;
    a.dockFrame = [this] {
      auto all = screens->screens();
      std::optional<double> first;
      if (!all.empty()) first = all.front().frame.height;
      return DockFrame::current(mac->runningApplications(), *mac, first);
    };
    a.pointer = eventTapPointer(mac, screens);
    a.log = [this](std::string_view l) { lines.emplace_back(l); };
    panel = OrbPanelController::make(ctx, viewer, window, std::move(a));
    panel->onHover = [this] { ++hovers; };
  }
  void showAt(Point p = {700, 500}) {
    mac->warpMouseCursorPosition({p.x, height - p.y});
    make();
    panel->show();
    driver->poll();
  }
  // The Dock's window, in the stand-in's top-left points; the Dock's list follows it.
  void dockAt(platform::Rect topLeft) { mac->setWindowBounds(dockWindow, topLeft); }
  // Out of the way on the left edge, clear of the panel's column.
  void dockLeft() { dockAt({0, 200, 70, 500}); }
  bool logged(std::string_view text) const {
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // The owner's pointer event at a bottom-left point, then the panel told, as the global monitor does.
  void owner(platform::EventType type, Point p) {
    auto e = mac->createMouseEvent(type, {p.x, height - p.y}, platform::MouseButton::left);
    ASSERT_TRUE(e);
    mac->ownerEvent(*e);
    driver->poll();
  }
  void moveTo(Point p) {
    owner(dragging ? platform::EventType::leftMouseDragged : platform::EventType::mouseMoved, p);
    panel->mouseMoved();
  }
  void press(Point p) {
    owner(platform::EventType::leftMouseDown, p);
    dragging = true;
  }
  void release(Point p) {
    owner(platform::EventType::leftMouseUp, p);
    dragging = false;
  }

  boost::asio::io_context ctx;
  std::unique_ptr<corvane::VirtualTimeDriver> driver = std::make_unique<corvane::VirtualTimeDriver>(ctx);
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  std::shared_ptr<platform::Screens> screens = platform::makeScreens(mac->platform().displays, std::nullopt);
  std::shared_ptr<RecordingViewer> viewer = std::make_shared<RecordingViewer>();
  std::shared_ptr<FakePanelWindow> window = std::make_shared<FakePanelWindow>();
  std::shared_ptr<OrbPanelController> panel;
  bool dragging = false;
  int hovers = 0;
  std::vector<std::string> lines;
};

TEST_F(OrbPanelControllerTest, ShowsClickThroughAtTheCornerAndReportsItsArea) {
  dockLeft();
  showAt();
  // 32 points past the right and bottom edges, up to the visible frame's top under the menu bar.
  EXPECT_EQ(window->frame(), (Rect{1512 - 16 + 48 - 516, -32, 516, 957 + 32}));
  EXPECT_TRUE(window->ignoresMouse());
  EXPECT_EQ(window->fronts, 1);
  EXPECT_EQ(panel->corner(), (Point{1496, 16}));
  EXPECT_EQ(panel->available(), 680);
  ASSERT_EQ(viewer->panels.size(), 1u);
  // Top-left global: the orb 16 in from the right and bottom edges.
  EXPECT_EQ(viewer->panels[0].rects, (std::vector<PanelArea>{{1400, 870, 96, 96}}));
  EXPECT_FALSE(viewer->panels[0].chat);
  driver->runFor(2s);
  EXPECT_TRUE(logged("rodazi no mac · janela 1028,-32 516×989 · orbe 0,0 0×0 · canto 1496,16 · elevação 0")) << lines[0];
}

TEST_F(OrbPanelControllerTest, AScreenChangeIsPlacedAtOnceOverTheNewVisibleFrame) {
  dockLeft();
  showAt();
  // The display switched to 1147 × 745: told through the screens, placed without waiting for the loop.
  auto modes = mac->copyAllDisplayModes(1, false);
  auto small = std::find_if(modes.begin(), modes.end(), [](auto& m) { return m.width == 1147; });
  ASSERT_NE(small, modes.end());
  ASSERT_EQ(mac->setDisplayMode(1, *small), platform::CGError::success);
  driver->poll();
  driver->runFor(1s);
  // The menu bar on top, the Dock on the left.
  EXPECT_EQ(screens->screens().front().visibleFrame, (Rect{70, 0, 1147 - 70, 745 - 25}));
  EXPECT_EQ(window->frame(), (Rect{1147 - 16 + 48 - 516, -32, 516, 720 + 32}));
  EXPECT_EQ(panel->corner(), (Point{1131, 16}));
  EXPECT_EQ(viewer->panels.back().rects, (std::vector<PanelArea>{{1035, 633, 96, 96}}));
}

TEST_F(OrbPanelControllerTest, EveryConnectionIsFollowedByOneReport) {
  showAt();
  viewer->panels.clear();
  viewer->setConnected(true);
  viewer->setConnected(false);
  viewer->setConnected(true);
  EXPECT_EQ(viewer->panels.size(), 2u);
}

// The stand-in's Dock under the column at start: the orb rises at the loop's
// first placement, 5 s after show, and drops at the next one once it hides.
TEST_F(OrbPanelControllerTest, ADockSeventyHighRaisesTheCornerAtTheSecondEqualReadingAndHidingDropsIt) {
  showAt();
  EXPECT_EQ(panel->corner(), (Point{1496, 16}));
  driver->runFor(4999ms);
  EXPECT_EQ(panel->corner(), (Point{1496, 16}));
  driver->runFor(1ms);
  EXPECT_EQ(panel->corner(), (Point{1496, 86}));
  EXPECT_EQ(panel->placement().lift(), 70);
  EXPECT_TRUE(logged("rodazi no mac · sobe 70 pt · Dock 0–1512 encosta em 1400")) << lines.back();
  EXPECT_EQ(viewer->panels.back().rects, (std::vector<PanelArea>{{1400, 800, 96, 96}}));
  dockAt({0, height, 1512, 70});  // hidden: slid below the screen's bottom edge
  driver->runFor(3s);
  EXPECT_EQ(panel->corner(), (Point{1496, 16}));
  EXPECT_EQ(panel->placement().lift(), 0);
}

TEST_F(OrbPanelControllerTest, ThePointerOnTheDockFreezesTheLift) {
  showAt(Point{800, 30});
  driver->runFor(20s);
  EXPECT_EQ(panel->placement().lift(), 0);
  EXPECT_FALSE(logged("sobe"));
  moveTo({700, 500});
  driver->runFor(6s);
  EXPECT_EQ(panel->placement().lift(), 70);
  // Back on the Dock while it grows: the lift stays until the pointer leaves it.
  moveTo({800, 30});
  dockAt({0, height - 100, 1512, 100});
  driver->runFor(12s);
  EXPECT_EQ(panel->placement().lift(), 70);
  moveTo({700, 500});
  driver->runFor(6s);
  EXPECT_EQ(panel->placement().lift(), 100);
}

TEST_F(OrbPanelControllerTest, ALeftDockOrNoTrustLeavesTheLiftWhereItIs) {
  dockLeft();
  showAt();
  driver->runFor(20s);
  EXPECT_EQ(panel->placement().lift(), 0);
  EXPECT_EQ(panel->corner(), (Point{1496, 16}));
  // Without accessibility trust nothing is read: the Dock coming back changes nothing.
  mac->setPrivacyState("accessibility", platform::PrivacyState::denied);
  dockAt({0, 912, 1512, 70});
  driver->runFor(20s);
  EXPECT_EQ(panel->placement().lift(), 0);
}

TEST_F(OrbPanelControllerTest, EnteringMakesItClickableOnceAndLeavingEndsTheTimer) {
  dockLeft();
  showAt();
  moveTo({1450, 60});
  EXPECT_FALSE(window->ignoresMouse());
  EXPECT_EQ(hovers, 1);
  EXPECT_TRUE(panel->passThroughRunning());
  moveTo({1460, 70});
  driver->runFor(1s);
  EXPECT_EQ(hovers, 1);
  // The timer alone notices the pointer left, without a move event.
  mac->warpMouseCursorPosition({700, height - 500});
  driver->runFor(60ms);
  EXPECT_TRUE(window->ignoresMouse());
  EXPECT_FALSE(panel->passThroughRunning());
  driver->runFor(10s);
  EXPECT_EQ(hovers, 1);
}

TEST_F(OrbPanelControllerTest, ADragKeepsWhatItBeganOver) {
  dockLeft();
  showAt();
  moveTo({1450, 60});
  press({1450, 60});
  moveTo({700, 500});
  EXPECT_FALSE(window->ignoresMouse());
  driver->runFor(1s);
  EXPECT_FALSE(window->ignoresMouse());
  release({700, 500});
  driver->runFor(60ms);
  EXPECT_TRUE(window->ignoresMouse());
  // From elsewhere, with the button held: click-through until the pointer is over the orb.
  press({100, 100});
  moveTo({300, 300});
  EXPECT_TRUE(window->ignoresMouse());
  moveTo({1450, 60});
  EXPECT_FALSE(window->ignoresMouse());
}

TEST_F(OrbPanelControllerTest, AYieldWithTheConversationOpenGivesWayAndReportsAgainAfterIt) {
  dockLeft();
  showAt();
  panel->setExpanded(true);
  panel->fieldFocus(true);
  EXPECT_TRUE(window->key);
  viewer->panels.clear();
  viewer->focus.clear();
  viewer->yield(5);
  EXPECT_TRUE(logged("rodazi no mac · o painel cede 5 s para ela agir"));
  EXPECT_TRUE(logged("rodazi no mac · conversa fechada"));
  EXPECT_EQ(viewer->focus, std::vector<bool>{false});
  EXPECT_FALSE(window->key);
  EXPECT_FALSE(window->acceptsKeyboard);
  EXPECT_EQ(window->alphas, std::vector<double>{0.12});
  ASSERT_FALSE(viewer->panels.empty());
  EXPECT_TRUE(viewer->panels.back().rects.empty());
  EXPECT_FALSE(viewer->panels.back().chat);
  // Over the orb while yielded: still click-through.
  moveTo({1450, 60});
  EXPECT_TRUE(window->ignoresMouse());
  moveTo({700, 500});
  driver->runFor(4999ms);
  EXPECT_TRUE(viewer->panels.back().rects.empty());
  driver->runFor(1ms);
  EXPECT_EQ(window->alphas.back(), 1);
  EXPECT_EQ(viewer->panels.back().rects, (std::vector<PanelArea>{{1400, 870, 96, 96}}));
}

TEST_F(OrbPanelControllerTest, ASecondYieldHoldsFromItsOwnStart) {
  showAt();
  viewer->yield(5);
  driver->runFor(3s);
  viewer->yield(5);
  driver->runFor(2s);  // the first one's end: nothing comes back
  EXPECT_EQ(window->alphas, (std::vector<double>{0.12, 0.12}));
  EXPECT_TRUE(viewer->panels.back().rects.empty());
  driver->runFor(3s);
  EXPECT_EQ(window->alphas.back(), 1);
  EXPECT_FALSE(viewer->panels.back().rects.empty());
}

TEST_F(OrbPanelControllerTest, AYieldOfZeroRestoresAtOnce) {
  showAt();
  viewer->yield(0);
  driver->poll();
  EXPECT_EQ(window->alphas, (std::vector<double>{0.12, 1}));
  EXPECT_FALSE(viewer->panels.back().rects.empty());
}

TEST_F(OrbPanelControllerTest, TheBarReportsInWholePointsAndShapesLogTheirArea) {
  dockLeft();
  showAt();
  auto before = viewer->panels.size();
  // In content coordinates: 48 in from the window's right, 48 up from its bottom.
  panel->barFrame({516 - 48 - 96 + 0.2, 989 - 48 - 96, 96, 96});
  EXPECT_EQ(viewer->panels.size(), before + 1);
  panel->barFrame({516 - 48 - 96 + 0.4, 989 - 48 - 96, 96, 96});
  EXPECT_EQ(viewer->panels.size(), before + 1);
  panel->reshape(OrbGeometry::Shape::listening);
  EXPECT_TRUE(logged("rodazi no mac · forma listening · toque 1076,16 420×300 · canto 1496,16"));
  panel->reshape(OrbGeometry::Shape::listening);
  EXPECT_EQ(viewer->panels.size(), before + 2);
}

// Screens as a list: the host's virtual display first and main.
class ListedScreens final : public platform::Screens {
 public:
  std::vector<platform::Screen> list;
  platform::DisplayID main = 0;
  std::vector<platform::Screen> screens() override { return list; }
  platform::DisplayID mainDisplay() override { return main; }
  void observeScreenParameters(std::function<void()>) override {}
};

TEST_F(OrbPanelControllerTest, TheHostsVirtualDisplayIsNeverThePanelsScreen) {
  auto listed = std::make_shared<ListedScreens>();
  platform::Screen vorn, own;
  vorn.frame = vorn.visibleFrame = {0, 0, 1920, 1080};
  vorn.localizedName = "Vorn";
  vorn.number = 1;
  own.frame = {0, 0, 1440, 900};
  own.visibleFrame = {0, 0, 1440, 875};
  own.localizedName = "Display 2";
  own.number = 2;
  listed->list = {vorn, own};
  listed->main = 1;
  screens = listed;
  dockLeft();
  showAt();
  EXPECT_EQ(panel->corner(), (Point{1424, 16}));
  EXPECT_EQ(window->frame(), (Rect{1440 - 16 + 48 - 516, -32, 516, 875 + 32}));
}

// The panel's view over the rules: its bar's hold reaches the controller's
// callbacks (the app plays the wave from there), its shape and bar frame
// reach the rules, and the pointer feeds the orbs' shared gaze.
TEST_F(OrbPanelControllerTest, TheViewsHoldShapeAndBarReachTheRulesAndThePointerTheGaze) {
  dockLeft();
  showAt({100, 100});
  auto client = std::make_shared<tethra::panelfakes::FakeClient>();
  auto live = std::make_shared<tethra::panelfakes::FakeLive>();
  auto defaults = platform::makeMemoryDefaults();
  tethra::ThirdPartyAIConsent::allow(tethra::ThirdPartyAIConsent::Kind::voice, "openai", *defaults);
  auto view = makePanelView(ctx, panel, client, tethra::PanelVoice{nullptr, live},
                            tethra::PanelModel::Setup{defaults, "https://example.test/privacy", {}});
  int presses = 0, holds = 0;
  panel->onPressBegan = [&] { ++presses; };
  panel->onHoldBegan = [&] { ++holds; };
  view->appear();
  // The drawn bar reports its frame in window points: the rules take it as the orb's area.
  view->barFrameChanged({516 - 48 - 8 - 72, 989 - 48 - 8 - 72, 72, 72});
  EXPECT_EQ(viewer->panels.back().rects, (std::vector<PanelArea>{{1416, 886, 72, 72}}));

  view->bar().press({500, 850}, corvane::HostClock::now());
  driver->runFor(100ms);
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(holds, 0);
  driver->runFor(450ms);
  EXPECT_EQ(holds, 1) << "half a second down is a hold";
  EXPECT_EQ(panel->shape(), OrbGeometry::Shape::listening);
  EXPECT_TRUE(logged("rodazi no mac · forma listening"));
  view->bar().release({500, 850}, corvane::HostClock::now());
  driver->runFor(400ms);
  EXPECT_TRUE(panel->expanded()) << "the ended hold opens the conversation through the rules";
  EXPECT_EQ(panel->shape(), OrbGeometry::Shape::conversation);
  EXPECT_TRUE(viewer->panels.back().chat);

  // A yield closes it again; the view's shape follows.
  viewer->yield(5);
  driver->poll();
  EXPECT_FALSE(panel->expanded());
  EXPECT_EQ(view->shape(), tethra::PanelModel::Shape::orb);

  // The pointer over the panel, in its top-left points.
  moveTo({1300, 60});
  const auto& g = tethra::TouchGaze::shared().gaze();
  ASSERT_TRUE(g.to.has_value());
  EXPECT_DOUBLE_EQ(g.to->x, 1300 - 1028);
  EXPECT_DOUBLE_EQ(g.to->y, 957 - 60);
}

// The app's panel opens the consent's "Privacy Policy" with the desktop's handler, as the host opens
// its links; the message that asked is dropped.
TEST_F(OrbPanelControllerTest, TheConsentsPrivacyPolicyOpensThePageOnTheDesktop) {
  dockLeft();
  showAt({100, 100});
  auto runner = std::make_shared<platform::ProcessRunner>();
  std::vector<std::vector<std::string>> opened;
  runner->answer("/usr/bin/gio", [&](const platform::ProcessRequest& r) {
    opened.push_back(r.arguments);
    platform::ProcessResult done;
    done.end = platform::ProcessResult::End::exited;
    return done;
  });
  auto client = std::make_shared<tethra::panelfakes::FakeClient>();
  auto live = std::make_shared<tethra::panelfakes::FakeLive>();
  auto setup = desktopPanelSetup(runner);
  setup.defaults = platform::makeMemoryDefaults();
  auto view = makePanelView(ctx, panel, client, tethra::PanelVoice{nullptr, live}, std::move(setup));
  view->appear();
  view->setDraft("hello there");
  view->send();
  driver->poll();
  ASSERT_TRUE(view->aiConsent().has_value()) << "messages to a provider not yet allowed ask first";
  view->consentPrompt().press(tethra::ConsentPrompt::Button::privacyPolicy);
  driver->poll();
  EXPECT_EQ(opened, (std::vector<std::vector<std::string>>{
                        {"open", std::string(tethra::BuildSettings::privacyPolicyURL)}}));
  EXPECT_FALSE(view->aiConsent().has_value());
  EXPECT_TRUE(client->said.empty()) << "the page opens; the message is not sent";
}

}  // namespace
}  // namespace rodazi
