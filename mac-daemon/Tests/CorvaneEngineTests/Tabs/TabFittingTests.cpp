// The fitted road of opening a window as a tab: the window is moved through a
// real adapter over the stand-in Mac's accessibility, while the parking spot,
// slots, capture and the geometry's answers are fakes that record what they
// were asked.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../Engine/EngineFixture.h"
#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Windows/WindowAdapter.h"
#include "platform/sim/SimMac.h"
#include "../Capture/NoStreamCapturer.h"

using namespace corvane;
using namespace std::chrono_literals;
using corvane::test::RecordingChannel;

namespace tab_fitting_test {

struct CaptureCalls {
  std::vector<std::string> calls;  // "window <id> <width>" or "composite <id> <display> <excluded...>"
  bool fails = false;
};

// Lists one window and records how capture was started.
class FittingCapturer final : public test::NoStreamCapturer {
 public:
  FittingCapturer(std::shared_ptr<CaptureCalls> calls, WindowInfo listed) : calls_(std::move(calls)), listed_(listed) {}
  platform::Rect displayBounds() const override { return {0, 0, 3000, 5000}; }
  Task<CaptureResult<std::vector<WindowInfo>>> listWindows() override { co_return std::vector<WindowInfo>{listed_}; }
  Task<CaptureResult<PixelSize>> startWindow(int64_t id, int width, int) override {
    calls_->calls.push_back("window " + std::to_string(id) + " " + std::to_string(width));
    if (calls_->fails) co_return CaptureError::noStream;
    co_return PixelSize{width, 600};
  }
  Task<CaptureResult<PixelSize>> startComposite(int64_t id, int64_t, std::optional<platform::DisplayID> display,
                                                std::vector<int64_t> excluded, int width, int) override {
    std::string line = "composite " + std::to_string(id) + " " + std::to_string(display.value_or(0));
    for (auto e : excluded) line += " " + std::to_string(e);
    calls_->calls.push_back(line);
    if (calls_->fails) co_return CaptureError::noStream;
    co_return PixelSize{width, 600};
  }

 private:
  std::shared_ptr<CaptureCalls> calls_;
  WindowInfo listed_;
};

class TabFittingTest : public ::testing::Test {
 protected:
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>();
  std::unique_ptr<EngineCore> core =
      std::make_unique<EngineCore>(ctx, corvane::test::testConfig(), HostTrials{}, channel);
  std::shared_ptr<CaptureCalls> captures = std::make_shared<CaptureCalls>();
  std::vector<std::string> logs;
  std::vector<std::string> asked;  // what the geometry fakes were asked
  std::vector<int64_t> usedSlots;
  std::optional<int64_t> scaleBase;
  std::optional<platform::DisplayID> display;
  std::vector<int64_t> siblingHomes;
  bool findsWindow = true;
  std::shared_ptr<WindowTabs> tabs;
  WindowInfo notes;

