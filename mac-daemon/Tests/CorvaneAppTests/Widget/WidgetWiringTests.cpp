// The floating widget as the application runs it on the stand-in Mac, in virtual time: made after
// the tray item in a normal run and not at all headless, opened by a device's tabs over loopback
// TLS, listed as the host's window at layer 25 and never captured, letting a device's tap under
// its card through to the app beneath before the engine's hold runs out, told of the owner's
// presence and asked to step aside, and its bring-back button giving the windows back.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <mutex>
#include <thread>

#include "../DelegateSetup.h"
#include "CorvaneApp/AppDelegate.h"
#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneApp/DeviceRegistry.h"
#include "CorvaneApp/EngineRunner.h"
#include "CorvaneApp/Widget/FloatingWidgetController.h"
#include "CorvaneApp/Widget/RodaziPointerOverlay.h"
#include "CorvaneApp/Widget/WidgetFrame.h"
#include "CorvaneEngine/Sessions/PresenceRules.h"
#include "CorvaneEngine/Video/SleepAssertions.h"
#include "ProgramRun.h"
#include "../QuietShell.h"
#include "Support/QueuePump.h"
#include "../TempHome.h"
#include "../DeviceTurns.h"
#include "TlsDevice.h"
#include "platform/Panels.h"
#include "platform/Screens.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
namespace json = boost::json;
using namespace std::chrono_literals;

namespace widgetwiring {

constexpr const char* hostToken = "widget-wiring-token-0123456789";

struct WidgetWiringTest : VirtualTimeHome {
  std::shared_ptr<platform::UserDefaults> defaults = platform::makeMemoryDefaults();
  std::shared_ptr<platform::sim::SimMac> mac;
  std::shared_ptr<apptest::QuietShell> shell = std::make_shared<apptest::QuietShell>();
  std::shared_ptr<AppDelegate> delegate;
  std::mutex linesLock;
  // Each line with the virtual time it was logged at.
  std::vector<std::pair<HostClock::time_point, std::string>> lines;
  uint16_t port = corvane::e2e::freeLoopbackPort();

  void SetUp() override {
    VirtualTimeHome::SetUp();
    mac = platform::sim::SimMac::withDefaultScene(ctx);
  }
  void TearDown() override {
    if (delegate) {
      bool done = false;
      delegate->willTerminate([&] { done = true; });
      // The host waits up to a second for its devices' links to end, on the virtual clock: time moves
      // on while the links' sockets are turned.
      const auto giveUp = std::chrono::steady_clock::now() + 20s;
      while (!done && std::chrono::steady_clock::now() < giveUp) {
        test::pumpUntil(ctx, [&] { return done; }, 0s);
        driver->runFor(20ms);
      }
    }
    delegate.reset();
    WidgetFrame::publish(std::nullopt);
    VirtualTimeHome::TearDown();
  }

  std::shared_ptr<platform::Screens> screens;
  void launch(bool withShell = true) {
    write(folder() / "config.json", std::string("{\"token\":\"") + hostToken +
                                        "\",\"host\":\"127.0.0.1\",\"port\":" + std::to_string(port) +
                                        ",\"fps\":30,\"width\":1000,\"quality\":0.6}");
    auto setup = test::delegateSetup(ctx, mac->platform(), defaults, folder(), [this](const std::string& line) {
      std::lock_guard lock(linesLock);
      lines.emplace_back(HostClock::now(), line);
    });
    test::runInProcess(setup);
    if (withShell) setup.shell = shell;
    setup.panels = mac;
    setup.screens = screens ? screens : platform::makeScreens(mac->platform().displays);
    delegate = AppDelegate::make(std::move(setup));
    delegate->didFinishLaunching();
    driver->poll();
    ASSERT_TRUE(delegate->runner() && delegate->runner()->engine());
  }

  std::optional<HostClock::time_point> loggedAt(std::string_view text) {
    std::lock_guard lock(linesLock);
    for (const auto& [at, line] : lines)
      if (line.find(text) != std::string::npos) return at;
    return std::nullopt;
  }

  // The device's work on its own thread while the host turns in virtual time.
  template <class F>
  auto drive(e2e::TlsDevice* device, F work) -> decltype(work()) {
    return apptest::driveDevice(*driver, device, std::move(work));
  }

