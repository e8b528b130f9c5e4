// Her windows on the stand-in Mac in virtual time, with the engine's own
// per-window input: placed in her working frame and captured in place,
// followed by the watch when they move or change size, her arrow kept on the
// Mac, and her touches aimed at her window.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../Engine/EngineFixture.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/EngineSeams.h"
#include "CorvaneEngine/Input/ViewerInput.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Rodazi/AgentWorkspace.h"
#include "CorvaneEngine/Desk/IntrudersNow.h"
#include "CorvaneEngine/Sessions/PresenceKeeper.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Windows/WindowAdapter.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
using namespace std::chrono_literals;
namespace json = boost::json;

namespace agent_windows_test {

constexpr ViewerId her = 7, alsoHer = 8, ipad = 1;
constexpr int64_t textPad = 101;

class AgentWindowsTest : public corvane::test::EngineTest {
 protected:
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  std::vector<std::optional<AgentPointerSighting>> sightings;

  void SetUp() override {
    EngineTest::SetUp();
    const auto problem = mac->loadScene(json::parse(platform::sim::SimMac::defaultSceneText()));
    ASSERT_FALSE(problem) << *problem;
    // The engine's own deliverer over the stand-in Mac.
    build([&](Engine::Collaborators& c) {
      c.platform = mac->platform();
      c.windowInput = nullptr;
    });
    engine->callbacks().onAgentPointer = [this](const std::optional<AgentPointerSighting>& s) {
      sightings.push_back(s);
    };
    connect(her, "Rodazi", std::string(Viewer::agentRole));
    connect(ipad, "iPad", std::nullopt);
  }
  void TearDown() override {
    engine.reset();
    driver->runFor(100ms);
  }

