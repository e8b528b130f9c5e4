#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/EngineSeams.h"
#include "CorvaneEngine/Engine/ComponentHook.h"

#include <algorithm>
#include <boost/json.hpp>
#include <system_error>
#include <type_traits>
#include <utility>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Rodazi/AgentWorkspace.h"
#include "CorvaneCore/Pairing/PairingLink.h"
#include "CorvaneEngine/Access/SystemFilePanelDriver.h"
#include "CorvaneEngine/Prompts/SystemPrompts.h"
#include "CorvaneEngine/Access/SystemWindowEvents.h"
#include "CorvaneEngine/Access/WindowEventRelay.h"
#include "CorvaneEngine/Access/WindowVerdicts.h"
#include "CorvaneEngine/Capture/DesktopShaper.h"
#include "CorvaneEngine/Capture/ScreenCapturer.h"
#include "CorvaneEngine/Engine/EngineAccessibility.h"
#include "CorvaneEngine/Agent/AgentRunner.h"
#include "CorvaneEngine/Agent/SystemAgentWorker.h"
#include "CorvaneEngine/Engine/EngineAgentAsks.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Rodazi/AgentTurnStore.h"
#include "CorvaneEngine/Rodazi/LiveAXNode.h"
#include "CorvaneEngine/Rodazi/PersonalData/EventKitStore.h"
#include "platform/SecretStore.h"
#include "CorvaneEngine/Rodazi/RodaziInstance.h"
#include "CorvaneEngine/Rodazi/SessionArchive.h"
#include "CorvaneEngine/Engine/EngineContextMenus.h"
#include "CorvaneEngine/Engine/EngineMic.h"
#include "CorvaneEngine/HostServices/MicCoordinator.h"
#include "CorvaneEngine/HostServices/MicDriverLiveSystem.h"
#include "platform/UserDefaults.h"
#include "CorvaneEngine/Engine/EnginePromptWatch.h"
#include "CorvaneEngine/Folders/FolderPictures.h"
#include "CorvaneEngine/Folders/FolderService.h"
#include "CorvaneEngine/Geometry/WindowGeometry.h"
#include "CorvaneEngine/Geometry/WindowZoom.h"
// The zoom reaches the per-window deliverer through its interface.
#include "CorvaneEngine/Windows/WindowInput.h"
#include "CorvaneEngine/Input/TabFocus.h"
#include "CorvaneEngine/Input/ViewerInput.h"
#include "CorvanePrivate/CorvaneWindows.h"
#include "CorvaneCore/Terminal/TerminalEvent.h"
#include "CorvaneCore/Wire/UnreadRequest.h"
#include "CorvaneEngine/Server/WebSocketServer.h"
#include "CorvaneEngine/Sessions/AwakeSwitches.h"
#include "CorvaneEngine/Sessions/CompanionViewer.h"
#include "CorvaneEngine/Sessions/DeviceKeys.h"
#include "CorvaneEngine/Sessions/DeviceRequests.h"
#include "CorvaneEngine/Sessions/DisplayWaker.h"
#include "CorvaneEngine/Sessions/DriverSeat.h"
#include "CorvaneEngine/Sessions/HelloDesk.h"
#include "CorvaneEngine/Bridge/InputInjector.h"
#include "CorvaneEngine/Bridge/PrecisionTouchProbe.h"
#include "CorvaneEngine/Sessions/LockScreenKeys.h"
#include "CorvaneEngine/Sessions/LockState.h"
#include "CorvaneEngine/Sessions/OwnerInputMonitor.h"
#include "CorvaneEngine/Sessions/OwnerReturn.h"
#include "CorvaneEngine/Sessions/PairingDesk.h"
#include "CorvaneEngine/Sessions/PresenceKeeper.h"
#include "CorvaneEngine/Sessions/ScreenUnlock.h"
#include "CorvaneEngine/Sessions/SetupState.h"
#include "CorvaneEngine/Sessions/UnlockSecret.h"
#include "CorvaneEngine/Sessions/WelcomeWallpaper.h"
#include "CorvaneEngine/Desk/AppsFeed.h"
#include "CorvaneEngine/Desk/NativeAppSwitches.h"
#include "CorvaneEngine/Desk/WallpaperRenderer.h"
#include "CorvaneEngine/Identity/MacFamily.h"
#include "platform/linux/MainBundle.h"
#include "CorvaneEngine/Tabs/NewWindowFollowing.h"
#include "CorvaneEngine/Tabs/WindowQueries.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Windows/TextReader.h"
#include "CorvaneEngine/Windows/WindowInput.h"
#include "CorvaneEngine/Windows/WindowShotService.h"
#include "CorvaneEngine/Video/VideoDelivery.h"

