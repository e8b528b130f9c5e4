// Construction, start, stop and teardown, with recording collaborators.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "CorvaneEngine/Capture/ScreenCapturer.h"
#include "CorvaneEngine/Server/WebSocketServer.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "platform/sim/SimMac.h"
#include "EngineFixture.h"

namespace corvane::test {
namespace {

namespace asio = boost::asio;

class EngineLifecycle : public EngineTest {
 protected:
  // Fills every start and teardown slot with a journal entry.
  void hookEverything() {
    auto& h = engine->core().hooks;
    h.settleZoomLedger = [this]() -> asio::awaitable<void> {
      journal.add("settleZoomLedger");
      co_return;
    };
    h.widthLedgerLoadError = [] { return std::optional<std::string>("dados corrompidos"); };
    h.startParkedSweeper = note("startParkedSweeper");
    h.startAgentWatch = note("startAgentWatch");
    h.setVerdictLog = [this](std::function<void(const std::string&)> log) {
      journal.add("setVerdictLog");
      log("veredito");
    };
    h.startPromptWatch = note("startPromptWatch");
    h.observeLockState = note("observeLockState");
    h.observeAppLifecycle = note("observeAppLifecycle");
    h.observeWallpaper = note("observeWallpaper");
    h.observeAppearance = note("observeAppearance");
    h.observeScreens = note("observeScreens");
    h.detectMacFamily = note("detectMacFamily");
    h.clearDesktopShapeRequest = note("clearDesktopShapeRequest");
    h.removeDesktopShape = [this]() -> asio::awaitable<void> {
      journal.add("removeDesktopShape begins");
      co_await after(std::chrono::seconds(2));
      journal.add("removeDesktopShape ends");
    };
    h.resumeCapture = note("resumeCapture");
    h.clearParked = note("clearParked");
    h.closeTabsRestoring = [this]() -> asio::awaitable<void> {
      journal.add("closeTabsRestoring");
      co_return;
    };
    h.destroyVirtualDisplayIfUnused = [this](bool now) {
      journal.add(std::string("destroyVirtualDisplayIfUnused ") + (now ? "now" : "later"));
    };
    h.shutdownRidirir = note("shutdownRidirir");
    h.wakeRidirirBells = note("wakeRidirirBells");
    channel->name(1, "iPad");
  }
};

TEST_F(EngineLifecycle, NewEngineIsIdleWithItsInitialState) {
  build();
  EXPECT_EQ(engine->currentStatus(), EngineStatus(0, "Screen", 0, 0));
  EXPECT_EQ(Engine::displayTabId, 0);
  EXPECT_EQ(Engine::noActiveTab, -1);
  EXPECT_EQ(Engine::presenceTick, std::chrono::milliseconds(500));
  EXPECT_TRUE(channel->calls().empty());  // not listening before start
  EXPECT_EQ(engine->viewerServer(), nullptr);  // not the concrete server
  EXPECT_EQ(EngineCore::queueLabels[6], "com.qorm.vorn.text-read");
  engine->callbacks().onLog = nullptr;
  engine->core().log("ninguém ouve");  // dropped without a listener
  EXPECT_TRUE(journal.all().empty());
}

TEST_F(EngineLifecycle, EachNamedQueueRunsAtItsOwnLevel) {
  build();
  auto& core = engine->core();
  struct Row {
    SerialQueue& queue;
    std::string label;
    QueuePriority priority;
  };
  const std::vector<Row> rows{
      {core.conversationQueue(), "vorn.conversations", QueuePriority::userInitiated},
      {core.deskPushQueue(), "vorn.desk.push", QueuePriority::userInitiated},
      {core.axQueue(), "vorn.accessibility", QueuePriority::userInitiated},
      {core.precisionQueue(), "vorn.precision-touch", QueuePriority::utility},
      {core.textCaretQueue(), "vorn.text-caret", QueuePriority::userInteractive},
      {core.focusQueue(), "vorn.agent-focus", QueuePriority::userInitiated},
      {core.textQueue(), "com.qorm.vorn.text-read", QueuePriority::userInitiated},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.queue.name(), r.label);
    EXPECT_EQ(r.queue.priority(), r.priority) << r.label;
  }
}

TEST_F(EngineLifecycle, WithNoCallbacksOrHooksTheEngineStillRuns) {
  Engine::Collaborators bare;
  bare.server = channel;
  auto plain = Engine::make(ctx, testConfig(), std::move(bare));
  plain->start();
  channel->authenticate(1);
  plain->handle(1, ClientMessage{client::Tap{}});
  plain->viewersChanged(1);
  plain->viewersChanged(0);
  plain->viewerGone(1);
  plain->stop();
  driver->runUntilIdle();
  EXPECT_EQ(channel->calls(), std::vector<std::string>{"start"});
  EXPECT_TRUE(channel->sent().empty());
  EXPECT_EQ(plain->currentStatus().viewers, 0);
}

TEST_F(EngineLifecycle, StartRunsItsStepsInTheFixedOrder) {
  adapted->book = AdaptedWindows({{.windowId = 42, .pid = 9, .x = 10, .y = 20, .width = 300, .height = 200},
                                  {.windowId = 17, .pid = 9, .x = 0, .y = 0, .width = 100, .height = 100}});
  missingWindows = {42};
  build(testConfig("*", 4820));
  hookEverything();
  engine->start();
  driver->runUntilIdle();

  std::vector<std::string> want{
      "windowInput.holdGate",
      "windowInput.park",
      "windowInput.cursorChecks",
      "placer 17",
      "log janela 17 ficou fora da tela de uma execução anterior · devolvida",
      "placer 42",
      "log janela 42 ficou fora da tela de uma execução anterior · não encontrada",
      "log registro das larguras ilegível (dados corrompidos) · começando vazio",
      "startParkedSweeper",
      "startAgentWatch",
      "setVerdictLog",
      "log veredito",
      "startPromptWatch",
      "observeLockState",
      "observeAppLifecycle",
      "observeWallpaper",
      "observeAppearance",
      "observeScreens",
      "detectMacFamily",
  };
  const auto trials = HostTrials{}.line();
  ASSERT_TRUE(trials.has_value());  // some trials are on by default
  want.push_back("log " + *trials);
  want.push_back("log ouvindo em todas as interfaces, porta 4820");
  want.push_back("settleZoomLedger");  // the chain's first job runs after start returns
  const auto got = journal.all();
  EXPECT_EQ(got, want);
  EXPECT_EQ(channel->calls(), std::vector<std::string>{"start"});
  // The book is emptied and saved once; every record was tried once.
  EXPECT_TRUE(adapted->book.isEmpty());
  EXPECT_EQ(adapted->saves, 1);
  EXPECT_TRUE(engine->adaptedWindows().isEmpty());
}

// The shell says "Starting…" until the first status: a listening engine
// sends one at once, so an idle Mac says it waits for a device instead.
TEST_F(EngineLifecycle, StartPublishesTheIdleStatusOnceListening) {
  build();
  std::vector<EngineStatus> published;
  engine->callbacks().onStatus = [&](const EngineStatus& s) { published.push_back(s); };
  EXPECT_TRUE(published.empty());
  engine->start();
  driver->runUntilIdle();
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published.front(), EngineStatus(0, "Screen", 0, 0));
}