  std::unique_ptr<e2e::TlsDevice> connect() {
    auto hello = apptest::sayHello(ctx, *driver, *delegate->runner(), port,
                                   {{"type", "hello"}, {"token", hostToken}, {"device", "iPad"}, {"deviceId", "ipad-w"},
                                    {"protocol", 4}, {"screenWidth", 1024}, {"screenHeight", 768}});
    EXPECT_TRUE(hello.accepted);
    return std::move(hello.device);
  }
  // Opens the window as a tab; the number of tabs the answer lists.
  size_t open(e2e::TlsDevice* device, int64_t windowId) {
    return drive(device, [&] {
      device->send(json::object{{"type", "tab"}, {"action", "open"}, {"windowId", windowId}, {"adapt", false}, {"id", "w"}});
      for (int read = 0; read < 8; ++read) {
        auto tabs = device->readType("tabs");
        if (!tabs) return size_t{0};
        const auto& items = tabs->at("items").as_array();
        if (std::any_of(items.begin(), items.end(),
                        [&](const json::value& t) { return t.at("windowId").as_int64() == windowId; }))
          return items.size();
      }
      return size_t{0};
    });
  }
  // The host's window at the widget's level, in the window server's list.
  std::optional<platform::WindowRecord> listedPanel() {
    auto listed = mac->platform().windowServer->copyWindowInfo(platform::kCGWindowListOptionOnScreenOnly, 0);
    if (!listed) return std::nullopt;
    for (const auto& r : *listed)
      if (r.ownerPid() == int64_t(mac->hostPid()) && r.layer() == 25) return r;
    return std::nullopt;
  }
  platform::Rect boundsOf(int64_t window) {
    auto listed = mac->platform().windowServer->copyWindowInfo(platform::kCGWindowListOptionOnScreenOnly, 0);
    for (const auto& r : *listed)
      if (r.number() == window) return r.bounds().value_or(platform::Rect{});
    return {};
  }
  std::optional<uint32_t> displayPixel(int x, int y) {
    platform::StreamConfiguration c;
    c.width = 1512;
    c.height = 982;
    platform::ContentFilter f;
    f.kind = platform::ContentFilter::Kind::displayExcludingWindows;
    f.display = 1;
    std::optional<platform::Result<platform::FrameSample>> still;
    mac->platform().screenCapture->captureSample(f, c, [&](platform::Result<platform::FrameSample> r) { still = r; });
    driver->poll();
    if (!still || !still->ok() || !still->value().image) return std::nullopt;
    return still->value().image->pixel(x, y);
  }
  // Turns the host, virtual time moving 5 ms a turn, until `done` holds (at most 10 virtual seconds).
  bool runUntil(const std::function<bool()>& done) {
    for (int turn = 0; turn < 2000 && !done(); ++turn) {
      driver->poll();
      std::this_thread::sleep_for(1ms);
      driver->runFor(5ms);
    }
    return done();
  }
  template <class F>
  F callback(F EngineRunner::Callbacks::*member) {
    F f;
    delegate->runner()->callbacks.with([&](EngineRunner::Callbacks& c) { f = c.*member; });
    return f;
  }
};

TEST_F(WidgetWiringTest, TwoTabsOpenTheWidgetThatNoCaptureSeesAndATapUnderItsCardLandsBeneath) {
  launch();
  auto widget = delegate->widget();
  ASSERT_TRUE(widget);
  EXPECT_FALSE(widget->panel()->isVisible());
  auto device = connect();
  ASSERT_EQ(open(device.get(), 101), 1u);
  ASSERT_EQ(open(device.get(), 102), 2u);
  driver->runFor(2s);

  // Grown out of the 180 x 32 notch into the strip under it; the engine reads the frame top-left.
  ASSERT_TRUE(widget->panel()->isVisible());
  EXPECT_EQ(widget->model().title(), "2 opened apps on iPad");
  ASSERT_TRUE(WidgetFrame::shown());
  EXPECT_EQ(WidgetFrame::shown()->frame, (platform::Rect{594, 0, 324, 32}));
  auto listed = listedPanel();
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->bounds(), (platform::Rect{594, 0, 324, 32}));