namespace corvane {

namespace engine_clipboard {
// The clipboard feed and the greeting slot of the viewer snapshot (EngineClipboard.cpp).
void build(Engine& engine, std::shared_ptr<ClipboardAccess> clipboard);
std::function<void(ViewerId)> greeting(std::weak_ptr<Engine> weak);
}  // namespace engine_clipboard

namespace engine_files {
// File operations, uploads, the shelf and the assistant's file requests (EngineFiles.cpp).
void build(Engine& engine, std::shared_ptr<const FileOperations> operations, std::shared_ptr<AgentShelving> shelf,
           std::function<void(std::function<void()>)> runBlocking);
}  // namespace engine_files

namespace engine_desk {
// The desk feed, the Trash watch and the disks (EngineDesk.cpp).
void build(Engine& engine);
}  // namespace engine_desk

namespace engine_apps {
// The app lists, the Dock order, the wallpaper and appearance feed and the launches (EngineApps.cpp).
void build(Engine& engine);
}  // namespace engine_apps

namespace engine_session_paths {
// The session path records and their slots (EngineSessionPaths.cpp).
void build(Engine& engine);
void fill(VideoDelivery::Services& video, std::weak_ptr<Engine> weak);
std::function<void(ViewerId)> opened(std::weak_ptr<Engine> weak);
}  // namespace engine_session_paths

namespace {

using Kind = ClientKind;

// Work messages from the assistant end its hold on the Mac.
bool endsAgentHold(Kind k) {
  switch (k) {
    case Kind::launchApp: case Kind::tabOpen: case Kind::windowClose: case Kind::windowCloseOnMac:
    case Kind::tabActivate: case Kind::tabClose: case Kind::tabClaim: case Kind::tabScale: case Kind::tabZoom:
    case Kind::viewport: case Kind::tap: case Kind::precisionTap: case Kind::precisionPick:
    case Kind::precisionCancel: case Kind::textCaret: case Kind::move: case Kind::longPress: case Kind::hold:
    case Kind::drag: case Kind::scroll: case Kind::zoom: case Kind::typeText: case Kind::key:
    case Kind::desktopShape: case Kind::cancelOpen: case Kind::agentProgress: case Kind::agentAttach:
    case Kind::agentAsk: case Kind::keyframe:
      return true;
    default:
      return false;
  }
}

// Gestures after which a pending precision offer no longer stands.
bool settlesPrecision(Kind k) {
  switch (k) {
    case Kind::windowClose: case Kind::windowCloseOnMac: case Kind::tabActivate: case Kind::tabClose:
    case Kind::tabScale: case Kind::tabZoom: case Kind::viewport: case Kind::tap: case Kind::move:
    case Kind::longPress: case Kind::hold: case Kind::drag: case Kind::scroll: case Kind::zoom:
    case Kind::typeText: case Kind::key:
      return true;
    default:
      return false;
  }
}

}  // namespace

struct Engine::Timers {
  Box<Scheduled> pendingTeardown;
};

Engine::Engine(boost::asio::io_context& ctx, DaemonConfig config, Collaborators collaborators)
    : core_(std::make_unique<EngineCore>(ctx, std::move(config), collaborators.trials, collaborators.server)),
      collaborators_(std::make_unique<Collaborators>(std::move(collaborators))),
      sleepGuard_(collaborators_->sleepAssertions ? collaborators_->sleepAssertions : makeSystemSleepAssertions()),
      timers_(std::make_unique<Timers>()) {
  if (!collaborators_->input && collaborators_->platform.eventTap)
    collaborators_->input = InputInjector::make(ctx, collaborators_->platform.eventTap);
  // One deliverer acts on single windows for the whole engine; it tells by
  // `isAvailable` whether this Mac lets it.
  if (!collaborators_->windowInput)
    collaborators_->windowInput =
        SystemWindowInput::make(ctx, collaborators_->platform, collaborators_->input, AgentPointerRoute::system);
  if (!collaborators_->access.textReader) {
    collaborators_->access.textReader = [](const platform::PixelBuffer& frame, std::optional<AXFrame> region) {
      return TextReader::read(frame, region);
    };
  }
  installProbes();
  // A tab's title is read again from the window list when asked.
  if (!core_->callbacks.windowTitleNow && collaborators_->platform.windowServer)
    core_->callbacks.windowTitleNow = [ws = collaborators_->platform.windowServer](int64_t windowId) {
      return WindowQueries::systemWindowTitle(*ws, windowId);
    };
  // The wallpaper's pictures and fingerprints, one capture service for both.
  auto& desk = collaborators_->desk;
  if ((!desk.wallpaper || !desk.wallpaperProbe) && collaborators_->platform.screenCapture) {
    auto renderer = std::make_shared<WallpaperRenderer>(collaborators_->platform.screenCapture,
                                                        collaborators_->platform.displays);
    if (!desk.wallpaper)
      desk.wallpaper = [renderer](std::optional<Viewer::Size> screen,
                                  bool preview) -> boost::asio::awaitable<std::optional<std::string>> {
        std::optional<WallpaperQuality::ScreenSize> size;
        if (screen) size = WallpaperQuality::ScreenSize{screen->width, screen->height};
        auto picture = co_await renderer->capture(size, preview);
        co_return picture;
      };
    if (!desk.wallpaperProbe)
      desk.wallpaperProbe = [renderer]() -> boost::asio::awaitable<std::optional<std::vector<uint8_t>>> {
        auto probe = co_await renderer->probe();
        co_return probe;
      };
    wallpaperRenderer_ = renderer;
  }
  // The Mac's family goes into every hello answer; the slow detection starts with the engine.
  familyFromFirmware_ = collaborators_->host.family.empty();
  if (familyFromFirmware_) collaborators_->host.family = MacFamily::current(collaborators_->firmwareRoot);
  if (auto ax = collaborators_->platform.accessibility) {
    auto setFrame = [ax](int64_t pid, int64_t windowId, const platform::Rect& frame) {
      return CorvaneSetWindowFrame(*ax, pid, windowId, frame.x, frame.y, frame.width, frame.height);
    };
    if (!collaborators_->geometry.strandedPlacer)
      collaborators_->geometry.strandedPlacer = [setFrame](const AdaptedWindow& w) {
        return setFrame(w.pid, w.windowId, platform::Rect{w.x, w.y, w.width, w.height});
      };
    // Windows are placed as her working frame is: true exactly when the size was taken.
    if (!collaborators_->geometry.windowPlacer)
      collaborators_->geometry.windowPlacer = [ax](int64_t pid, int64_t windowId, const platform::Rect& frame) {
        return AgentWorkspace::apply(*ax, frame, pid, windowId);
      };
    if (!collaborators_->geometry.intruderPlacer) collaborators_->geometry.intruderPlacer = setFrame;
  }
  if (!collaborators_->keyStroke && collaborators_->input)
    collaborators_->keyStroke = [input = std::weak_ptr<InputInjector>(collaborators_->input)](
                                   std::string_view name, const std::vector<KeyModifier>& modifiers) {
      auto in = input.lock();
      return in && in->key(name, modifiers);
    };
  // The open and save panels' driver presses its keys through the same presser.
  if (!collaborators_->files.filePanelDriver && collaborators_->platform.accessibility)
    collaborators_->files.filePanelDriver =
        std::make_shared<SystemFilePanelDriver>(collaborators_->platform, collaborators_->keyStroke);
  // The device microphone over the Mac's audio devices, remembering the input it replaced in the standard defaults.
  if (!collaborators_->microphone.mic)
    collaborators_->microphone.mic =
        MicCoordinator::make(ctx, collaborators_->platform.audioDevices, platform::openStandardDefaults());
  if (!collaborators_->assistant.personalData && collaborators_->platform.eventStore)
    collaborators_->assistant.personalData = std::make_shared<EventKitStore>(ctx, collaborators_->platform.eventStore);
  // Records of earlier runs: windows left resized or moved are put back by start.
  if (collaborators_->adaptedWindowsFile) {
    auto loaded = collaborators_->adaptedWindowsFile->load();
    adaptedWindows_.set(std::move(loaded.record));
    adaptedWindowsProblem_ = std::move(loaded.problem);
  }
  if (collaborators_->agentHistoryFile) {
    agentHistory_.set(AgentHistory::load(*collaborators_->agentHistoryFile));
    turnStore_ = std::make_shared<AgentTurnStore>(ctx, collaborators_->agentHistoryFile->parent_path() / "agent-turns",
                                                  AgentTurnStore::engineMaxFiles);
  }
  // The assistant is set up on this Mac when a worker is given or a command names her start script.
  auto& assistant = collaborators_->assistant;
  const auto& command = core_->config.agentCommand;
  if (!assistant.agentWorker && command && !command->empty())
    assistant.agentWorker = AgentRunner::make(ctx.get_executor(), *command, systemAgentWorkerLauncher(ctx),
                                              assistant.agentArguments, assistant.agentEnvironment);
  // The judge beside her, from her instance folder, unless one was given.
  if (!assistant.judgeShadow) {
    JudgeShadowSetup judging;
    judging.keychain = assistant.keychain ? assistant.keychain : std::make_shared<platform::MemorySecretStore>();
    judging.languageModel = collaborators_->platform.languageModel;
    judging.systemVersion = assistant.systemVersion;
    assistant.judgeShadow = AgentIntegration::makeJudgeShadow(ctx, command, judging);
  }
  if (!assistant.conversationArchive)
    if (const auto instance = RodaziInstance::fromAgentCommand(command))
      assistant.conversationArchive = std::make_shared<SessionArchive>(instance->brainDatabase());
  // A free assistant mode granted in an earlier run never survives into a new engine.
  if (collaborators_->agentModeFile) {
    std::error_code ignored;
    std::filesystem::remove(*collaborators_->agentModeFile, ignored);
  }
}

const platform::Platform& Engine::platform() const { return collaborators_->platform; }

const std::shared_ptr<InputInjector>& Engine::input() const { return collaborators_->input; }

bool Engine::keyStroke(std::string_view name, const std::vector<KeyModifier>& modifiers) const {
  return collaborators_->keyStroke && collaborators_->keyStroke(name, modifiers);
}

void Engine::saveAdaptedWindows(const AdaptedWindows& record) {
  if (!collaborators_->adaptedWindowsFile) return;
  if (auto failure = collaborators_->adaptedWindowsFile->save(record))
    core_->log("registro das janelas adaptadas não gravado: " + *failure);
}

void Engine::persist(const AgentHistory& history) {
  if (!collaborators_->agentHistoryFile) return;
  if (auto failure = history.save(*collaborators_->agentHistoryFile))
    core_->log("conversa: não gravei o histórico · " + *failure);
}

Engine::~Engine() {
  // Later components may lean on earlier ones: released newest first, before the core.
  components_.clear();
}

void Engine::installProbes() {
  auto& c = *collaborators_;
  const auto& mac = c.platform;
  if (!mac.accessibility) return;
  // One focus probe serves every reader, so each app is prepared once.
  auto focus = FocusProbe::make(mac.accessibility, mac.workspace);
  if (!c.tabs.windowEvents && mac.workspace)
    c.tabs.windowEvents = SystemWindowEvents::make(core_->mainQueue(), mac.accessibility, mac.workspace, focus);
  if (!c.tabs.windowCloser)
    c.tabs.windowCloser = [ax = mac.accessibility](int64_t pid, int64_t windowId) {
      return WindowCloser::pressClose(*ax, pid, windowId);
    };
  if (!c.tabs.windowExists)
    c.tabs.windowExists = [ax = mac.accessibility](int64_t pid, int64_t windowId) {
      return WindowCloser::exists(*ax, pid, windowId);
    };
  if (!c.tabs.buttonsReader)
    c.tabs.buttonsReader = [ax = mac.accessibility](int64_t pid, int64_t windowId) {
      return WindowCloser::buttons(*ax, pid, windowId);
    };
  auto& input = c.viewerInput;
  if (!input.focusReader) input.focusReader = [focus](std::optional<int64_t> pid) { return focus->read(pid); };
  if (!input.focusPreparer) input.focusPreparer = [focus](std::optional<int64_t> pid) { focus->prepare(pid); };
  if (!input.selectionReader)
    input.selectionReader = [selection = std::make_shared<SelectionProbe>(focus)](std::optional<int64_t> pid,
                                                                               platform::Point point) {
      return selection->read(pid, point);
    };
  if (!input.precisionReader)
    input.precisionReader = [probe = std::make_shared<PrecisionTouchProbe>(mac.accessibility, focus)](
                            std::optional<int64_t> pid, platform::Point point, const platform::Rect& bounds,
                            double radius, HostClock::time_point deadline) {
      return probe->read(pid, point, bounds, radius, deadline);
    };
  if (!c.access.axReader && mac.accessibility)
    c.access.axReader = std::make_shared<LiveAXReader>(mac.accessibility, [prepare = input.focusPreparer](int64_t pid) {
      if (prepare) prepare(pid);
    });
  if (!c.access.axMenus && c.access.axReader)
    c.access.axMenus = [reader = c.access.axReader](int64_t pid, const std::string& scope) {
      return reader->menus(pid, scope);
    };
  if (!input.frontmostApp && mac.workspace)
    input.frontmostApp = [workspace = mac.workspace] { return FrontmostApp::current(*workspace); };
  if (!c.geometry.runningBundle && mac.workspace)
    c.geometry.runningBundle = [workspace = mac.workspace](int64_t pid) -> std::optional<std::string> {
      const auto app = workspace->runningApplication(static_cast<platform::Pid>(pid));
      if (!app || app->isTerminated) return std::nullopt;
      return app->bundleIdentifier.value_or("");
    };
}

std::shared_ptr<Engine> Engine::make(boost::asio::io_context& ctx, DaemonConfig config, Collaborators collaborators) {
  std::shared_ptr<Engine> engine(new Engine(ctx, std::move(config), std::move(collaborators)));
  engine->wire();
  engine->buildComponents();
  engine->wireAgentWorker();
  // The wiring ends by starting the window-event source, once every component listens.
  if (auto* relay = engine->component<WindowEventRelay>()) relay->start();
  return engine;
}

void Engine::buildComponents() {
  // Each component takes the core (and the Mac's facilities it needs from
  // `platform()`) and joins the engine through routes and hooks. Components
  // reach each other through `component<T>()` when they are called, so the
  // order here is only the order of construction.
  buildTabs();
  buildVideo(buildGeometry());
  engine_session_paths::build(*this);
  wireTabOpening();
  wireInput();
  engine_clipboard::build(*this, collaborators_->desk.clipboard);
  adoptWindowEventRelay();
  wireTabClosing();
  // The system-prompt watch shares the relay's verdict book.
  adoptPromptWatch(*this);
  adopt(SystemPrompts::make(*core_, weakComponents(), collaborators_->files.filePanelDriver, collaborators_->input,
                            collaborators_->platform.windowServer));
  adoptContextMenus(*this);
  adoptAccessibility(*this);
  followNewWindows();
  buildLockAndKeys();
  buildMic();
  buildPresence();
  buildFolders();
  buildOwnerReturn();
  buildPairing();
  buildNativeApps();
  engine_files::build(*this, collaborators_->files.fileOperations, collaborators_->files.shelf,
                      collaborators_->runBlocking);
  engine_desk::build(*this);
  if (wallpaperRenderer_)
    wallpaperRenderer_->onLog = [weak = weak_from_this()](const std::string& line) {
      if (auto self = weak.lock()) self->core_->log(line);
    };
  engine_apps::build(*this);
  buildHello();
  buildWindowShots();
}

bool Engine::openPairing(const VornPairingSecret& secret, VornPairingGrant grant) {
  auto* desk = component<PairingDesk>();
  return desk && desk->openPairing(secret, std::move(grant));
}

void Engine::closePairing() {
  if (auto* desk = component<PairingDesk>()) desk->closePairing();
}

void Engine::announce(std::optional<MacAnnouncement> announcement) {
  if (auto* desk = component<PairingDesk>()) desk->announce(std::move(announcement));
}

void Engine::setSetup(std::optional<bool> account, std::optional<RodaziSetupState::Rodazi> rodazi,
                      std::optional<std::string> stage, std::optional<bool> away) {
  if (auto* setup = component<SetupState>()) setup->setSetup(account, rodazi, std::move(stage), away);
}

void Engine::setRodaziMacOrb(std::optional<bool> on) {
  if (auto* setup = component<SetupState>()) setup->setRodaziMacOrb(on);
}

void Engine::setOwnerAccount(OwnerAccount owner) {
  if (auto* setup = component<SetupState>()) setup->setOwnerAccount(std::move(owner));
}

void Engine::setUnlockDevices(std::map<std::string, std::string> grants) {
  if (auto* keys = component<DeviceKeys>()) keys->setUnlockDevices(std::move(grants));
}

std::set<std::string> Engine::provenKeys(const std::string& deviceId) const {
  const auto* keys = component<DeviceKeys>();
  return keys ? keys->provenKeys(deviceId) : std::set<std::string>{};
}

std::shared_ptr<Engine> Engine::make(boost::asio::io_context& ctx, DaemonConfig config, ServerSetup setup,
                                     Collaborators rest, std::string& error) {
  if (config.port < 0 || config.port > 65535) {
    error = "porta fora do intervalo: " + std::to_string(config.port);
    return nullptr;
  }
  WebSocketServer::Options options;
  options.host = config.host;
  options.port = static_cast<uint16_t>(config.port);
  options.identity = std::move(setup.identity);
  options.listen = setup.listen;
  auto advertiser = setup.advertiser ? setup.advertiser : std::make_shared<OfflineAdvertiser>();
  auto server = WebSocketServer::make(ctx, std::move(options), std::move(advertiser), error);
  if (!server) return nullptr;

  rest.server = server;
  auto engine = make(ctx, std::move(config), std::move(rest));
  std::weak_ptr<Engine> weak = engine;
  server->onLog = [weak](const std::string& line) {
    if (auto self = weak.lock()) self->core_->log(line);
  };
  const auto& trials = engine->core_->trials;
  server->setLinkAlarmFix(trials.fixesLinkAlarm);
  server->setBlindStartFix(trials.fixesBlindStart);
  server->setAckTrace(trials.tracesAcks);
  return engine;
}

void Engine::wire() {
  std::weak_ptr<Engine> weak = weak_from_this();
  auto& server = *core_->channel;
  server.onControl = [weak](ViewerId id, const ClientMessage& message) {
    if (auto self = weak.lock()) self->handle(id, message);
  };
  if (auto concrete = std::dynamic_pointer_cast<WebSocketServer>(core_->channel)) {
    concrete->onLinkGone = [weak](ViewerId id) {
      auto self = weak.lock();
      if (self && self->core_->hooks.linkGone) self->core_->hooks.linkGone(id);
    };
    concrete->onUnread = [weak](ViewerId id, std::string_view bytes) {
      if (auto self = weak.lock()) self->answerUnread(id, bytes);
    };
    concrete->onMic = [weak](ViewerId id, std::vector<uint8_t> data) {
      auto self = weak.lock();
      if (self && self->core_->hooks.micData) self->core_->hooks.micData(id, std::move(data));
    };
  }
  server.onViewers = [weak](int64_t count) {
    if (auto self = weak.lock()) self->viewersChanged(count);
  };
  server.onViewerGone = [weak](ViewerId id) { depart(weak, id); };
  server.onLocalGone = [weak](ViewerId id) {
    auto self = weak.lock();
    if (!self) return;
    if (self->core_->hooks.localGone) self->core_->hooks.localGone(id);
    else self->core_->removeViewer(id);
  };
  server.onDrained = [weak] {
    auto self = weak.lock();
    if (self && self->core_->hooks.encodeHeldFrame) self->core_->hooks.encodeHeldFrame();
  };
  server.onResumed = [weak](ViewerId id) {
    auto self = weak.lock();
    if (self && self->core_->hooks.viewerResumed) self->core_->hooks.viewerResumed(id);
  };
  sleepGuard_.onLog = [weak](const std::string& line) {
    if (auto self = weak.lock()) self->core_->log(line);
  };
  core_->serial.setOnFailure([weak](const std::string& failure) {
    if (auto self = weak.lock()) self->core_->log("tarefa em série falhou · " + failure);
  });

  // Departure steps the hub owns itself; components replace or fill the rest.
  auto& hooks = core_->hooks;
  hooks.onDeparture(DepartureStep::voiceHolder, [weak](ViewerId id) {
    auto self = weak.lock();
    if (!self) return;
    self->core_->voiceHolder.with([&](std::optional<ViewerId>& holder) {
      if (holder == id) holder.reset();
    });
  });
}

// ---- Start, stop and teardown ----------------------------------------------

namespace engine_start {
// The per-window input's cover test: the assistant side's answer, free once the engine is gone.
boost::asio::awaitable<bool> agentPointCovered(std::weak_ptr<Engine> weak, double x, double y) {
  auto self = weak.lock();
  if (!self || !self->core().hooks.agentPointCovered) co_return false;
  auto covered = self->core().hooks.agentPointCovered;
  self.reset();
  co_return co_await covered(x, y);
}
}  // namespace engine_start

void Engine::start() {
  std::weak_ptr<Engine> weak = weak_from_this();
  auto& core = *core_;
  auto& hooks = core.hooks;

  if (auto input = collaborators_->windowInput) {
    input->setHoldGate([weak] {
      auto self = weak.lock();
      return self && self->core_->presence.get() == OwnerPhase::ownerHasMac;
    });
    input->setParkHandler([weak](bool parked) {
      auto self = weak.lock();
      if (self && self->core_->callbacks.onAgentPointerParked) self->core_->callbacks.onAgentPointerParked(parked);
    });
    input->setCursorChecks(
        [weak](double x, double y) { return engine_start::agentPointCovered(weak, x, y); },
        [weak](const std::string& reason) {
          auto self = weak.lock();
          if (self && self->core_->hooks.refuseAgentPress) self->core_->hooks.refuseAgentPress(reason);
        });
  }

  recoverStrandedWindows();

  core.serial.enqueue([weak]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (!self || !self->core_->hooks.settleZoomLedger) co_return;
    co_await self->core_->hooks.settleZoomLedger();
  });