  void connect(ViewerId id, std::string name, std::optional<std::string> role) {
    channel->authenticate(id);
    channel->name(id, std::move(name));
    engine->core().withViewer(id, [&](Viewer& v) {
      v.protocolVersion = 4;
      v.role = role;
    });
  }
  void open(ViewerId viewer, int64_t windowId) { requestOpen(viewer, windowId); }
  // A tab of a window put straight into the list, started and active.
  std::shared_ptr<Tab> addTab(int64_t id, int64_t windowId, int64_t pid, std::string app,
                              std::shared_ptr<WindowAdapter> adapter = nullptr) {
    Tab::Fixed f;
    f.id = id;
    WindowInfo info;
    info.id = windowId;
    info.pid = pid;
    info.app = std::move(app);
    f.info = info;
    f.adapter = std::move(adapter);
    Tab::State s;
    s.started = true;
    s.isActive = true;
    auto tab = std::make_shared<Tab>(std::move(f), s);
    tabs().appendTab(tab);
    return tab;
  }
  WindowTabs& tabs() { return *engine->component<WindowTabs>(); }
  AgentIntegration& agent() { return *engine->component<AgentIntegration>(); }
  ViewerInput& input() { return *engine->component<ViewerInput>(); }
  std::shared_ptr<Tab> herTab() { return tabs().tabShowing(textPad); }
  platform::Rect boundsOf(int64_t windowId) {
    const auto list = mac->copyWindowInfo(platform::kCGWindowListOptionIncludingWindow,
                                          static_cast<platform::WindowNumber>(windowId));
    return list && !list->empty() ? list->front().bounds().value_or(platform::Rect{}) : platform::Rect{};
  }
  int captureStarts() const { return static_cast<int>(mac->journal("capture.start").size()); }
  std::size_t logCount(std::string_view prefix) const {
    const auto all = logs();
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
  std::optional<std::string> lastLog(std::string_view prefix) const {
    const auto all = logs();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      if (it->rfind(prefix, 0) == 0) return *it;
    return std::nullopt;
  }
  // Her tab of TextPad, opened in place and the watch running.
  // The owner drives from the iPad while she holds `tab`.
  void holdWhileTheOwnerDrives(const Tab& tab) {
    engine->core().activeViewer.set(ipad);
    engine->component<PresenceKeeper>()->agentHold().with([&](PresenceKeeper::AgentHold& h) {
      h.isHolding = true;
      h.lastFocus = tab.id;
    });
  }
  std::shared_ptr<Tab> openHers() {
    engine->start();
    open(her, textPad);
    auto tab = herTab();
    EXPECT_TRUE(tab);
    return tab;
  }
  void await(boost::asio::awaitable<void> work, HostClock::duration within = 5s) {
    bool done = false;
    boost::asio::co_spawn(
        ctx,
        [&, w = std::move(work)]() mutable -> boost::asio::awaitable<void> {
          co_await std::move(w);
          done = true;
        },
        boost::asio::detached);
    const auto until = HostClock::now() + within;
    driver->poll();
    while (!done && HostClock::now() < until) driver->runFor(1ms);
    EXPECT_TRUE(done) << "the wait never ended";
  }
  template <class T>
  T await(boost::asio::awaitable<T> work, HostClock::duration within = 5s) {
    std::optional<T> out;
    boost::asio::co_spawn(
        ctx, [&, w = std::move(work)]() mutable -> boost::asio::awaitable<void> { out = co_await std::move(w); },
        boost::asio::detached);
    // Time moves only while the answer is awaited: an answer at once takes none.
    const auto until = HostClock::now() + within;
    driver->poll();
    while (!out && HostClock::now() < until) driver->runFor(1ms);
    EXPECT_TRUE(out) << "the wait never ended";
    return out.value_or(T{});
  }
};

}  // namespace agent_windows_test

using namespace agent_windows_test;

// ---- Her working frame --------------------------------------------------------------------------------

TEST(AgentWorkspaceFrame, FitsTheWorkingSizeIntoTheAreaKeepingTheCornerWhereItCan) {
  struct Row {
    const char* name;
    platform::Rect window, area, frame;
  };
  const Row rows[] = {
      {"a smaller area: the whole of it", {300, 200, 800, 600}, {0, 25, 1440, 875}, {0, 25, 1440, 875}},
      {"a smaller area wherever the window is", {-900, 700, 10, 10}, {0, 25, 1440, 875}, {0, 25, 1440, 875}},
      {"left of the area", {-300, 100, 800, 600}, {0, 25, 2560, 1415}, {0, 100, 1728, 1117}},
      {"near the right edge", {2200, 60, 800, 600}, {0, 25, 2560, 1415}, {832, 60, 1728, 1117}},
      {"inside: its corner stays", {100, 200, 800, 600}, {0, 25, 2560, 1415}, {100, 200, 1728, 1117}},
      {"below the area", {100, 1400, 800, 600}, {0, 25, 2560, 1415}, {100, 323, 1728, 1117}},
  };
  for (const auto& r : rows) EXPECT_EQ(AgentWorkspace::frame(r.window, r.area), r.frame) << r.name;
  EXPECT_EQ(AgentWorkspace::size, (platform::Size{1728, 1117}));
}

namespace {
// The stand-in Mac's displays, noting for each read of a visible area whether it ran on `main`.
class WatchedDisplays final : public platform::Displays {
 public:
  WatchedDisplays(platform::Displays& inner, boost::asio::strand<boost::asio::io_context::executor_type> main)
      : inner_(inner), main_(std::move(main)) {}
  std::vector<bool> readsOnMain;
  std::optional<std::vector<platform::DisplayID>> onlineDisplays() override { return inner_.onlineDisplays(); }
  std::optional<std::vector<platform::DisplayID>> activeDisplays() override { return inner_.activeDisplays(); }
  platform::DisplayID mainDisplay() override { return inner_.mainDisplay(); }
  platform::Rect bounds(platform::DisplayID id) override { return inner_.bounds(id); }
  uint32_t vendorNumber(platform::DisplayID id) override { return inner_.vendorNumber(id); }
  uint32_t modelNumber(platform::DisplayID id) override { return inner_.modelNumber(id); }
  uint32_t serialNumber(platform::DisplayID id) override { return inner_.serialNumber(id); }
  bool isBuiltin(platform::DisplayID id) override { return inner_.isBuiltin(id); }
  bool isAsleep(platform::DisplayID id) override { return inner_.isAsleep(id); }
  platform::Rect visibleArea(platform::DisplayID id) override {
    readsOnMain.push_back(main_.running_in_this_thread());
    return inner_.visibleArea(id);
  }
  platform::DisplayID mirrorsDisplay(platform::DisplayID id) override { return inner_.mirrorsDisplay(id); }
  std::vector<platform::DisplayMode> copyAllDisplayModes(platform::DisplayID id, bool dup) override {
    return inner_.copyAllDisplayModes(id, dup);
  }
  std::optional<platform::DisplayMode> copyDisplayMode(platform::DisplayID id) override {
    return inner_.copyDisplayMode(id);
  }
  platform::CGError setDisplayMode(platform::DisplayID id, const platform::DisplayMode& m) override {
    return inner_.setDisplayMode(id, m);
  }
  std::optional<ConfigRef> beginConfiguration() override { return inner_.beginConfiguration(); }
  platform::CGError configureMirror(ConfigRef c, platform::DisplayID d, platform::DisplayID m) override {
    return inner_.configureMirror(c, d, m);
  }
  platform::CGError completeConfiguration(ConfigRef c, platform::ConfigureOption o) override {
    return inner_.completeConfiguration(c, o);
  }
  platform::CGError cancelConfiguration(ConfigRef c) override { return inner_.cancelConfiguration(c); }
  std::shared_ptr<platform::VirtualDisplay> createVirtualDisplay(const platform::VirtualDisplayDescriptor& d) override {
    return inner_.createVirtualDisplay(d);
  }
  bool declareUserActivity(const std::string& name) override { return inner_.declareUserActivity(name); }
  void observeScreenParameters(std::function<void()> onChange) override {
    inner_.observeScreenParameters(std::move(onChange));
  }