  void SetUp() override {
    core->callbacks.onLog = [this](const std::string& l) { logs.push_back(l); };
    channel->authenticate(1);
    channel->name(1, "iPad");
    notes.id = 101;
    notes.app = "TextPad";
    notes.title = "Notes.txt";
    notes.width = 800;
    notes.height = 600;
    notes.pid = *mac->pidOf("com.qorm.sim.TextPad");
    tabs = WindowTabs::make(*core, std::make_shared<FittingCapturer>(captures, notes));

    TabOpening o;
    o.makeCapturer = [this] { return std::make_shared<FittingCapturer>(captures, notes); };
    o.captureWidth = [](double w, std::optional<int64_t>) { return static_cast<int64_t>(w) & ~int64_t{1}; };
    o.parkingSpot = [this](WindowPlace) -> boost::asio::awaitable<std::optional<ParkingSpot>> {
      asked.push_back("spot");
      co_return ParkingSpot{WindowPlace{WindowPlace::virtualDisplay}, 7, platform::Rect{0, 0, 3000, 5000}};
    };
    o.adaptedSlots = [this](WindowPlace) { return usedSlots; };
    o.scaleBase = [this](std::optional<ViewerId>) { return scaleBase; };
    o.currentAreaWidth = [] { return 1600.0; };
    o.makeAdapter = [this] {
      return findsWindow ? std::make_shared<WindowAdapter>(mac->platform().accessibility, mac->platform().workspace)
                         : std::make_shared<WindowAdapter>();
    };
    o.waitForWindow = [this](int64_t id, platform::Size) -> boost::asio::awaitable<void> {
      asked.push_back("wait " + std::to_string(id));
      co_await after(100ms);
    };
    o.rememberAdapted = [this](const WindowAdapter&, int64_t id, int64_t) {
      asked.push_back("remember " + std::to_string(id));
    };
    o.forgetAdapted = [this](int64_t id) { asked.push_back("forget " + std::to_string(id)); };
    o.destroyVirtualDisplayIfUnused = [this](bool now) { asked.push_back(now ? "drop now" : "drop"); };
    o.parkingDisplayID = [this](const Tab&) { return display; };
    o.siblingHomeWindowIds = [this](int64_t) { return siblingHomes; };
    o.setFocus = [this](ViewerId v, int64_t id) {
      core->withViewer(v, [&](Viewer& r) { r.focusedTab = id; });
      tabs->ownership.with([&](TabOwnership<ViewerId>& own) { own.claim(id, v); });
    };
    o.activate = [](int64_t, bool, bool) -> boost::asio::awaitable<void> { co_await after(20ms); };
    tabs->setOpening(std::move(o));
  }

  void open(std::optional<double> aspect = std::nullopt, std::optional<int64_t> scale = std::nullopt) {
    WindowTabs::OpenRequest r;
    r.windowId = 101;
    r.adapt = true;
    r.aspect = aspect;
    r.forViewer = 1;
    r.requestId = "r1";
    r.scale = scale;
    boost::asio::co_spawn(ctx, tabs->openTab(r), boost::asio::detached);
    driver.runFor(3s);
  }
  std::optional<std::string> logStarting(std::string_view prefix) const {
    for (const auto& l : logs)
      if (l.rfind(prefix, 0) == 0) return l;
    return std::nullopt;
  }
  platform::Rect frameOf(int64_t window) const {
    auto records = mac->platform().windowServer->copyWindowInfo(platform::kCGWindowListOptionIncludingWindow,
                                                                platform::WindowNumber(window));
    return records && !records->empty() ? records->front().bounds().value_or(platform::Rect{}) : platform::Rect{};
  }
};

}  // namespace tab_fitting_test

using namespace tab_fitting_test;

TEST_F(TabFittingTest, SlotsOffsetTheWindowAndTheHeightIsCappedWithoutAScaleBase) {
  struct Case {
    std::vector<int64_t> used;
    int64_t slot;
    std::string line;  // the move line
  };
  // Step 2 without a scale base: half the 1600-point area; 2304 points tall at most.
  const std::vector<Case> cases = {
      {{}, 0, "'TextPad' pedi 800x2304 → ficou 800x2304 em (0,0)"},
      {{0}, 1, "'TextPad' pedi 800x2240 → ficou 800x2240 em (64,64)"},
  };
  for (const auto& c : cases) {
    tabs->tabsState.set({});
    logs.clear();
    usedSlots = c.used;
    open();
    const auto all = tabs->tabs();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.front()->slot, c.slot);
    ASSERT_TRUE(all.front()->parking);
    EXPECT_TRUE(all.front()->adapter);
    const auto line = logStarting("'TextPad' pedi ");
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, c.line);
  }
}

TEST_F(TabFittingTest, ASecondViewportOnlyBeyondFourPoints) {
  struct Case {
    double minWidth;
    bool again;
  };
  // Asked 800 wide with aspect 2 (1600 tall); the window will not go narrower
  // than its minimum. The second viewport keeps the width and fits the height
  // to it (805 × 2 = 1610).
  for (const Case c : {Case{803, false}, Case{805, true}}) {
    tabs->tabsState.set({});
    logs.clear();
    mac->setWindowLimits(101, platform::Size{c.minWidth, 100}, true, true);
    open(2.0);
    const auto line = logStarting("'TextPad' pedi 800x1600 → ficou ");
    ASSERT_TRUE(line) << c.minWidth;
    const auto landed = "ficou " + std::to_string(int64_t(c.minWidth)) + "x";
    EXPECT_NE(line->find(landed), std::string::npos) << *line;
    EXPECT_NE(line->find(c.again ? "x1610 em" : "x1600 em"), std::string::npos) << *line;
  }
}