  if (hooks.widthLedgerLoadError) {
    if (auto failure = hooks.widthLedgerLoadError())
      core.log("registro das larguras ilegível (" + *failure + ") · começando vazio");
  }

  core.channel->start();
  if (hooks.startParkedSweeper) hooks.startParkedSweeper();
  if (hooks.startAgentWatch) hooks.startAgentWatch();
  if (hooks.setVerdictLog) {
    hooks.setVerdictLog([weak](const std::string& line) {
      if (auto self = weak.lock()) self->core_->log(line);
    });
  }
  if (hooks.startPromptWatch) hooks.startPromptWatch();
  for (auto* observe : {&hooks.observeLockState, &hooks.observeAppLifecycle, &hooks.observeWallpaper,
                        &hooks.observeAppearance, &hooks.observeScreens})
    if (*observe) (*observe)();
  if (hooks.detectMacFamily) hooks.detectMacFamily();

  if (auto line = core.trials.line()) core.log(*line);
  engine_agent_asks::logJudgeShadow(*this);
  const auto port = std::to_string(core.config.port);
  if (core.config.host == PairingAddresses::anyInterface)
    core.log("ouvindo em todas as interfaces, porta " + port);
  else
    core.log("ouvindo em " + core.config.host + ":" + port);
  // Listening: the first status, so the shell stops saying it is starting before any device comes.
  core.emitStatus();
}