TEST_F(EngineLifecycle, ListenLineNamesTheHost) {
  struct Row {
    std::string host;
    int64_t port;
    std::string line;
  };
  for (const auto& r : std::vector<Row>{{"*", 4820, "ouvindo em todas as interfaces, porta 4820"},
                                        {"127.0.0.1", 4820, "ouvindo em 127.0.0.1:4820"},
                                        {"192.168.0.4", 5100, "ouvindo em 192.168.0.4:5100"}}) {
    journal.clear();
    build(testConfig(r.host, r.port));
    engine->start();
    EXPECT_EQ(logs().back(), r.line);
  }
}

TEST_F(EngineLifecycle, EmptyStrandedBookWritesNothing) {
  build();
  engine->start();
  EXPECT_EQ(adapted->saves, 0);
  for (auto& line : logs()) EXPECT_EQ(line.find("janela"), std::string::npos) << line;
}

TEST_F(EngineLifecycle, StartHooksHoldTheEngineWeakly) {
  build();
  std::vector<bool> parked;
  engine->callbacks().onAgentPointerParked = [&](bool p) { parked.push_back(p); };
  engine->core().hooks.agentPointCovered = WindowInputHooks::coverNow([](double x, double) { return x > 100; });
  std::vector<std::string> refusals;
  engine->core().hooks.refuseAgentPress = [&](const std::string& r) { refusals.push_back(r); };
  engine->start();

  EXPECT_FALSE(windowInput->gate());
  engine->core().presence.set(OwnerPhase::ownerHasMac);
  EXPECT_TRUE(windowInput->gate());
  windowInput->park(true);
  EXPECT_TRUE(coverAnswer(windowInput->covers, 150, 0));
  EXPECT_FALSE(coverAnswer(windowInput->covers, 50, 0));
  windowInput->refused("coberto");
  EXPECT_EQ(parked, std::vector<bool>{true});
  EXPECT_EQ(refusals, std::vector<std::string>{"coberto"});

  engine.reset();  // released: every hook answers its neutral value
  EXPECT_FALSE(windowInput->gate());
  EXPECT_FALSE(coverAnswer(windowInput->covers, 150, 0));
  windowInput->park(false);
  EXPECT_EQ(parked, std::vector<bool>{true});
}