TEST_F(TabFittingTest, AFittedWindowIsACompositeWithoutTheAppsOtherTabsAndHomes) {
  display = 7;
  Tab::Fixed other;
  other.id = 40;
  other.info = notes;
  other.info->id = 150;
  other.adapter = std::make_shared<WindowAdapter>();
  tabs->appendTab(std::make_shared<Tab>(std::move(other)));
  tabs->tabsState.with([](WindowTabs::TabsState& s) { s.nextId = 41; });
  siblingHomes = {101, 160};
  open();
  ASSERT_EQ(captures->calls.size(), 1u);
  EXPECT_EQ(captures->calls.front(), "composite 101 7 150 160");

  // The five step times, in order, then the total.
  const auto line = logStarting("abrir 'TextPad': ");
  ASSERT_TRUE(line);
  std::size_t at = 0;
  for (const char* step : {"display", "AX", "espera", "captura", "ativação", "total"}) {
    const auto found = line->find(step, at);
    ASSERT_NE(found, std::string::npos) << step << " in " << *line;
    at = found;
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"spot", "remember 101", "wait 101"}));
}

TEST_F(TabFittingTest, TheAssistantsFittedWindowIsACompositeOnItsDisplayElseInPlace) {
  // Her fitted window goes to the display's composite when the display is
  // known; without one it is captured where it stands, as her plain windows.
  struct Case {
    std::optional<platform::DisplayID> display;
    std::string call;
  };
  core->withViewer(1, [](Viewer& v) { v.role = std::string(Viewer::agentRole); });
  TabOpening o = tabs->opening();
  o.startInPlaceComposite = [this](std::shared_ptr<Tab>, WindowInfo info, std::vector<int64_t>, int width,
                                   int) -> boost::asio::awaitable<CaptureResult<PixelSize>> {
    captures->calls.push_back("in place " + std::to_string(info.id));
    co_return PixelSize{width, 600};
  };
  tabs->setOpening(std::move(o));
  for (const auto& c : {Case{7, "composite 101 7"}, Case{std::nullopt, "in place 101"}}) {
    tabs->tabsState.set({});
    captures->calls.clear();
    display = c.display;
    open();
    ASSERT_EQ(captures->calls.size(), 1u) << c.call;
    EXPECT_EQ(captures->calls.front(), c.call);
    ASSERT_EQ(tabs->tabs().size(), 1u);
    EXPECT_TRUE(tabs->tabs().front()->adapter);
  }
}

TEST_F(TabFittingTest, TheInPlaceCompositeLeavesOutTheWindowsTheOpeningListed) {
  // The app's other windows as the opening found them, not as the cache
  // stands once the fitting has waited.
  core->withViewer(1, [](Viewer& v) { v.role = std::string(Viewer::agentRole); });
  auto sibling = [&](int64_t id, int64_t pid) {
    WindowInfo w = notes;
    w.id = id;
    w.pid = pid;
    return w;
  };
  tabs->windowCache.set({notes, sibling(102, notes.pid), sibling(300, notes.pid + 1)});
  std::vector<int64_t> excluded;
  TabOpening o = tabs->opening();
  o.startInPlaceComposite = [&](std::shared_ptr<Tab>, WindowInfo, std::vector<int64_t> others, int width,
                                int) -> boost::asio::awaitable<CaptureResult<PixelSize>> {
    excluded = std::move(others);
    co_return PixelSize{width, 600};
  };
  o.waitForWindow = [&](int64_t, platform::Size) -> boost::asio::awaitable<void> {
    tabs->windowCache.set({notes, sibling(102, notes.pid), sibling(103, notes.pid)});
    co_await after(100ms);
  };
  tabs->setOpening(std::move(o));
  display.reset();
  open();
  ASSERT_EQ(tabs->tabs().size(), 1u);
  EXPECT_EQ(excluded, std::vector<int64_t>{102});
}