 private:
  platform::Displays& inner_;
  boost::asio::strand<boost::asio::io_context::executor_type> main_;
};
}  // namespace

// The intruder sweep runs on the engine's serial strand; the free area of the screen it sends
// windows back to is read on the main queue.
TEST_F(AgentWindowsTest, TheIntruderSweepReadsTheVisibleAreaOnTheMainQueue) {
  auto main = boost::asio::make_strand(ctx);
  WatchedDisplays displays(*mac->platform().displays, main);
  std::optional<platform::Rect> handed;
  IntrudersNow::SendBack sendBack = [&](platform::Rect, platform::Rect visible, std::string) -> boost::asio::awaitable<void> {
    handed = visible;
    co_return;
  };
  boost::asio::co_spawn(ctx, IntrudersNow::sendBackIntrudersNow(displays, main, {1512, 0, 2304, 3072}, "test", sendBack),
                        boost::asio::detached);
  driver->runUntilIdle();
  ASSERT_FALSE(displays.readsOnMain.empty());
  for (bool onMain : displays.readsOnMain) EXPECT_TRUE(onMain);
  ASSERT_TRUE(handed);
  EXPECT_LT(handed->height, 982) << "the menu bar and the Dock are left out";
}

TEST_F(AgentWindowsTest, TheVisibleAreaIsTheDisplaysAroundThePointOrTheFirstDisplays) {
  auto& displays = *mac->platform().displays;
  const auto first = displays.visibleArea(displays.activeDisplays()->front());
  EXPECT_EQ(AgentWorkspace::visibleArea(displays, {756, 491}), first);
  // Outside every display: the first display's area.
  EXPECT_EQ(AgentWorkspace::visibleArea(displays, {-5000, 40000}), first);
  EXPECT_LT(first.height, 982) << "the menu bar and the Dock are left out";
}

TEST_F(AgentWindowsTest, ApplySetsTheFrameAndAnswersWhetherTheSizeWasTaken) {
  auto& ax = *mac->platform().accessibility;
  const platform::Rect frame{40, 60, 700, 500};
  EXPECT_TRUE(AgentWorkspace::apply(ax, frame, 401, textPad));
  EXPECT_EQ(boundsOf(textPad), frame);
  // A window that is not there, or ids beyond their widths, move nothing.
  EXPECT_FALSE(AgentWorkspace::apply(ax, frame, 401, 999));
  EXPECT_FALSE(AgentWorkspace::apply(ax, frame, int64_t{1} << 40, textPad));
  EXPECT_FALSE(AgentWorkspace::apply(ax, frame, 401, int64_t{1} << 40));
  EXPECT_FALSE(AgentWorkspace::apply(ax, {std::nan(""), 0, 10, 10}, 401, textPad));
}

// ---- Placing and capturing in place -----------------------------------------------------------------------

TEST_F(AgentWindowsTest, HerWindowIsPlacedInTheWholeVisibleAreaAndCapturedWhereItStands) {
  const auto before = boundsOf(textPad);
  const auto tab = openHers();
  ASSERT_TRUE(tab);
  auto& displays = *mac->platform().displays;
  const auto area = *AgentWorkspace::visibleArea(displays, {before.midX(), before.midY()});
  // The display is smaller than her working size: she gets the whole visible area.
  EXPECT_EQ(boundsOf(textPad), area);
  EXPECT_FALSE(tab->adapter);
  EXPECT_EQ(tab->capturer->displayBounds(), area) << "captured in place, as a composite of where it stands";
  EXPECT_EQ(tabs().agentHomes.get().at(textPad), before);
  EXPECT_TRUE(lastLog("janela de 'TextPad' no tamanho de trabalho da Rodazi: 1512×"));
  EXPECT_NE(lastLog("janela de 'TextPad' no tamanho de trabalho da Rodazi:")->find("(era 800×600)"), std::string::npos);
  // The gallery of her windows lists it.
  const auto infos = agent().agentWindowInfos();
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].windowId, textPad);
}

TEST_F(AgentWindowsTest, PlacingWithinTenSecondsOfAReturnStartsFromTheRestoredFrameAndTheFirstHomeStays) {
  const platform::Rect returned{200, 100, 900, 650};
  tabs().restoredHomes.with([&](auto& homes) { homes[textPad] = WindowTabs::RestoredHome{returned, HostClock::now()}; });
  driver->runFor(9s);
  WindowInfo info;
  info.id = textPad;
  info.pid = 401;
  info.app = "TextPad";
  const auto placed = await(agent().placeAgentWindow(info));
  ASSERT_TRUE(placed);
  EXPECT_EQ(tabs().agentHomes.get().at(textPad), returned);
  EXPECT_FALSE(tabs().restoredHomes.get().contains(textPad)) << "taken when used";
  EXPECT_NE(lastLog("janela de 'TextPad' no tamanho de trabalho")->find("(era 900×650)"), std::string::npos);

  // Moved away and placed again: the home from before her first move stays.
  mac->setWindowBounds(textPad, {300, 300, 640, 480});
  ASSERT_TRUE(await(agent().placeAgentWindow(info)));
  EXPECT_EQ(tabs().agentHomes.get().at(textPad), returned);
  EXPECT_NE(lastLog("janela de 'TextPad' no tamanho de trabalho")->find("(era 640×480)"), std::string::npos);

  // A home given back 10 s ago or more is where the window was, not where to start.
  const platform::Rect stale{10, 40, 500, 400};
  mac->setWindowBounds(textPad, {50, 60, 700, 500});
  tabs().restoredHomes.with([&](auto& homes) { homes[textPad] = WindowTabs::RestoredHome{stale, HostClock::now()}; });
  driver->runFor(10s);
  ASSERT_TRUE(await(agent().placeAgentWindow(info)));
  EXPECT_NE(lastLog("janela de 'TextPad' no tamanho de trabalho")->find("(era 700×500)"), std::string::npos);
}

TEST_F(AgentWindowsTest, APlacerThatRefusesLeavesTheWindowAtItsBaseWithOneLine) {
  platform::sim::Fault refusal;
  refusal.code = -25200;
  mac->inject("ax.set.AXSize", refusal);
  WindowInfo info;
  info.id = textPad;
  info.pid = 401;
  info.app = "TextPad";
  const auto placed = await(agent().placeAgentWindow(info));
  EXPECT_EQ(placed, (platform::Rect{120, 70, 800, 600}));
  EXPECT_EQ(logCount("janela de 'TextPad' não aceitou o tamanho de trabalho da Rodazi · fica 800×600"), 1u);
  EXPECT_FALSE(tabs().agentHomes.get().contains(textPad));
  // An unknown window places nothing.
  info.id = 999;
  EXPECT_EQ(await(agent().placeAgentWindow(info)), std::nullopt);
}