TEST_F(EngineLifecycle, StopHandsTheMacBackInOrder) {
  build();
  hookEverything();
  engine->start();
  driver->runUntilIdle();
  journal.clear();

  bool probed = false;
  engine->stop();
  engine->probeQueue([&] { probed = true; });
  // Microphone first, then the teardown on the chain; the probe waits for it.
  EXPECT_EQ(journal.all(), std::vector<std::string>{"mic.shutdown"});
  driver->runFor(std::chrono::seconds(1));
  EXPECT_FALSE(probed);  // the teardown is still removing the desktop shape
  driver->runUntilIdle();
  EXPECT_TRUE(probed);
  EXPECT_EQ(journal.all(), (std::vector<std::string>{
                               "mic.shutdown",
                               "clearDesktopShapeRequest",
                               "removeDesktopShape begins",
                               "removeDesktopShape ends",
                               "resumeCapture",
                               "clearParked",
                               "closeTabsRestoring",
                               "destroyVirtualDisplayIfUnused later",
                               "shutdownRidirir",
                               "wakeRidirirBells",
                           }));
}

TEST_F(EngineLifecycle, StopReleasesTheStayAwakeHold) {
  build();
  engine->start();
  engine->sleepGuard().setOption(true);
  engine->sleepGuard().setDevices(2);
  ASSERT_EQ(assertions->held().size(), 1u);
  journal.clear();
  engine->stop();
  EXPECT_TRUE(assertions->held().empty());
  EXPECT_FALSE(engine->sleepGuard().option());
  EXPECT_EQ(journal.all().front(), "mic.shutdown");
  EXPECT_GE(logs().size(), 1u);  // the guard's own line for the change
}

TEST_F(EngineLifecycle, AReleasedEngineRunsNoMoreJobs) {
  build();
  hookEverything();
  engine->start();  // the zoom settling is queued, not yet run
  engine->stop();   // and the teardown behind it
  engine.reset();
  driver->runUntilIdle();
  auto all = journal.all();
  EXPECT_EQ(std::count(all.begin(), all.end(), "settleZoomLedger"), 0);
  EXPECT_EQ(std::count(all.begin(), all.end(), "clearDesktopShapeRequest"), 0);
}

// Building the engine makes one capturer, its window lister; every other one is a tab's, made when it opens.
TEST_F(EngineLifecycle, ConstructionMakesOneCapturerAndListsWindowsWithIt) {
  int made = 0;
  std::shared_ptr<WindowCapturer> first;
  build([&](Engine::Collaborators& c) {
    c.tabs.makeCapturer = [&, mac = c.platform] {
      auto capturer = std::shared_ptr<WindowCapturer>(ScreenCapturer::make(ctx, mac));
      if (++made == 1) first = capturer;
      return capturer;
    };
  });
  EXPECT_EQ(made, 1);
  auto* tabs = engine->component<WindowTabs>();
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->lister(), first);
  engine->start();
  driver->runUntilIdle();
  EXPECT_EQ(made, 1) << "starting opens no tab";
}