void Engine::recoverStrandedWindows() {
  if (adaptedWindowsProblem_)
    core_->log("registro das janelas adaptadas ilegível (" + *std::exchange(adaptedWindowsProblem_, std::nullopt) +
               ") · começando vazio");
  const auto book = adaptedWindows_.get();
  if (book.isEmpty()) return;
  for (const auto& window : book.all()) {
    const bool found = collaborators_->geometry.strandedPlacer && collaborators_->geometry.strandedPlacer(window);
    core_->log("janela " + std::to_string(window.windowId) + " ficou fora da tela de uma execução anterior · " +
               (found ? "devolvida" : "não encontrada"));
  }
  // Every record is tried once; one whose window is gone is forgotten all the same.
  adaptedWindows_.set(AdaptedWindows{});
  saveAdaptedWindows(AdaptedWindows{});
}

void Engine::stop() {
  // The teardown queued below is the one an idle engine was waiting for.
  cancelIdleTeardown();
  if (collaborators_->microphone.mic) collaborators_->microphone.mic->shutdown();
  sleepGuard_.stop();
  std::weak_ptr<Engine> weak = weak_from_this();
  core_->serial.enqueue([weak]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (!self) co_return;
    co_await self->teardown();
  });
}

boost::asio::awaitable<void> Engine::teardown() {
  auto& hooks = core_->hooks;
  if (hooks.clearDesktopShapeRequest) hooks.clearDesktopShapeRequest();
  if (hooks.removeDesktopShape) co_await hooks.removeDesktopShape();
  if (hooks.resumeCapture) hooks.resumeCapture();
  if (hooks.clearParked) hooks.clearParked();
  if (hooks.closeTabsRestoring) co_await hooks.closeTabsRestoring();
  if (hooks.destroyVirtualDisplayIfUnused) hooks.destroyVirtualDisplayIfUnused(false);
  if (hooks.shutdownRidirir) hooks.shutdownRidirir();
  if (hooks.wakeRidirirBells) hooks.wakeRidirirBells();
}