// ---- Following -------------------------------------------------------------------------------------------

TEST(AgentWindowRules, TheOnePointRuleAndTheEvenNominalWidth) {
  const platform::Rect at{100, 50, 1000, 700};
  struct Same {
    platform::Rect other;
    bool same;
  };
  for (const auto& r : std::vector<Same>{{{100.5, 50, 1000, 700}, true},
                                         {{100, 50.99, 1000.99, 699.01}, true},
                                         {{101, 50, 1000, 700}, false},
                                         {{100, 49, 1000, 700}, false},
                                         {{100, 50, 1001, 700}, false},
                                         {{100, 50, 1000, 698.9}, false}})
    EXPECT_EQ(AgentIntegration::samePlace(at, r.other), r.same) << r.other.x << "," << r.other.width;
  struct Width {
    double width;
    int64_t nominal;
  };
  for (const auto& r : std::vector<Width>{{1023.6, 1024}, {1025.2, 1024}, {1024, 1024}, {1025.5, 1026}, {0.4, 0},
                                          {-3, 0}, {std::nan(""), 0}})
    EXPECT_EQ(AgentIntegration::evenWidth(r.width), r.nominal) << r.width;
}

TEST_F(AgentWindowsTest, HalfAPointRestartsNothingAndAPointRestartsTheCaptureWhereTheWindowWent) {
  const auto tab = openHers();
  ASSERT_TRUE(tab);
  const auto at = boundsOf(textPad);
  const int starts = captureStarts();

  mac->setWindowBounds(textPad, at.offsetBy(0.5, 0));
  driver->runFor(1s);
  EXPECT_EQ(captureStarts(), starts);
  EXPECT_EQ(logCount("janela de 'TextPad' mudou"), 0u);

  const auto moved = at.offsetBy(1, 0);
  mac->setWindowBounds(textPad, moved);
  driver->runFor(1s);
  EXPECT_EQ(captureStarts(), starts + 1);
  EXPECT_EQ(tab->capturer->displayBounds(), moved);
  const std::string line = "janela de 'TextPad' mudou de lugar · a imagem da Rodazi acompanhou (1,25 1512×";
  EXPECT_EQ(logCount(line), 1u) << lastLog("janela de 'TextPad' mudou").value_or("none");
}

TEST_F(AgentWindowsTest, AResizedWindowGetsAnEvenNominalWidthAndAnAnnouncedSize) {
  const auto tab = openHers();
  ASSERT_TRUE(tab);
  const auto at = boundsOf(textPad);
  for (double width : {1023.6, 1025.2}) {
    SCOPED_TRACE(width);
    const auto mark = channel->sent().size();
    mac->setWindowBounds(textPad, {at.x, at.y, width, 700});
    driver->runFor(1s);
    EXPECT_EQ(tab->state.get().nominalWidth, 1024);
    EXPECT_TRUE(lastLog("janela de 'TextPad' mudou de tamanho · a imagem da Rodazi acompanhou"));
    bool announced = false;
    const auto sent = channel->sent();
    for (std::size_t i = mark; i < sent.size(); ++i) announced |= sent[i].json.find("\"tab_size\"") != std::string::npos ||
                                                                 sent[i].json.find("\"tabs\"") != std::string::npos;
    EXPECT_TRUE(announced);
  }
}

TEST_F(AgentWindowsTest, AWindowOnNoDisplayIsTriedEightTimesWithOneLine) {
  open(her, textPad);  // no watch: the follow is asked once
  const auto tab = herTab();
  ASSERT_TRUE(tab);
  const auto covered = tab->capturer->displayBounds();
  mac->setWindowBounds(textPad, {5000, 5000, covered.width, covered.height});
  await(agent().followAgentWindow(tab));
  EXPECT_EQ(logCount("janela de 'TextPad' ainda fora de uma tela · esperando ela chegar para capturar"), 1u);
  EXPECT_EQ(logCount("janela de 'TextPad' mudou de lugar · a imagem da Rodazi não acompanhou: noDisplay"), 1u);
  EXPECT_EQ(tab->capturer->displayBounds(), covered) << "the tab keeps its capture";
}

TEST_F(AgentWindowsTest, WhileAnotherDeviceDrivesHerInPlaceTabIsNotFollowed) {
  const auto tab = openHers();
  ASSERT_TRUE(tab);
  engine->core().activeViewer.set(ipad);
  EXPECT_EQ(agent().activeAgentInPlaceTab(), nullptr);
  const int starts = captureStarts();
  mac->setWindowBounds(textPad, boundsOf(textPad).offsetBy(0, 40));
  driver->runFor(1s);
  EXPECT_EQ(captureStarts(), starts);
  // Driving again, she is followed.
  engine->core().activeViewer.set(her);
  EXPECT_EQ(agent().activeAgentInPlaceTab(), tab);
  driver->runFor(1s);
  EXPECT_EQ(captureStarts(), starts + 1);
}