  // Pinned: the card for two tiles, which no shareable content lists and no frame shows.
  widget->toggle();
  driver->runFor(2s);
  EXPECT_EQ(WidgetFrame::shown(), (WidgetFrame::Shown{{594, 0, 324, 220}, true}));
  std::optional<platform::Result<platform::ShareableContent>> content;
  mac->platform().screenCapture->shareableContent(false, true, [&](auto r) { content = r; });
  driver->poll();
  ASSERT_TRUE(content && content->ok());
  for (const auto& w : content->value().windows) EXPECT_NE(int64_t(w.windowID), *listedPanel()->number());
  const auto withPanel = displayPixel(700, 100);
  widget->panel()->orderOut();
  EXPECT_EQ(displayPixel(700, 100), withPanel);
  driver->poll();
  widget->panel()->orderFrontRegardless();
  widget->publishFrame();

  // A tap in the active tab (window 102) at a point under the card.
  const platform::Rect beneath = boundsOf(102);
  const platform::Point target{700, 180};
  ASSERT_TRUE(WidgetFrame::contains(target));
  ASSERT_TRUE(target.x > beneath.x && target.x < beneath.maxX() && target.y > beneath.y && target.y < beneath.maxY())
      << beneath.x << "," << beneath.y << " " << beneath.width << "x" << beneath.height;
  mac->clearJournal();
  drive(device.get(), [&] {
    device->send(json::object{{"type", "input"},
                              {"kind", "tap"},
                              {"x", (target.x - beneath.x) / beneath.width},
                              {"y", (target.y - beneath.y) / beneath.height},
                              {"clicks", 1}});
  });
  ASSERT_TRUE(runUntil([&] { return !mac->journal("click").empty(); }));
  auto clicks = mac->journal("click");
  EXPECT_EQ(clicks.front().detail.at("window").to_number<int64_t>(), 102);
  const auto asked = loggedAt("toque sob o widget do Vorn Host");
  ASSERT_TRUE(asked);
  EXPECT_LT(clicks.front().at - *asked, 300ms);
}

TEST_F(WidgetWiringTest, HeadlessThereIsNoWidgetAndATapHeldForItGoesOnAtOnce) {
  launch(false);
  EXPECT_FALSE(delegate->widget());
  EXPECT_FALSE(listedPanel());
  bool done = false;
  callback(&EngineRunner::Callbacks::onWidgetLetThrough)([&] { done = true; });
  driver->poll();
  EXPECT_TRUE(done);
  callback(&EngineRunner::Callbacks::onWidgetStepAside)();  // nothing to step aside
  driver->poll();
}

TEST_F(WidgetWiringTest, TheEnginesReportsReachTheWidgetOnTheApplicationQueue) {
  launch();
  auto widget = delegate->widget();
  ASSERT_TRUE(widget);
  auto device = connect();
  ASSERT_EQ(open(device.get(), 101), 1u);
  driver->runFor(2s);
  ASSERT_TRUE(widget->panel()->isVisible());
  widget->toggle();
  driver->runFor(2s);
  ASSERT_TRUE(WidgetFrame::isExpanded());

  // The owner has the Mac: the assistant waits (the model's flag), and only while the owner has it.
  OwnerPresence presence;
  presence.phase = OwnerPhase::ownerHasMac;
  auto onPresence = callback(&EngineRunner::Callbacks::onOwnerPresence);
  ASSERT_TRUE(onPresence);
  onPresence(presence);
  EXPECT_FALSE(widget->model().agentWaiting.get());  // not before the application's queue turns
  driver->poll();
  EXPECT_TRUE(widget->model().agentWaiting.get());
  presence.phase = OwnerPhase::agentActing;
  onPresence(presence);
  driver->poll();
  EXPECT_FALSE(widget->model().agentWaiting.get());

  // A free mode still running turns the model's flag on; one already over turns it off.
  callback(&EngineRunner::Callbacks::onAgentMode)(AgentMode::free(30, HostClock::wallNow()));
  driver->poll();
  EXPECT_TRUE(widget->model().agentFreeMode.get());
  callback(&EngineRunner::Callbacks::onAgentMode)(AgentMode{HostClock::wallNow() - 1s});
  driver->poll();
  EXPECT_FALSE(widget->model().agentFreeMode.get());

  // Making way for the assistant's pointer: the strip for 3 s, then the pinned card again.
  callback(&EngineRunner::Callbacks::onWidgetStepAside)();
  driver->poll();
  EXPECT_TRUE(widget->model().steppedAside.get());
  driver->runFor(2s);
  EXPECT_EQ(WidgetFrame::shown(), (WidgetFrame::Shown{{594, 0, 324, 32}, false}));
  driver->runFor(1500ms);
  EXPECT_FALSE(widget->model().steppedAside.get());
  EXPECT_TRUE(WidgetFrame::isExpanded());

  // A tap about to land under it: the panel lets the mouse through, then the engine goes on.
  bool done = false;
  callback(&EngineRunner::Callbacks::onWidgetLetThrough)([&] { done = true; });
  driver->poll();
  EXPECT_TRUE(done);
  EXPECT_TRUE(widget->panel()->ignoresMouseEvents());
  driver->runFor(1600ms);
  EXPECT_FALSE(widget->panel()->ignoresMouseEvents());
}