TEST_F(TabFittingTest, AWindowAccessibilityCannotFindIsStillOpenedAtTheBoundsWidth) {
  findsWindow = false;
  const auto before = HostClock::now();
  open();
  ASSERT_EQ(tabs->tabs().size(), 1u);
  EXPECT_TRUE(tabs->tabs().front()->adapter) << "the adapter is kept";
  EXPECT_TRUE(logStarting("'TextPad' janela AX não encontrada"));
  ASSERT_EQ(captures->calls.size(), 1u);
  EXPECT_EQ(captures->calls.front(), "window 101 3000");
  const auto line = logStarting("abrir 'TextPad': ");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->find("espera"), std::string::npos) << *line;
  EXPECT_GE(HostClock::now() - before, 350ms);
}

TEST_F(TabFittingTest, AFailedCaptureGivesTheWindowBack) {
  const auto home = frameOf(101);
  captures->fails = true;
  open();
  EXPECT_TRUE(tabs->tabs().empty());
  EXPECT_EQ(frameOf(101).x, home.x);
  EXPECT_EQ(frameOf(101).width, home.width);
  EXPECT_EQ(asked, (std::vector<std::string>{"spot", "remember 101", "wait 101", "forget 101", "drop"}));
  const auto failed = channel->objectsTo(1);
  ASSERT_FALSE(failed.empty());
  EXPECT_EQ(failed.back().at("reason").as_string(), "the window of 'TextPad' could not be captured");
}

TEST_F(TabFittingTest, NoSpotOrACancelStopsBeforeTheWindowMoves) {
  const auto home = frameOf(101);
  tabs->cancelledOpens.with([&](CancelledLaunches& c) {
    c = c.marking(CancelledLaunches::openKey(101, 1), HostClock::now());
  });
  // The cancel is seen before the start and used up there.
  open();
  EXPECT_TRUE(logStarting("abertura da janela 101 cancelada antes de começar"));
  EXPECT_TRUE(tabs->tabs().empty());
  EXPECT_EQ(frameOf(101).x, home.x);

  auto o = tabs->opening();
  o.parkingSpot = [](WindowPlace) -> boost::asio::awaitable<std::optional<ParkingSpot>> { co_return std::nullopt; };
  tabs->setOpening(o);
  open();
  const auto sent = channel->objectsTo(1);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().at("reason").as_string(), "the Mac could not make room for the window");
  EXPECT_TRUE(tabs->tabs().empty());
  EXPECT_EQ(frameOf(101).x, home.x);
}

// A device that asked for the virtual display and was given the owner's
// monitor, where none could be made, sees that in the tab's state; one that
// asked for the monitor, or got the display, sees nothing of it.
TEST_F(TabFittingTest, ATabFittedOnTheMonitorForWantOfTheDisplaySaysSo) {
  struct Case {
    WindowPlace::Value asked, given;
    bool unavailable;
  };
  const std::vector<Case> cases{{WindowPlace::virtualDisplay, WindowPlace::realScreen, true},
                                {WindowPlace::virtualDisplay, WindowPlace::virtualDisplay, false},
                                {WindowPlace::realScreen, WindowPlace::realScreen, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(WindowPlace{c.asked}.raw()) + " → " + std::string(WindowPlace{c.given}.raw()));
    tabs->tabsState.set({});
    auto o = tabs->opening();
    o.windowPlace = [&](std::optional<ViewerId>) { return WindowPlace{c.asked}; };
    o.parkingSpot = [&](WindowPlace) -> boost::asio::awaitable<std::optional<ParkingSpot>> {
      co_return ParkingSpot{WindowPlace{c.given}, 7, platform::Rect{0, 0, 1512, 982}};
    };
    tabs->setOpening(o);
    open();
    const auto all = tabs->tabs();
    ASSERT_EQ(all.size(), 1u);
    ASSERT_TRUE(all.front()->parking);
    EXPECT_EQ(all.front()->parking->place, WindowPlace{c.given});
    const auto info = all.front()->summary().json();
    EXPECT_EQ(info.contains("virtualUnavailable"), c.unavailable) << boost::json::serialize(info);
  }
}