TEST_F(AgentWindowsTest, TheHeldInPlaceTabKeepsHerArrowAtItsCentreUntilTheHoldEnds) {
  const auto tab = openHers();
  ASSERT_TRUE(tab);
  holdWhileTheOwnerDrives(*tab);
  EXPECT_EQ(agent().heldAgentInPlaceTab(), tab);
  sightings.clear();
  driver->runFor(600ms);
  ASSERT_FALSE(sightings.empty());
  ASSERT_TRUE(sightings.back());
  const auto window = boundsOf(textPad);
  EXPECT_EQ(sightings.back()->x, window.midX()) << "no point recorded: the tab's centre";
  EXPECT_EQ(sightings.back()->y, window.midY());
  EXPECT_EQ(sightings.back()->action, AgentPointerAction::move);
  EXPECT_TRUE(input().agentArrowShown.get());

  engine->component<PresenceKeeper>()->agentHold().with([](PresenceKeeper::AgentHold& h) { h.isHolding = false; });
  driver->runFor(600ms);
  EXPECT_EQ(sightings.back(), std::nullopt) << "nothing to show: the arrow leaves the Mac";
  EXPECT_FALSE(input().agentArrowShown.get());
}

// The watch runs from the engine's start for as long as it lives, with or without her: a window
// of hers that she only types into is still followed when it moves.
TEST_F(AgentWindowsTest, TheWatchRunsWithoutHerAndFollowsHerWindowWhenSheComes) {
  engine->core().removeViewer(her);
  engine->start();
  driver->runFor(1s);
  EXPECT_TRUE(agent().agentWatchRunning()) << "it watches with nobody to watch for";
  connect(her, "Rodazi", std::string(Viewer::agentRole));
  open(her, textPad);
  ASSERT_TRUE(herTab());
  driver->runFor(1s);
  const int starts = captureStarts();
  mac->setWindowBounds(textPad, boundsOf(textPad).offsetBy(0, 30));
  driver->runFor(600ms);
  EXPECT_EQ(captureStarts(), starts + 1) << "the moved window's capture was restarted";
  EXPECT_TRUE(agent().agentWatchRunning());
}

// The watch's wait counts a sleep of the Mac: the look due while the Mac slept
// comes at wake, not a quarter second of waking time later. (Each look shows
// her arrow over her held window, so the sightings tell the looks.)
TEST_F(AgentWindowsTest, TheWatchLooksAtWakeAfterASleep) {
  const auto tab = openHers();
  ASSERT_TRUE(tab);
  holdWhileTheOwnerDrives(*tab);
  sightings.clear();
  for (int i = 0; i < 300 && sightings.empty(); ++i) driver->runFor(1ms);
  ASSERT_FALSE(sightings.empty()) << "the watch looks";
  sightings.clear();  // just past a look: the next is a quarter second of waking time away
  driver->sleepMachine(5s);
  driver->runFor(5ms);
  EXPECT_FALSE(sightings.empty()) << "the look due in the sleep came at wake";
}

// ---- Her keyframe and her app in front -----------------------------------------------------------------------

TEST_F(AgentWindowsTest, HerKeyframeFollowsTheWindowFirst) {
  const auto tab = openHers();
  ASSERT_TRUE(tab);
  engine->core().activeViewer.set(ipad);  // the watch stays out of it
  mac->setWindowBounds(textPad, boundsOf(textPad).offsetBy(0, 30));
  driver->runFor(150ms);
  const int starts = captureStarts();
  engine->handle(her, ClientMessage{client::Keyframe{}});
  driver->runFor(300ms);
  EXPECT_EQ(captureStarts(), starts + 1);
  EXPECT_EQ(logCount("janela de 'TextPad' mudou de lugar · a imagem da Rodazi acompanhou"), 1u);
}

TEST_F(AgentWindowsTest, BringingForwardAnAppThatQuitLogsOneLine) {
  const auto tab = openHers();
  ASSERT_TRUE(tab);
  engine->handle(her, ClientMessage{client::AgentFront{}});
  EXPECT_EQ(logCount("Rodazi trouxe 'TextPad' para a frente · o teclado do dono vai junto"), 1u);

  // A tab of hers whose app has gone.
  addTab(40, 4040, 9999, "Gone");
  engine->core().withViewer(her, [](Viewer& v) { v.focusedTab = 40; });
  engine->handle(her, ClientMessage{client::AgentFront{}});
  EXPECT_EQ(logCount("Rodazi pediu a frente para 'Gone' · o app não está mais rodando"), 1u);
  // From a device nothing happens.
  engine->handle(ipad, ClientMessage{client::AgentFront{}});
  EXPECT_EQ(logCount("Rodazi pediu a frente"), 1u);
}

// ---- Her aim -----------------------------------------------------------------------------------------------

TEST_F(AgentWindowsTest, HerTouchesAimAtHerWindowAsFractionsClamped) {
  const auto tab = openHers();
  ASSERT_TRUE(tab);
  const auto w = boundsOf(textPad);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    double x, y;
    platform::Point point;
  };
  const Row rows[] = {
      {1.0, 1.0, {w.maxX(), w.maxY()}},  // the bottom-right corner
      {1.7, 0.5, {w.maxX(), w.midY()}},
      {-0.2, 0.5, {w.minX(), w.midY()}},
      {nan, nan, {w.minX(), w.minY()}},
      {0.25, 0.75, {w.minX() + 0.25 * w.width, w.minY() + 0.75 * w.height}},
  };
  for (const auto& r : rows) {
    const auto aim = agent().agentAim(r.x, r.y, her);
    ASSERT_TRUE(aim.isWindow()) << r.x;
    EXPECT_EQ(aim.point, r.point) << r.x << "," << r.y;
    EXPECT_EQ(aim.target.id, textPad);
  }
  EXPECT_EQ(logCount("Rodazi age na janela de 'TextPad' com o cursor do Mac"), 1u) << "announced once";

  // A device's touch is ordinary even while she drives.
  EXPECT_EQ(agent().agentAim(0.5, 0.5, ipad), AgentAim::notAimed());
  // Through the input handlers' interface too.
  EXPECT_TRUE(input().agent().agentAim(her, 0.5, 0.5).isWindow());
}