TEST_F(WidgetWiringTest, TheAssistantsArrowShowsHerReportsAndIsPutAwayWhileTheOwnerHasTheMac) {
  launch();
  auto arrow = delegate->pointerOverlay();
  ASSERT_TRUE(arrow);
  auto onPointer = callback(&EngineRunner::Callbacks::onAgentPointer);
  onPointer(AgentPointerSighting{500, 400, AgentPointerAction::move, "TextPad", 0, PointerFacingSide::right});
  EXPECT_FALSE(arrow->isVisible());  // not before the application's queue turns
  driver->poll();
  EXPECT_TRUE(arrow->isVisible());
  EXPECT_TRUE(loggedAt("seta da Rodazi na tela em ("));
  callback(&EngineRunner::Callbacks::onAgentPointerParked)(true);
  driver->poll();
  EXPECT_TRUE(arrow->isHolding);
  onPointer(std::nullopt);
  driver->poll();
  EXPECT_FALSE(arrow->isVisible());

  onPointer(AgentPointerSighting{500, 400, AgentPointerAction::move, "TextPad", 0, PointerFacingSide::right});
  driver->poll();
  OwnerPresence presence;
  presence.phase = OwnerPhase::ownerHasMac;
  callback(&EngineRunner::Callbacks::onOwnerPresence)(presence);
  driver->poll();
  EXPECT_FALSE(arrow->isVisible());
  EXPECT_TRUE(arrow->isSuspended);
  onPointer(AgentPointerSighting{500, 400, AgentPointerAction::click, "TextPad", 0, PointerFacingSide::right});
  driver->poll();
  EXPECT_FALSE(arrow->isVisible());
  presence.phase = OwnerPhase::idle;
  callback(&EngineRunner::Callbacks::onOwnerPresence)(presence);
  driver->poll();
  EXPECT_FALSE(arrow->isSuspended);
  EXPECT_FALSE(arrow->isVisible());  // no arrow until the next report
}

TEST_F(WidgetWiringTest, TheArrowProbeRunsOnceThroughThePointerCallback) {
  defaults->set(AppDelegate::arrowProbeKey, true);
  launch();
  EXPECT_FALSE(defaults->object(AppDelegate::arrowProbeKey));
  EXPECT_TRUE(loggedAt("prova da seta: em 2 s, no meio da tela principal (756,491) por 8 s"));
  auto arrow = delegate->pointerOverlay();
  driver->runFor(1900ms);
  EXPECT_FALSE(arrow->isVisible());
  driver->runFor(200ms);
  ASSERT_TRUE(arrow->isVisible());
  EXPECT_EQ(arrow->facing(), PointerFacing::Side::left);
  driver->runFor(1200ms);
  EXPECT_TRUE(loggedAt("prova da seta: clique"));
  EXPECT_EQ(arrow->pose().tone, PointerTone::Color::click);
  driver->runFor(7s);
  EXPECT_TRUE(loggedAt("prova da seta: fim"));
  EXPECT_FALSE(arrow->isVisible());
}

// A Mac whose window system lists no screen.
struct NoScreens : platform::Screens {
  std::vector<platform::Screen> screens() override { return {}; }
  platform::DisplayID mainDisplay() override { return 0; }
  void observeScreenParameters(std::function<void()>) override {}
};