TEST_F(EngineLifecycle, ConstructionDeletesALeftOverAgentModeFile) {
  auto dir = std::filesystem::temp_directory_path() / ("engine-mode-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto file = dir / "agent-mode.json";
  std::ofstream(file) << R"({"mode":"free"})";
  auto c = collaborators();
  c.agentModeFile = file;
  engine = Engine::make(ctx, testConfig(), std::move(c));
  EXPECT_FALSE(std::filesystem::exists(file));
  // A missing file is no failure.
  auto again = collaborators();
  again.agentModeFile = file;
  EXPECT_NE(Engine::make(ctx, testConfig(), std::move(again)), nullptr);
  std::filesystem::remove_all(dir);
}

TEST_F(EngineLifecycle, AssistantHistoryLoadedAtConstructionAndSavedWhole) {
  auto dir = std::filesystem::temp_directory_path() / ("engine-history-" + std::to_string(::getpid()));
  auto file = dir / "Vorn" / "agent-history.json";
  const auto t = HostClock::WallTime(std::chrono::seconds(1'797'508'800));
  const auto earlier = AgentHistory{}.recordingSay("open mail", t);
  ASSERT_EQ(earlier.save(file), std::nullopt);

  build([&](Engine::Collaborators& c) { c.agentHistoryFile = file; });
  EXPECT_EQ(engine->agentHistory().get(), earlier);

  const auto later = earlier.recording(AgentEventKind::reply, "done", {}, {}, {}, t + std::chrono::seconds(1));
  engine->agentHistory().set(later);
  engine->persist(later);
  EXPECT_EQ(AgentHistory::load(file), later);
  EXPECT_TRUE(logs().empty());

  // A file that cannot be written is only logged; the history in memory stays.
  std::filesystem::remove(file);
  std::filesystem::create_directories(file);
  engine->persist(later);
  ASSERT_EQ(logs().size(), 1u);
  EXPECT_EQ(logs()[0].rfind("conversa: não gravei o histórico · ", 0), 0u) << logs()[0];
  EXPECT_EQ(engine->agentHistory().get(), later);
  std::filesystem::remove_all(dir);

  // Without a file the history starts empty and saving writes and logs nothing.
  build();
  EXPECT_EQ(engine->agentHistory().get(), AgentHistory{});
  engine->persist(later);
  EXPECT_EQ(logs().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir));
}

// A component of the kind the engine adopts: registers a route on the core and
// notes its own release, reading the core on the way out.
struct CountingComponent {
  EngineCore& core;
  std::vector<std::string>& released;
  std::string name;
  CountingComponent(EngineCore& c, std::vector<std::string>& r, std::string n) : core(c), released(r), name(n) {
    core.route(ClientKind::tap, [this](ViewerId, const ClientMessage&) { released.push_back(name + " tapped"); });
  }
  ~CountingComponent() { released.push_back(name + " released, viewers " + std::to_string(core.status.get().viewers)); }
};
struct OtherComponent {
  std::vector<std::string>& released;
  explicit OtherComponent(std::vector<std::string>& r) : released(r) {}
  ~OtherComponent() { released.push_back("other released"); }
};

TEST_F(EngineLifecycle, KeepsTheMacsFacilitiesAndItsComponentsUntilItGoes) {
  auto mac = platform::sim::SimMac::make(ctx);
  auto c = collaborators();
  c.platform.workspace = mac->platform().workspace;
  auto kept = c.platform.workspace;
  ASSERT_NE(kept, nullptr);
  engine = Engine::make(ctx, testConfig(), std::move(c));
  EXPECT_EQ(engine->platform().workspace, kept);
  EXPECT_EQ(engine->platform().screenLock, nullptr);  // not present

  std::vector<std::string> events;
  EXPECT_EQ(engine->component<CountingComponent>(), nullptr);
  auto& counting = engine->adopt(std::make_shared<CountingComponent>(engine->core(), events, "first"));
  engine->adopt(std::make_shared<OtherComponent>(events));
  EXPECT_EQ(engine->component<CountingComponent>(), &counting);
  ASSERT_NE(engine->component<OtherComponent>(), nullptr);

  channel->authenticate(1);
  engine->core().claimIfFree(1);
  engine->handle(1, ClientMessage{client::Tap{}});
  EXPECT_EQ(events, std::vector<std::string>{"first tapped"});

  engine.reset();
  // Newest first, and each still reaches a live core.
  EXPECT_EQ(events, (std::vector<std::string>{"first tapped", "other released", "first released, viewers 0"}));
}

TEST_F(EngineLifecycle, ConvenienceConstructorFailsCleanlyWhenTheServerCannotOpen) {
  // Someone already listens on this port.
  std::string taken;
  WebSocketServer::Options options;
  options.host = "127.0.0.1";
  options.port = 0;
  auto holder = WebSocketServer::make(ctx, options, std::make_shared<RecordingAdvertiser>(), taken);
  ASSERT_NE(holder, nullptr) << taken;

  struct Row {
    std::string host;
    int64_t port;
  };
  for (const auto& r : std::vector<Row>{{"127.0.0.1", 70000},
                                        {"not an address at all", 4999},
                                        {"127.0.0.1", static_cast<int64_t>(holder->port())}}) {
    std::string error;
    auto failed = Engine::make(ctx, testConfig(r.host, r.port), Engine::ServerSetup{}, collaborators(), error);
    EXPECT_EQ(failed, nullptr) << r.host << ":" << r.port;
    EXPECT_FALSE(error.empty()) << r.host << ":" << r.port;
  }
  // Nothing of a failed attempt was built: no channel wired, no record touched.
  EXPECT_EQ(channel->onControl, nullptr);
  EXPECT_EQ(adapted->saves, 0);
}

TEST_F(EngineLifecycle, ConvenienceConstructorRunsOverTheRealServer) {
  std::string error;
  Engine::ServerSetup setup;
  setup.listen = false;
  auto built = Engine::make(ctx, testConfig("127.0.0.1", 0), setup, collaborators(), error);
  ASSERT_NE(built, nullptr) << error;
  auto server = built->viewerServer();
  ASSERT_NE(server, nullptr);
  EXPECT_TRUE(server->authedIDs().empty());
  EXPECT_FALSE(server->hasViewers());

  std::vector<std::string> lines;
  built->callbacks().onLog = [&](const std::string& l) { lines.push_back(l); };
  server->onLog("linha do servidor");
  EXPECT_EQ(lines, std::vector<std::string>{"linha do servidor"});

  std::vector<std::string> reports;
  built->core().hooks.linkGone = [&](ViewerId id) { reports.push_back("gone " + std::to_string(id)); };
  built->core().hooks.micData = [&](ViewerId id, std::vector<uint8_t> d) {
    reports.push_back("mic " + std::to_string(id) + " " + std::to_string(d.size()));
  };
  server->onLinkGone(5);
  server->onMic(6, {1, 2, 3});
  EXPECT_EQ(reports, (std::vector<std::string>{"gone 5", "mic 6 3"}));

  built.reset();
  server->onLog("depois");  // dropped: the engine is gone
  server->onLinkGone(5);
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_EQ(reports.size(), 2u);
}

// The teardown on the stand-in Mac with the engine's own tabs component.
class EngineTeardown : public EngineTest {};

TEST_F(EngineTeardown, StopClosesEveryTabTheDesktopTabToo) {
  auto mac = platform::sim::SimMac::withDefaultScene(ctx);
  build([&](Engine::Collaborators& c) { c.platform = mac->platform(); });
  auto* tabs = engine->component<WindowTabs>();
  ASSERT_NE(tabs, nullptr);
  engine->start();
  driver->runFor(std::chrono::seconds(1));
  ASSERT_TRUE(tabs->ensureDisplayTab());
  Tab::Fixed f;
  f.id = tabs->takeTabId();
  WindowInfo info;
  info.id = 4242;
  info.app = "TextPad";
  f.info = info;
  tabs->appendTab(std::make_shared<Tab>(std::move(f), Tab::State{}));
  ASSERT_EQ(tabs->tabs().size(), 2u);

  engine->stop();
  driver->runFor(std::chrono::seconds(3));
  EXPECT_TRUE(tabs->tabs().empty());
  EXPECT_EQ(tabs->tab(EngineCore::displayTabId), nullptr);
}

TEST(EngineCallbacks, FullDiskAccessProbeOpensTheProtectedDatabase) {
  EXPECT_FALSE(EngineCallbacks::probeFullDiskAccess("/nonexistent/com.apple.TCC/TCC.db"));
  auto file = std::filesystem::temp_directory_path() / ("engine-tcc-" + std::to_string(::getpid()));
  std::ofstream(file) << "db";
  EXPECT_TRUE(EngineCallbacks::probeFullDiskAccess(file.c_str()));
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace corvane::test