TEST_F(AgentWindowsTest, AStalePictureDropsTheTouchAndFollowsAMovedWindowIsStillAimedAt) {
  const auto tab = openHers();
  ASSERT_TRUE(tab);
  engine->core().activeViewer.set(ipad);  // only the aim's own follow restarts the capture
  const auto w = boundsOf(textPad);

  // The per-window input reads the window list anew after 100 ms.
  mac->setWindowBounds(textPad, w.offsetBy(0, 40));
  driver->runFor(150ms);
  const auto moved = agent().agentAim(0.5, 0.5, her);
  ASSERT_TRUE(moved.isWindow());
  EXPECT_EQ(moved.point, (platform::Point{w.midX(), w.midY() + 40}));

  const int starts = captureStarts();
  mac->setWindowBounds(textPad, {w.x, w.y, w.width + 1, w.height});
  driver->runFor(150ms);
  EXPECT_TRUE(agent().agentAim(0.5, 0.5, her).isRefused());
  EXPECT_EQ(logCount("ação da Rodazi em 'TextPad' descartada · a janela mudou de tamanho e a imagem dela é a de antes"),
            1u);
  driver->runFor(300ms);
  EXPECT_EQ(captureStarts(), starts + 1) << "the follow was queued";
  EXPECT_TRUE(agent().agentAim(0.5, 0.5, her).isWindow()) << "the picture is fresh again";

  mac->closeWindowSilently(textPad);
  driver->runFor(150ms);
  EXPECT_TRUE(agent().agentAim(0.5, 0.5, her).isRefused());
  EXPECT_EQ(logCount("ação da Rodazi em 'TextPad' descartada · a janela dela não está na tela"), 1u);
}

// A hover she aims at a window whose picture is stale is dropped like a tap: the owner's cursor
// stays where it is, and her next hover, on a fresh picture, moves it.
TEST_F(AgentWindowsTest, HerHoverOnAStalePictureMovesNoCursor) {
  const auto tab = openHers();
  ASSERT_TRUE(tab);
  ASSERT_TRUE(engine->collaborators().windowInput->movesCursor());
  const auto w = boundsOf(textPad);
  const auto moves = [&] {
    std::vector<platform::Point> out;
    for (const auto& e : mac->postedEvents())
      if (e.event.type == platform::EventType::mouseMoved) out.push_back(e.event.location);
    return out;
  };
  mac->setWindowBounds(textPad, {w.x, w.y, w.width + 1, w.height});
  driver->runFor(150ms);
  mac->clearPostedEvents();
  engine->handle(her, ClientMessage{client::Move{0.5, 0.5}});
  driver->runFor(100ms);
  EXPECT_EQ(logCount("ação da Rodazi em 'TextPad' descartada · a janela mudou de tamanho e a imagem dela é a de antes"),
            1u);
  EXPECT_TRUE(moves().empty()) << "nothing moved for a dropped hover";

  driver->runFor(300ms);  // the follow restarts her capture where the window is
  engine->handle(her, ClientMessage{client::Move{0.5, 0.5}});
  driver->runFor(100ms);
  EXPECT_FALSE(moves().empty());
}

// Borrowing the owner's cursor to hover is told once per ten seconds of hovering.
TEST_F(AgentWindowsTest, TheBorrowedCursorIsToldAtMostOnceInTenSeconds) {
  const std::string line = "Rodazi pegou o cursor emprestado para passar o mouse · o ponteiro do dono se move com ela";
  input().noteCursorLoan();
  driver->runFor(5s);
  input().noteCursorLoan();
  driver->runFor(5s);
  input().noteCursorLoan();  // exactly ten seconds after the note
  EXPECT_EQ(logCount(line), 1u);
  driver->runFor(1ms);
  input().noteCursorLoan();
  EXPECT_EQ(logCount(line), 2u);
}

TEST_F(AgentWindowsTest, ASheetOverHerWindowTakesTheTouch) {
  const auto tab = openHers();
  ASSERT_TRUE(tab);
  const auto w = boundsOf(textPad);
  const auto sheet = mac->openWindow(401, "Save");
  ASSERT_TRUE(sheet);
  mac->setWindowBounds(*sheet, {w.midX() - 100, w.minY() + 20, 200, 120});
  driver->runFor(150ms);
  const auto aim = agent().agentAim(0.5, 80.0 / w.height, her);
  ASSERT_TRUE(aim.isWindow());
  EXPECT_EQ(aim.target.id, *sheet);
  // Off the sheet, her window.
  EXPECT_EQ(agent().agentAim(0.1, 0.9, her).target.id, textPad);
}

TEST_F(AgentWindowsTest, AnAdaptedTabIsOrdinary) {
  addTab(50, 102, 402, "Browser", std::make_shared<WindowAdapter>());
  engine->core().withViewer(her, [](Viewer& v) { v.focusedTab = 50; });
  EXPECT_EQ(agent().agentAim(0.5, 0.5, her), AgentAim::notAimed());
}