void Engine::probeQueue(std::function<void()> done) {
  core_->serial.enqueue([done = std::move(done)]() -> boost::asio::awaitable<void> {
    if (done) done();
    co_return;
  });
}

// ---- The request gate -------------------------------------------------------

bool Engine::isActing(const ClientMessage& message) {
  switch (message.kind()) {
    case Kind::launchApp: case Kind::tap: case Kind::move: case Kind::longPress: case Kind::hold:
    case Kind::zoom: case Kind::typeText: case Kind::key:
      return true;
    case Kind::drag:
      return message.as<client::Drag>()->phase == DragPhase::began;
    case Kind::scroll: {
      const auto phase = message.as<client::Scroll>()->phase;
      return phase == ScrollPhase::none || phase == ScrollPhase::began;
    }
    case Kind::ax: {
      const auto& request = message.as<client::Ax>()->request;
      return request.is<AXRequest::SetValue>() || request.is<AXRequest::Press>() || request.is<AXRequest::Menu>();
    }
    default:
      return false;
  }
}

void Engine::answerUnread(ViewerId viewer, std::string_view bytes) {
  auto& core = *core_;
  const bool admitted = core.channel->isAuthed(viewer) && !core.channel->isLocal(viewer);
  // A link's first hello that cannot be read is told so and closed, as a refused hello is,
  // rather than left waiting for the hello's deadline.
  if (!admitted && !core.channel->isLocal(viewer) && !core.channel->isAccountless(viewer)) {
    const auto unread = UnreadRequest::of(bytes);
    if (!unread || unread->kind != UnreadRequest::Kind::hello) return;
    core.logHello(viewer, "hello ilegível · conexão encerrada");
    core.channel->send(viewer, sm::Error{unread->reason});
    core.channel->disconnect(viewer);
    return;
  }
  // Only a paired, admitted device is answered; anyone else learns nothing.
  if (!admitted || core.channel->isAccountless(viewer)) return;
  const auto unread = UnreadRequest::of(bytes);
  if (!unread || unread->kind == UnreadRequest::Kind::hello) return;
  switch (unread->kind) {
    case UnreadRequest::Kind::openItem: {
      core.logRefused(viewer, "abrir recusado: " + unread->reason);
      sm::OpenFailed answer;
      answer.requestId = unread->id;
      answer.reason = unread->reason;
      core.channel->send(viewer, answer);
      return;
    }
    case UnreadRequest::Kind::filePut:
      core.logRefused(viewer, "arquivos · parte ilegível de " + core.deviceName(viewer) + " recusada: " + unread->reason);
      core.channel->send(viewer, sm::FilePutResult{unread->id, 0, std::nullopt, unread->reason});
      return;
    case UnreadRequest::Kind::filePart:
      core.log("arquivos · pedido de parte ilegível de " + core.deviceName(viewer) + " recusado: " + unread->reason);
      core.channel->send(viewer, sm::FilePartError{unread->id, unread->offset, unread->reason});
      return;
    case UnreadRequest::Kind::fileOp:
      core.log("arquivos · pedido ilegível de " + core.deviceName(viewer) + " recusado");
      core.channel->send(viewer, sm::FileResult{unread->id, std::nullopt, unread->reason});
      return;
    case UnreadRequest::Kind::shelve:
      core.log("arquivos · pedido de prateleira ilegível de " + core.deviceName(viewer) + " recusado");
      core.channel->send(viewer, sm::Shelved{unread->id, std::nullopt, unread->reason});
      return;
    case UnreadRequest::Kind::terminalOpen:
      core.logRefused(viewer, "terminal · abertura recusada: " + unread->reason);
      core.channel->send(viewer, sm::Terminal{TerminalEvent{TerminalEvent::OpenFailed{unread->id, unread->reason}}.fields()});
      return;
    case UnreadRequest::Kind::hello:
      return;
  }
}

