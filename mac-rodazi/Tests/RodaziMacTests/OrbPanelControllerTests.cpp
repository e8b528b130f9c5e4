#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "CorvaneCore/Async.h"
#include "RecordingViewer.h"
#include "RodaziMac/OrbPanelController.h"
#include "RodaziMac/OrbPanelView.h"
#include "../../../ios/TethraKit/Tests/PanelFakes.h"
#include "TethraKit/Panel/OrbMotion.h"
#include "platform/UserDefaults.h"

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

class OrbPanelControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver = std::make_unique<corvane::VirtualTimeDriver>(ctx);
    platform::Screen s;
    s.frame = {0, 0, 1440, 900};
    s.localizedName = "Display 1";
    s.number = 1;
    screens = {s};
  }
  void TearDown() override {
    panel.reset();
    driver.reset();
    corvane::HostClock::useRealTime();
  }
  void make() {
    OrbPanelController::Surroundings a;
    a.screens = [this] { return screens; };
    a.mainDisplay = [] { return platform::DisplayID{1}; };
    a.visibleFrame = [](const platform::Screen& s) { return Rect{s.frame.x, s.frame.y, s.frame.width, s.frame.height - 25}; };
    a.dockFrame = [this] { return dock; };
    a.pointer = [this] { return pointer; };
    a.leftButtonDown = [this] { return buttonDown; };
    a.log = [this](std::string_view l) { lines.emplace_back(l); };
    panel = OrbPanelController::make(ctx, viewer, window, std::move(a));
    panel->onHover = [this] { ++hovers; };
  }
  void showAt(Point p = {700, 500}) {
    pointer = p;
    make();
    panel->show();
    driver->poll();
  }
  bool logged(std::string_view text) const {
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // Moves the pointer and tells the panel, as the global monitor does.
  void moveTo(Point p) {
    pointer = p;
    panel->mouseMoved();
  }

  boost::asio::io_context ctx;
  std::unique_ptr<corvane::VirtualTimeDriver> driver;
  std::shared_ptr<RecordingViewer> viewer = std::make_shared<RecordingViewer>();
  std::shared_ptr<FakePanelWindow> window = std::make_shared<FakePanelWindow>();
  std::shared_ptr<OrbPanelController> panel;
  std::vector<platform::Screen> screens;
  std::optional<Rect> dock;
  Point pointer{700, 500};
  bool buttonDown = false;
  int hovers = 0;
  std::vector<std::string> lines;
};

TEST_F(OrbPanelControllerTest, ShowsClickThroughAtTheCornerAndReportsItsArea) {
  showAt();
  EXPECT_EQ(window->frame(), (Rect{1440 - 16 + 48 - 516, -32, 516, 875 + 32}));
  EXPECT_TRUE(window->ignoresMouse());
  EXPECT_EQ(window->fronts, 1);
  EXPECT_EQ(panel->corner(), (Point{1424, 16}));
  ASSERT_EQ(viewer->panels.size(), 1u);
  // Top-left global: the orb 16 in from the right and bottom edges.
  EXPECT_EQ(viewer->panels[0].rects, (std::vector<PanelArea>{{1328, 788, 96, 96}}));
  EXPECT_FALSE(viewer->panels[0].chat);
  driver->runFor(2s);
  EXPECT_TRUE(logged("rodazi no mac · janela 956,-32 516×907 · orbe 0,0 0×0 · canto 1424,16 · elevação 0")) << lines[0];
}

TEST_F(OrbPanelControllerTest, EveryConnectionIsFollowedByOneReport) {
  showAt();
  viewer->panels.clear();
  viewer->setConnected(true);
  viewer->setConnected(false);
  viewer->setConnected(true);
  EXPECT_EQ(viewer->panels.size(), 2u);
}

// The Dock already under the column at start: the orb rises at the loop's
// first placement, 5 s after show, and drops at the next one once it hides.
TEST_F(OrbPanelControllerTest, ADockSeventyHighRaisesTheCornerAtTheSecondEqualReadingAndHidingDropsIt) {
  dock = Rect{400, 4, 1060, 66};
  showAt();
  EXPECT_EQ(panel->corner(), (Point{1424, 16}));
  driver->runFor(4999ms);
  EXPECT_EQ(panel->corner(), (Point{1424, 16}));
  driver->runFor(1ms);
  EXPECT_EQ(panel->corner(), (Point{1424, 86}));
  EXPECT_EQ(panel->placement().lift(), 70);
  EXPECT_TRUE(logged("rodazi no mac · sobe 70 pt · Dock 400–1460 encosta em 1328"));
  EXPECT_EQ(viewer->panels.back().rects, (std::vector<PanelArea>{{1328, 718, 96, 96}}));
  dock = Rect{400, -62, 1060, 66};  // hidden: 4 points show
  driver->runFor(3s);
  EXPECT_EQ(panel->corner(), (Point{1424, 20}));
  EXPECT_EQ(panel->placement().lift(), 4);
}