TEST_F(AgentWindowsTest, WithoutPerWindowDeliveryHerTouchesAreOrdinaryWithOneNote) {
  mac->inject("events.windowLocationSetter", platform::sim::Fault{});
  open(her, textPad);
  EXPECT_EQ(agent().agentAim(0.5, 0.5, her), AgentAim::notAimed());
  EXPECT_EQ(agent().agentAim(0.5, 0.5, her), AgentAim::notAimed());
  EXPECT_EQ(logCount("este Mac não sabe entregar evento por janela · a Rodazi usa o cursor real e traz a janela para a "
                     "frente"),
            1u);
}

// ---- Her clicks in flight -------------------------------------------------------------------------------------

TEST_F(AgentWindowsTest, WaitingForHerClicks) {
  struct Row {
    const char* name;
    bool entry;
    std::optional<HostClock::duration> sentAgo;    // one click pending, sent this long ago
    std::optional<HostClock::duration> landedAgo;  // the last landing
    bool answer;
    HostClock::duration took;
  };
  const Row rows[] = {
      {"no entry", false, std::nullopt, std::nullopt, true, 0ms},
      {"nothing pending, nothing landed", true, std::nullopt, std::nullopt, true, 0ms},
      {"an 11 s old click is lost", true, 11s, std::nullopt, true, 0ms},
      {"a landing 100 ms ago", true, std::nullopt, 100ms, true, 50ms},
      {"a landing 200 ms ago", true, std::nullopt, 200ms, true, 0ms},
      {"a click pending throughout", true, 0ms, std::nullopt, false, 1500ms},
  };
  driver->runFor(20s);  // room for the instants in the past
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto now = HostClock::now();
    input().agentClicks.with([&](std::map<ViewerId, ViewerInput::AgentClicks>& all) {
      all.erase(her);
      if (!r.entry) return;
      auto& e = all[her];
      if (r.sentAgo) e.pending["c1"] = now - *r.sentAgo;
      if (r.landedAgo) e.landedAt = now - *r.landedAgo;
    });
    std::optional<bool> answer;
    std::optional<HostClock::time_point> ended;
    boost::asio::co_spawn(
        ctx,
        [&]() -> boost::asio::awaitable<void> {
          answer = co_await agent().waitForAgentClicks(her);
          ended = HostClock::now();
        },
        boost::asio::detached);
    driver->runFor(3s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, r.answer);
    EXPECT_EQ(*ended - now, r.took);
  }
}

// The 20 ms between looks count the machine's sleep: a click that lands while
// the Mac sleeps is seen at the look the sleep brings, the host clock standing.
TEST_F(AgentWindowsTest, TheLooksForHerClicksCountTheMachinesSleep) {
  input().agentClicks.with([&](auto& all) { all[her].pending["c1"] = HostClock::now(); });
  std::optional<bool> answer;
  boost::asio::co_spawn(
      ctx, [&]() -> boost::asio::awaitable<void> { answer = co_await agent().waitForAgentClicks(her); },
      boost::asio::detached);
  driver->poll();
  ASSERT_FALSE(answer);
  input().agentClicks.with([&](auto& all) { all[her].pending.erase("c1"); });
  const auto before = HostClock::now();
  driver->sleepMachine(AgentIntegration::clickLook);
  driver->poll();
  EXPECT_EQ(HostClock::now(), before);
  EXPECT_EQ(answer, true);
}

TEST_F(AgentWindowsTest, HerClicksInFlightLeaveWithHerConnection) {
  input().agentClicks.with([&](auto& all) { all[her].pending["c1"] = HostClock::now(); });
  engine->viewerGone(her);
  driver->runFor(1s);
  EXPECT_FALSE(input().agentClicks.get().contains(her)) << "ids are never reused: the map would only grow";
}

TEST_F(AgentWindowsTest, AClickThatLandsWhileWaitedForEndsTheWaitAfterItsReaction) {
  input().agentClicks.with([&](auto& all) { all[her].pending["c1"] = HostClock::now(); });
  schedule(ctx.get_executor(), 300ms, [this] {
    input().agentClicks.with([&](auto& all) {
      all[her].pending.erase("c1");
      all[her].landedAt = HostClock::now();
    });
  });
  std::optional<HostClock::time_point> ended;
  boost::asio::co_spawn(
      ctx,
      [&]() -> boost::asio::awaitable<void> {
        EXPECT_TRUE(co_await agent().waitForAgentClicks(her));
        ended = HostClock::now();
      },
      boost::asio::detached);
  const auto began = HostClock::now();
  driver->runFor(3s);
  ASSERT_TRUE(ended);
  // Seen at the first look after the landing (20 ms apart), then 150 ms for its reaction.
  EXPECT_EQ(*ended - began, 300ms + 150ms);
}

// ---- Covers and refusals ---------------------------------------------------------------------------------------