void Engine::handle(ViewerId viewer, const ClientMessage& message) {
  auto& core = *core_;
  auto& hooks = core.hooks;
  const Kind kind = message.kind();

  // Pairing runs before any connection check: a device pairs before it can say hello.
  if (kind == Kind::pairRequest || message.isPairing()) {
    if (const auto& h = core.handler(kind)) h(viewer, message);
    return;
  }

  // A hello always goes through; everything else needs a connection that may send it.
  if (kind != Kind::hello) {
    if (core.channel->isLocal(viewer)) {
      if (hooks.handleLocal) {
        if (!hooks.handleLocal(viewer, message)) return;
      } else if (!message.allowedFromLocal() || kind == Kind::localPanels || kind == Kind::localFocus) {
        // Without the companion's own filter, its panels and focus reports have
        // nobody to consume them.
        return;
      }
    } else if (core.channel->isAccountless(viewer)) {
      if (!message.allowedWithoutAccount()) return;
    } else if (!core.channel->isAuthed(viewer)) {
      return;
    }
  }

  const bool fromAgent = core.viewerIsAgent(viewer);
  if (fromAgent && isActing(message) && core.presence.get() == OwnerPhase::ownerHasMac) {
    core.log("ação da Rodazi recusada · owner_active");
    if (const auto* ax = message.as<client::Ax>()) {
      core.channel->send(viewer, sm::Ax{ax->id, AXResult::failure(std::string(ownerActiveText))});
    } else {
      core.channel->send(viewer, sm::Error{std::string(ownerActiveText)});
    }
    return;
  }

  if ((kind == Kind::typeText || kind == Kind::key) && hooks.refusedKeysWhileLocalTypes &&
      hooks.refusedKeysWhileLocalTypes(viewer))
    return;

  if (fromAgent && endsAgentHold(kind) && hooks.resumeFromHold) hooks.resumeFromHold(viewer);

  // A person's input is queued as theirs: bounded, and discarded unposted once
  // they no longer drive the Mac, so it never holds up the next driver. Its
  // place on their line is taken before the seat is read: a departure handled
  // meanwhile on another thread finds it, and keeps what this message queues.
  const bool owned = message.requiresDriver() && !fromAgent && !core.channel->isLocal(viewer);
  const auto& input = collaborators_->input;
  const auto place = owned && input ? input->holdPlace(InputInjector::Owner(viewer)) : nullptr;

  if (message.requiresDriver() && kind != Kind::viewport) {
    if (!core.drives(viewer)) return;
    if (!fromAgent) {
      core.lastPersonInput.set(HostClock::now());
      const auto& mic = collaborators_->microphone.mic;
      if (mic && hooks.micHasUse && hooks.micHasUse(viewer)) mic->acted(viewer);
    }
  }

  if (settlesPrecision(kind) && hooks.settlePrecision) hooks.settlePrecision(viewer, precisionSettleReason);

  if (kind == Kind::localPanels || kind == Kind::localFocus) return;
  const InputInjector::OwnerScope inputOwner(
      InputInjector::Sender{owned ? InputInjector::Owner(viewer) : 0, place});
  if (const auto& h = core.handler(kind)) h(viewer, message);
}