TEST_F(WidgetWiringTest, WithoutScreensTheProbeSaysSoAndTheWidgetNeverOpens) {
  defaults->set(AppDelegate::arrowProbeKey, true);
  screens = std::make_shared<NoScreens>();
  launch();
  EXPECT_TRUE(loggedAt("prova da seta: nenhuma tela"));
  EXPECT_FALSE(loggedAt("prova da seta: em"));
  auto device = connect();
  ASSERT_EQ(open(device.get(), 101), 1u);
  driver->runFor(2s);
  EXPECT_FALSE(delegate->widget()->panel()->isVisible());
  EXPECT_FALSE(WidgetFrame::shown());
}

// The card's "Take over" reaches the engine's take-over from the assistant, and
// the widget's list of her held apps is the engine's (none here).
TEST_F(WidgetWiringTest, TakingOverFromTheCardReachesTheEngine) {
  launch();
  auto widget = delegate->widget();
  ASSERT_TRUE(widget);
  auto device = connect();
  ASSERT_EQ(open(device.get(), 101), 1u);
  driver->runFor(2s);
  widget->model().onTakeOver.get()();
  EXPECT_TRUE(loggedAt("Take over pedido · sem turno · 0 conexão(ões) dela · 0 janela(s) segura(s)"));
  EXPECT_TRUE(widget->model().agentHeldApps.get().empty());
}

TEST_F(WidgetWiringTest, BringingTheWindowsBackClosesTheTabsAndTheWidget) {
  launch();
  auto widget = delegate->widget();
  auto device = connect();
  ASSERT_EQ(open(device.get(), 101), 1u);
  ASSERT_EQ(open(device.get(), 103), 2u);
  driver->runFor(2s);
  ASSERT_TRUE(widget->panel()->isVisible());
  widget->model().onBringBack.get()();
  EXPECT_TRUE(loggedAt("widget: trazendo 2 aba(s) e toda janela fora da tela de volta"));
  ASSERT_TRUE(runUntil([&] { return !widget->panel()->isVisible(); }));
  EXPECT_FALSE(WidgetFrame::shown());
  EXPECT_EQ(widget->model().summary.get(), MirrorSummary::none);
}

// One device and her worker connected: the menu bar and the window count one device, and she is
// not among the paired devices.
TEST_F(WidgetWiringTest, HerWorkerIsNoDeviceInTheCountsOrThePairedList) {
  launch();
  auto her = apptest::sayHello(ctx, *driver, *delegate->runner(), port,
                               {{"type", "hello"}, {"token", hostToken}, {"device", "Rodazi"},
                                {"deviceId", "rodazi-worker-sim"}, {"protocol", 4}, {"role", "agent"}});
  ASSERT_TRUE(her.accepted);
  auto device = connect();
  ASSERT_TRUE(runUntil([&] { return delegate->statusMenu().statusTitle.starts_with("1 device"); }))
      << delegate->statusMenu().statusTitle;
  auto model = delegate->ensureDashboardModel();
  ASSERT_TRUE(model);
  EXPECT_EQ(model->status.get().viewers, 1);
  EXPECT_EQ(model->connectedDevices.get(), (std::set<std::string>{"ipad-w"}));
  const auto paired = DeviceRegistry::load(*defaults);
  ASSERT_EQ(paired.size(), 1u);
  EXPECT_EQ(paired[0].id, "ipad-w");
}

// Only the owner's toggle changes the pin: a card pinned before "Bring back"
// is pinned after it, and the next mirrored app opens on the card.
TEST_F(WidgetWiringTest, BringingTheWindowsBackKeepsAPinnedCardPinned) {
  launch();
  auto widget = delegate->widget();
  auto device = connect();
  ASSERT_EQ(open(device.get(), 101), 1u);
  driver->runFor(2s);
  widget->toggle();
  ASSERT_TRUE(widget->model().pinned());
  widget->model().onBringBack.get()();
  ASSERT_TRUE(runUntil([&] { return !widget->panel()->isVisible(); }));
  EXPECT_TRUE(widget->model().pinned());
  EXPECT_EQ(defaults->flag("vorn.widget.pinned"), true);
  ASSERT_EQ(open(device.get(), 103), 1u);
  ASSERT_TRUE(runUntil([&] { return widget->panel()->isVisible(); }));
  EXPECT_TRUE(widget->model().isExpanded());
}

}  // namespace widgetwiring