TEST_F(OrbPanelControllerTest, ThePointerOnTheDockFreezesTheLift) {
  showAt(Point{800, 30});
  dock = Rect{400, 4, 1060, 66};
  driver->runFor(20s);
  EXPECT_EQ(panel->placement().lift(), 0);
  EXPECT_FALSE(logged("sobe"));
  pointer = {700, 500};
  driver->runFor(6s);
  EXPECT_EQ(panel->placement().lift(), 70);
}

TEST_F(OrbPanelControllerTest, ALeftDockLeavesTheLiftAtZero) {
  dock = Rect{0, 200, 70, 500};
  showAt();
  driver->runFor(20s);
  EXPECT_EQ(panel->placement().lift(), 0);
  EXPECT_EQ(panel->corner(), (Point{1424, 16}));
}

TEST_F(OrbPanelControllerTest, EnteringMakesItClickableOnceAndLeavingEndsTheTimer) {
  showAt();
  moveTo({1370, 60});
  EXPECT_FALSE(window->ignoresMouse());
  EXPECT_EQ(hovers, 1);
  EXPECT_TRUE(panel->passThroughRunning());
  moveTo({1380, 70});
  driver->runFor(1s);
  EXPECT_EQ(hovers, 1);
  // The timer alone notices the pointer left, without a move event.
  pointer = {700, 500};
  driver->runFor(60ms);
  EXPECT_TRUE(window->ignoresMouse());
  EXPECT_FALSE(panel->passThroughRunning());
  driver->runFor(10s);
  EXPECT_EQ(hovers, 1);
}

TEST_F(OrbPanelControllerTest, ADragKeepsWhatItBeganOver) {
  showAt();
  moveTo({1370, 60});
  buttonDown = true;
  moveTo({700, 500});
  EXPECT_FALSE(window->ignoresMouse());
  driver->runFor(1s);
  EXPECT_FALSE(window->ignoresMouse());
  buttonDown = false;
  driver->runFor(60ms);
  EXPECT_TRUE(window->ignoresMouse());
  // From elsewhere, over the orb with the button held: clickable, as the pointer is inside.
  buttonDown = true;
  moveTo({100, 100});
  EXPECT_TRUE(window->ignoresMouse());
}

TEST_F(OrbPanelControllerTest, AYieldWithTheConversationOpenGivesWayAndReportsAgainAfterIt) {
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
  moveTo({1370, 60});
  EXPECT_TRUE(window->ignoresMouse());
  moveTo({700, 500});
  driver->runFor(4999ms);
  EXPECT_TRUE(viewer->panels.back().rects.empty());
  driver->runFor(1ms);
  EXPECT_EQ(window->alphas.back(), 1);
  EXPECT_EQ(viewer->panels.back().rects, (std::vector<PanelArea>{{1328, 788, 96, 96}}));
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
  showAt();
  auto before = viewer->panels.size();
  // In content coordinates: 48 in from the window's right, 48 up from its bottom.
  panel->barFrame({516 - 48 - 96 + 0.2, 907 - 48 - 96, 96, 96});
  EXPECT_EQ(viewer->panels.size(), before + 1);
  panel->barFrame({516 - 48 - 96 + 0.4, 907 - 48 - 96, 96, 96});
  EXPECT_EQ(viewer->panels.size(), before + 1);
  panel->reshape(OrbGeometry::Shape::listening);
  EXPECT_TRUE(logged("rodazi no mac · forma listening · toque 1004,16 420×300 · canto 1424,16"));
  panel->reshape(OrbGeometry::Shape::listening);
  EXPECT_EQ(viewer->panels.size(), before + 2);
}

TEST_F(OrbPanelControllerTest, TheHostsVirtualDisplayIsNeverThePanelsScreen) {
  platform::Screen vorn;
  vorn.frame = {0, 0, 1920, 1080};
  vorn.localizedName = "Vorn";
  vorn.number = 1;
  screens[0].number = 2;
  screens.insert(screens.begin(), vorn);
  showAt();
  EXPECT_EQ(panel->corner(), (Point{1424, 16}));
}

// The panel's view over the rules: its bar's hold reaches the controller's
// callbacks (the app plays the wave from there), its shape and bar frame
// reach the rules, and the pointer feeds the orbs' shared gaze.
TEST_F(OrbPanelControllerTest, TheViewsHoldShapeAndBarReachTheRulesAndThePointerTheGaze) {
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
  view->barFrameChanged({516 - 48 - 8 - 72, 907 - 48 - 8 - 72, 72, 72});
  EXPECT_EQ(viewer->panels.back().rects, (std::vector<PanelArea>{{1344, 804, 72, 72}}));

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
  EXPECT_DOUBLE_EQ(g.to->x, 1300 - 956);
  EXPECT_DOUBLE_EQ(g.to->y, 875 - 60);
}

}  // namespace
}  // namespace rodazi