// ---- Viewers ------------------------------------------------------------------

void Engine::viewersChanged(int64_t count) {
  auto& core = *core_;
  core.status.with([&](EngineStatus& s) { s.viewers = count; });
  if (count > 0) {
    cancelIdleTeardown();
    if (core.hooks.viewersPresent) core.hooks.viewersPresent();
  } else {
    if (core.hooks.viewersAbsent) core.hooks.viewersAbsent();
    scheduleIdleTeardown();
  }
  // A link that came or went may change which tab a device shows.
  if (core.hooks.showStatus) core.hooks.showStatus(std::nullopt);
  core.emitStatus();
}

void Engine::cancelIdleTeardown() {
  timers_->pendingTeardown.with([](Scheduled& s) {
    s.cancel();
    s = Scheduled{};
  });
}

void Engine::scheduleIdleTeardown() {
  std::weak_ptr<Engine> weak = weak_from_this();
  auto next = schedule(core_->context.get_executor(), idleTeardownAfter, [weak] {
    auto self = weak.lock();
    if (!self || self->core_->status.get().viewers != 0) return;
    self->core_->serial.enqueue([weak]() -> boost::asio::awaitable<void> {
      auto engine = weak.lock();
      if (!engine) co_return;
      co_await engine->teardown();
    });
  });
  auto previous = timers_->pendingTeardown.exchange(std::move(next));
  previous.cancel();
}