TEST_F(AgentWindowsTest, TheWidgetIsAskedToStepAsideAtMostEveryThreeSeconds) {
  const platform::Rect widget{600, 0, 300, 40};
  bool widgetThere = true;
  int asked = 0;
  engine->callbacks().hostCovers = [&](double x, double y) { return widgetThere && widget.contains(platform::Point{x, y}); };
  engine->callbacks().hostStepAside = [&] {
    ++asked;
    schedule(ctx.get_executor(), 100ms, [&] { widgetThere = false; });
    return true;
  };
  // Steps aside within 0.6 s: the point is free, with its line.
  EXPECT_FALSE(await(agent().agentPointCovered({700, 20})));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(logCount("o widget do Vorn Host saiu da frente · a ação dela segue"), 1u);

  // Back, and asked 2 s after the first time: covered at once, not asked again.
  widgetThere = true;
  driver->runFor(2s);
  auto began = HostClock::now();
  EXPECT_TRUE(await(agent().agentPointCovered({700, 20}), 1ms));
  EXPECT_EQ(HostClock::now(), began) << "at once";
  EXPECT_EQ(asked, 1);

  // After 3 s it is asked again; one that refuses keeps the point covered.
  driver->runFor(3s);
  engine->callbacks().hostStepAside = [&] {
    ++asked;
    return false;
  };
  EXPECT_TRUE(await(agent().agentPointCovered({700, 20})));
  EXPECT_EQ(asked, 2);
  // Elsewhere nothing covers.
  began = HostClock::now();
  EXPECT_FALSE(await(agent().agentPointCovered({100, 500}), 1ms));
  EXPECT_EQ(HostClock::now(), began);
}

TEST_F(AgentWindowsTest, ALocalPanelIsToldToYieldAndFreesThePointWhenItGoes) {
  constexpr ViewerId local = 30;
  connect(local, "Rodazi no Mac", std::string(Viewer::localRole));
  channel->makeLocal(local);
  auto panels = [&](std::vector<PanelRect> rects) {
    client::LocalPanels m;
    m.rects = std::move(rects);
    engine->handle(local, ClientMessage{m});
  };
  panels({{1000, 600, 300, 200}});
  schedule(ctx.get_executor(), 200ms, [&] { panels({}); });
  EXPECT_FALSE(await(agent().agentPointCovered({1100, 700})));
  const auto yields = [&] {
    std::size_t n = 0;
    for (const auto& o : channel->objectsTo(local)) n += o.at("type").as_string() == "local_yield";
    return n;
  };
  EXPECT_EQ(yields(), 1u);
  EXPECT_EQ(logCount("a Rodazi do Mac saiu da frente · a ação dela segue"), 1u);

  // A panel that stays: covered after the wait; asked again within 3 s, covered at once.
  panels({{1000, 600, 300, 200}});
  driver->runFor(3s);
  EXPECT_TRUE(await(agent().agentPointCovered({1100, 700})));
  EXPECT_EQ(yields(), 2u);
  const auto began = HostClock::now();
  EXPECT_TRUE(await(agent().agentPointCovered({1100, 700}), 1ms));
  EXPECT_EQ(HostClock::now(), began) << "at once";
  EXPECT_EQ(yields(), 2u);
}

TEST_F(AgentWindowsTest, ARefusalReachesEachOfHerConnectionsAndTheTally) {
  connect(alsoHer, "Rodazi", std::string(Viewer::agentRole));
  const std::string widget(SystemWindowInput::widgetRefusal);
  agent().refuseAgentPress(widget);
  for (ViewerId v : {her, alsoHer}) {
    const auto sent = channel->objectsTo(v);
    ASSERT_FALSE(sent.empty()) << v;
    EXPECT_EQ(sent.back().at("type").as_string(), "error");
    EXPECT_EQ(sent.back().at("message").as_string(), widget);
  }
  for (const auto& o : channel->objectsTo(ipad)) EXPECT_NE(o.at("type").as_string(), "error");
  EXPECT_EQ(agent().copilotTally().refusals, 1);
  EXPECT_EQ(logCount("ação da Rodazi recusada · "), 1u);
}

TEST_F(AgentWindowsTest, HerTapUnderTheWidgetPressesNothingAndSheIsTold) {
  const auto tab = openHers();
  ASSERT_TRUE(tab);
  const auto w = boundsOf(textPad);
  const platform::Rect widget{w.midX() - 50, w.midY() - 50, 100, 100};
  engine->callbacks().hostCovers = [&](double x, double y) { return widget.contains(platform::Point{x, y}); };
  mac->clearPostedEvents();
  client::Tap tap;
  tap.x = 0.5;
  tap.y = 0.5;
  tap.clicks = 1;
  engine->handle(her, ClientMessage{tap});
  driver->runFor(2s);
  for (const auto& e : mac->postedEvents()) EXPECT_NE(e.event.type, platform::EventType::leftMouseDown);
  const auto sent = channel->objectsTo(her);
  ASSERT_FALSE(sent.empty());
  bool told = false;
  for (const auto& o : sent)
    told |= o.at("type").as_string() == "error" && o.at("message").as_string() == SystemWindowInput::widgetRefusal;
  EXPECT_TRUE(told);
  EXPECT_EQ(agent().copilotTally().refusals, 1);

  // Off the widget her tap lands at the point she meant.
  engine->callbacks().hostCovers = nullptr;
  tap.x = 0.1;
  tap.y = 0.9;
  engine->handle(her, ClientMessage{tap});
  driver->runFor(2s);
  std::optional<platform::Point> pressed;
  for (const auto& e : mac->postedEvents())
    if (e.event.type == platform::EventType::leftMouseDown) pressed = e.event.location;
  ASSERT_TRUE(pressed);
  EXPECT_EQ(*pressed, (platform::Point{w.minX() + 0.1 * w.width, w.minY() + 0.9 * w.height}));
}