void Engine::viewerGone(ViewerId viewer) { depart(weak_from_this(), viewer); }

void Engine::depart(const std::weak_ptr<Engine>& weak, ViewerId viewer) {
  // Each step takes the engine afresh: when it goes midway, the rest is skipped.
  for (std::size_t step = 0; step < departureStepCount; ++step) {
    auto self = weak.lock();
    if (!self) return;
    auto fn = self->core_->hooks.departure[step];
    if (fn) fn(viewer);
  }
  // The tab the leaving link showed may be one no device shows any more.
  if (auto self = weak.lock(); self && self->core_->hooks.showStatus) self->core_->hooks.showStatus(std::nullopt);
}

std::shared_ptr<WebSocketServer> Engine::viewerServer() const {
  return std::dynamic_pointer_cast<WebSocketServer>(core_->channel);
}

std::vector<ConnectedDevice> Engine::connectedDevices() const {
  auto& core = *core_;
  const auto ids = core.channel->authedIDs();
  const auto seat = core.activeViewer.get();
  const auto roster = core.viewerState.get();
  auto identityOf = [&](ViewerId id) {
    auto it = roster.find(id);
    if (it != roster.end() && it->second.deviceId) return *it->second.deviceId;
    return std::to_string(id);
  };
  std::vector<ConnectedDevice::Connection> connections;
  for (ViewerId id : ids) {
    ConnectedDevice::Connection c;
    c.identity = identityOf(id);
    if (auto it = roster.find(id); it != roster.end()) c.role = it->second.role;
    c.name = core.channel->deviceName(id);
    c.address = core.channel->remoteAddress(id);
    connections.push_back(std::move(c));
  }
  std::optional<std::string> conductor;
  if (seat) conductor = identityOf(*seat);
  return ConnectedDevice::list(connections, conductor ? std::optional<std::string_view>(*conductor) : std::nullopt);
}

void Engine::sendAway(const std::vector<ViewerId>& ids) {
  // The companion on the Mac leaves by its own path, never through a departure that would forget it here.
  sentAway_.with([&](std::set<ViewerId>& away) {
    for (ViewerId id : ids)
      if (!core_->channel->isLocal(id)) away.insert(id);
  });
  // What they queued and has not been posted goes now; their departure keeps nothing.
  if (const auto& input = collaborators_->input)
    for (ViewerId id : ids) input->discard(InputInjector::Owner(id));
}

std::optional<std::string> Engine::conductorName() const {
  auto seat = core_->activeViewer.get();
  if (!seat) return std::nullopt;
  return core_->channel->deviceName(*seat);
}

void Engine::disconnect() {
  sendAway(core_->channel->authedIDs());
  core_->channel->disconnectAll();
}

void Engine::disconnectForRestart() {
  sendAway(core_->channel->authedIDs());
  core_->channel->disconnectAllForRestart();
}

void Engine::disconnectForQuit(std::function<void()> done) {
  // Links told of a restart keep that close; the others, those of devices that came back after a
  // restart that did not happen among them, get the quit's.
  disconnect();
  // Looked at every few milliseconds: a device that answers the close ends its link at once.
  struct Wait {
    std::shared_ptr<ViewerChannel> channel;
    boost::asio::any_io_executor executor;
    HostClock::time_point until;
    std::function<void()> done;
    void look() {
      if (channel->linkCount() == 0 || HostClock::now() >= until) {
        if (done) std::exchange(done, nullptr)();
        return;
      }
      schedule(executor, std::chrono::milliseconds(20), [self = *this]() mutable { self.look(); });
    }
  };
  Wait{core_->channel, core_->context.get_executor(), HostClock::now() + goodbyeWait, std::move(done)}.look();
}

void Engine::disconnectDevice(const std::string& deviceId) {
  std::vector<ViewerId> ids;
  core_->viewerState.with([&](std::map<ViewerId, Viewer>& roster) {
    for (const auto& [id, v] : roster)
      if (v.deviceId == deviceId) ids.push_back(id);
  });
  sendAway(ids);
  for (ViewerId id : ids) core_->channel->disconnect(id);
  if (!ids.empty())
    core_->log("aparelho removido · " + std::to_string(ids.size()) + " conexão(ões) encerrada(s)");
}

}  // namespace corvane
