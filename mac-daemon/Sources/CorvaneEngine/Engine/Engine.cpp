#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/ComponentHook.h"

#include <algorithm>
#include <boost/json.hpp>
#include <system_error>
#include <type_traits>
#include <utility>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Pairing/PairingLink.h"
#include "CorvaneEngine/Access/SystemFilePanelDriver.h"
#include "CorvaneEngine/Prompts/SystemPrompts.h"
#include "CorvaneEngine/Access/SystemWindowEvents.h"
#include "CorvaneEngine/Access/WindowEventRelay.h"
#include "CorvaneEngine/Access/WindowVerdicts.h"
#include "CorvaneEngine/Capture/DesktopShaper.h"
#include "CorvaneEngine/Capture/ScreenCapturer.h"
#include "CorvaneEngine/Engine/EngineAccessibility.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Rodazi/LiveAXNode.h"
#include "CorvaneEngine/Rodazi/PersonalData/EventKitStore.h"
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

// The assistant's window list and the windows she holds, read when asked.
std::function<std::vector<AgentWindowInfo>()> agentWindowsOf(std::weak_ptr<Engine> weak) {
  return [agentOf = componentOf<AgentIntegration>(std::move(weak))] {
    auto* agent = agentOf();
    return agent ? agent->agentWindowInfos() : std::vector<AgentWindowInfo>{};
  };
}
std::function<std::vector<int64_t>()> heldWindowsOf(std::weak_ptr<Engine> weak) {
  return [agentOf = componentOf<AgentIntegration>(std::move(weak))] {
    auto* agent = agentOf();
    return agent ? agent->heldWindowIds() : std::vector<int64_t>{};
  };
}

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
      collaborators_(std::move(collaborators)),
      sleepGuard_(collaborators_.sleepAssertions ? collaborators_.sleepAssertions : makeSystemSleepAssertions()),
      timers_(std::make_unique<Timers>()) {
  if (!collaborators_.input && collaborators_.platform.eventTap)
    collaborators_.input = InputInjector::make(ctx, collaborators_.platform.eventTap);
  // One deliverer acts on single windows for the whole engine; it tells by
  // `isAvailable` whether this Mac lets it.
  if (!collaborators_.windowInput)
    collaborators_.windowInput =
        SystemWindowInput::make(ctx, collaborators_.platform, collaborators_.input, AgentPointerRoute::system);
  if (!collaborators_.textReader) {
    collaborators_.textReader = [](const platform::PixelBuffer& frame, std::optional<AXFrame> region) {
      return TextReader::read(frame, region);
    };
  }
  installProbes();
  // A tab's title is read again from the window list when asked.
  if (!core_->callbacks.windowTitleNow && collaborators_.platform.windowServer)
    core_->callbacks.windowTitleNow = [ws = collaborators_.platform.windowServer](int64_t windowId) {
      return WindowQueries::systemWindowTitle(*ws, windowId);
    };
  // The wallpaper's pictures and fingerprints, one capture service for both.
  if ((!collaborators_.wallpaper || !collaborators_.wallpaperProbe) && collaborators_.platform.screenCapture) {
    auto renderer = std::make_shared<WallpaperRenderer>(collaborators_.platform.screenCapture,
                                                        collaborators_.platform.displays);
    if (!collaborators_.wallpaper)
      collaborators_.wallpaper = [renderer](std::optional<Viewer::Size> screen,
                                            bool preview) -> boost::asio::awaitable<std::optional<std::string>> {
        std::optional<WallpaperQuality::ScreenSize> size;
        if (screen) size = WallpaperQuality::ScreenSize{screen->width, screen->height};
        auto picture = co_await renderer->capture(size, preview);
        co_return picture;
      };
    if (!collaborators_.wallpaperProbe)
      collaborators_.wallpaperProbe = [renderer]() -> boost::asio::awaitable<std::optional<std::vector<uint8_t>>> {
        auto probe = co_await renderer->probe();
        co_return probe;
      };
    wallpaperRenderer_ = renderer;
  }
  // The Mac's family goes into every hello answer; the slow detection starts with the engine.
  familyFromFirmware_ = collaborators_.host.family.empty();
  if (familyFromFirmware_) collaborators_.host.family = MacFamily::current(collaborators_.firmwareRoot);
  if (auto ax = collaborators_.platform.accessibility) {
    auto setFrame = [ax](int64_t pid, int64_t windowId, const platform::Rect& frame) {
      return CorvaneSetWindowFrame(*ax, pid, windowId, frame.x, frame.y, frame.width, frame.height);
    };
    if (!collaborators_.strandedPlacer)
      collaborators_.strandedPlacer = [setFrame](const AdaptedWindow& w) {
        return setFrame(w.pid, w.windowId, platform::Rect{w.x, w.y, w.width, w.height});
      };
    if (!collaborators_.windowPlacer) collaborators_.windowPlacer = setFrame;
    if (!collaborators_.intruderPlacer) collaborators_.intruderPlacer = setFrame;
  }
  if (!collaborators_.keyStroke && collaborators_.input)
    collaborators_.keyStroke = [input = std::weak_ptr<InputInjector>(collaborators_.input)](
                                   std::string_view name, const std::vector<KeyModifier>& modifiers) {
      auto in = input.lock();
      return in && in->key(name, modifiers);
    };
  // The open and save panels' driver presses its keys through the same presser.
  if (!collaborators_.filePanelDriver && collaborators_.platform.accessibility)
    collaborators_.filePanelDriver =
        std::make_shared<SystemFilePanelDriver>(collaborators_.platform, collaborators_.keyStroke);
  // The device microphone over the Mac's audio devices, remembering the input it replaced in the standard defaults.
  if (!collaborators_.mic)
    collaborators_.mic =
        MicCoordinator::make(ctx, collaborators_.platform.audioDevices, platform::openStandardDefaults());
  if (!collaborators_.personalData && collaborators_.platform.eventStore)
    collaborators_.personalData = std::make_shared<EventKitStore>(ctx, collaborators_.platform.eventStore);
  // Records of earlier runs: windows left resized or moved are put back by start.
  if (collaborators_.adaptedWindowsFile) {
    auto loaded = collaborators_.adaptedWindowsFile->load();
    adaptedWindows_.set(std::move(loaded.record));
    adaptedWindowsProblem_ = std::move(loaded.problem);
  }
  if (collaborators_.agentHistoryFile) agentHistory_.set(AgentHistory::load(*collaborators_.agentHistoryFile));
  // A free assistant mode granted in an earlier run never survives into a new engine.
  if (collaborators_.agentModeFile) {
    std::error_code ignored;
    std::filesystem::remove(*collaborators_.agentModeFile, ignored);
  }
}

void Engine::saveAdaptedWindows(const AdaptedWindows& record) {
  if (!collaborators_.adaptedWindowsFile) return;
  if (auto failure = collaborators_.adaptedWindowsFile->save(record))
    core_->log("registro das janelas adaptadas não gravado: " + *failure);
}

void Engine::persist(const AgentHistory& history) {
  if (!collaborators_.agentHistoryFile) return;
  if (auto failure = history.save(*collaborators_.agentHistoryFile))
    core_->log("conversa: não gravei o histórico · " + *failure);
}

Engine::~Engine() {
  // Later components may lean on earlier ones: release them newest first.
  while (!components_.empty()) components_.pop_back();
}

void Engine::installProbes() {
  auto& c = collaborators_;
  const auto& mac = c.platform;
  if (!mac.accessibility) return;
  // One focus probe serves every reader, so each app is prepared once.
  auto focus = FocusProbe::make(mac.accessibility, mac.workspace);
  if (!c.windowEvents && mac.workspace)
    c.windowEvents = SystemWindowEvents::make(core_->mainQueue(), mac.accessibility, mac.workspace, focus);
  if (!c.windowCloser)
    c.windowCloser = [ax = mac.accessibility](int64_t pid, int64_t windowId) {
      return WindowCloser::pressClose(*ax, pid, windowId);
    };
  if (!c.windowExists)
    c.windowExists = [ax = mac.accessibility](int64_t pid, int64_t windowId) {
      return WindowCloser::exists(*ax, pid, windowId);
    };
  if (!c.buttonsReader)
    c.buttonsReader = [ax = mac.accessibility](int64_t pid, int64_t windowId) {
      return WindowCloser::buttons(*ax, pid, windowId);
    };
  if (!c.focusReader) c.focusReader = [focus](std::optional<int64_t> pid) { return focus->read(pid); };
  if (!c.focusPreparer) c.focusPreparer = [focus](std::optional<int64_t> pid) { focus->prepare(pid); };
  if (!c.selectionReader)
    c.selectionReader = [selection = std::make_shared<SelectionProbe>(focus)](std::optional<int64_t> pid,
                                                                               platform::Point point) {
      return selection->read(pid, point);
    };
  if (!c.precisionReader)
    c.precisionReader = [probe = std::make_shared<PrecisionTouchProbe>(mac.accessibility, focus)](
                            std::optional<int64_t> pid, platform::Point point, const platform::Rect& bounds,
                            double radius, HostClock::time_point deadline) {
      return probe->read(pid, point, bounds, radius, deadline);
    };
  if (!c.axReader && mac.accessibility)
    c.axReader = std::make_shared<LiveAXReader>(mac.accessibility, [prepare = c.focusPreparer](int64_t pid) {
      if (prepare) prepare(pid);
    });
  if (!c.axMenus && c.axReader)
    c.axMenus = [reader = c.axReader](int64_t pid, const std::string& scope) { return reader->menus(pid, scope); };
  if (!c.frontmostApp && mac.workspace)
    c.frontmostApp = [workspace = mac.workspace] { return FrontmostApp::current(*workspace); };
  if (!c.runningBundle && mac.workspace)
    c.runningBundle = [workspace = mac.workspace](int64_t pid) -> std::optional<std::string> {
      const auto app = workspace->runningApplication(static_cast<platform::Pid>(pid));
      if (!app || app->isTerminated) return std::nullopt;
      return app->bundleIdentifier.value_or("");
    };
}

std::shared_ptr<Engine> Engine::make(boost::asio::io_context& ctx, DaemonConfig config, Collaborators collaborators) {
  std::shared_ptr<Engine> engine(new Engine(ctx, std::move(config), std::move(collaborators)));
  engine->wire();
  engine->buildComponents();
  // The wiring ends by starting the window-event source, once every component listens.
  if (auto* relay = engine->component<WindowEventRelay>()) relay->start();
  return engine;
}

void Engine::buildComponents() {
  // Each component takes the core (and the Mac's facilities it needs from
  // `platform()`) and joins the engine through routes and hooks. Components
  // reach each other through `component<T>()` when they are called, so the
  // order here is only the order of construction.
  auto& core = *core_;
  std::weak_ptr<Engine> weak = weak_from_this();
  const auto& facts = collaborators_.host;

  DriverSeat::Hooks seat;
  seat.takenOver = contextMenusTakenOver(weak);
  adopt(std::make_shared<DriverSeat>(core, std::move(seat)));

  // The tabs: the window lister is the first capturer the factory makes.
  if (!collaborators_.makeCapturer)
    collaborators_.makeCapturer = [&ctx = core.context, mac = collaborators_.platform] {
      return std::shared_ptr<WindowCapturer>(ScreenCapturer::make(ctx, mac));
    };
  WindowTabs::Hooks tabHooks;
  tabHooks.nativeBase = [weak]() -> std::optional<int64_t> {
    auto self = weak.lock();
    auto* geometry = self ? self->component<WindowGeometry>() : nullptr;
    return geometry ? geometry->nativeBase.get() : std::nullopt;
  };
  tabHooks.scaleShape = [weak](const Tab& tab, ViewerId viewer) -> std::optional<double> {
    auto self = weak.lock();
    auto* geometry = self ? self->component<WindowGeometry>() : nullptr;
    return geometry ? std::optional<double>(geometry->scaleShape(tab, viewer)) : std::nullopt;
  };
  tabHooks.virtualBounds = [weak]() -> std::optional<platform::Rect> {
    auto self = weak.lock();
    auto* geometry = self ? self->component<WindowGeometry>() : nullptr;
    return geometry ? geometry->virtualBounds() : std::nullopt;
  };
  // The input component serves a device's `tab` "activate" and its viewport job.
  tabHooks.tabActivate = [weak](ViewerId viewer, int64_t tabId) {
    auto self = weak.lock();
    if (auto* focus = self ? self->component<TabFocus>() : nullptr) focus->tabActivate(viewer, tabId);
  };
  tabHooks.viewport = [weak](WindowTabs::ViewportReport r) -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    auto* input = self ? self->component<ViewerInput>() : nullptr;
    if (!input) co_return;
    auto keep = input->shared_from_this();
    self.reset();
    co_await keep->viewportJob(r.viewer, r.oldAspect, r.newAspect, r.areaWidth, r.areaHeight);
  };
  auto agentHeld = [weak]() -> std::set<int64_t> {
    auto self = weak.lock();
    auto* input = self ? self->component<ViewerInput>() : nullptr;
    return input ? input->agent().agentHeldTabIds() : std::set<int64_t>{};
  };
  auto galleryOpen = [weak] {
    auto self = weak.lock();
    auto* tabs = self ? self->component<WindowTabs>() : nullptr;
    return tabs && tabs->galleryIsOpen();
  };
  tabHooks.agentHeldTabIds = agentHeld;
  tabHooks.agentWindowInfos = agentWindowsOf(weak);
  tabHooks.reviewMic = [weak] {
    auto self = weak.lock();
    if (auto* mic = self ? self->component<EngineMic>() : nullptr) mic->reviewMic();
  };
  adopt(WindowTabs::make(core, collaborators_.makeCapturer(), std::move(tabHooks)));

  // The assistant: her connections, her tabs and the windows she holds.
  AgentIntegration::Services agentServices;
  agentServices.windowTabs = componentOf<WindowTabs>(weak);
  agentServices.presence = componentOf<PresenceKeeper>(weak);
  adopt(AgentIntegration::make(core, std::move(agentServices)));

  // Screens, the parking display, parking spots and home frames.
  WindowGeometry::Services geometry;
  geometry.displays = collaborators_.platform.displays;
  geometry.nativeBaseReader = collaborators_.nativeBase;
  geometry.adaptedWindows = &adaptedWindows_;
  geometry.saveAdaptedWindows = [weak](const AdaptedWindows& book) {
    if (auto self = weak.lock()) self->saveAdaptedWindows(book);
  };
  geometry.strandedPlacer = collaborators_.strandedPlacer;
  geometry.windowPlacer = collaborators_.windowPlacer;
  geometry.intruderPlacer = collaborators_.intruderPlacer;
  geometry.windowTabs = componentOf<WindowTabs>(weak);
  geometry.announce = [weak](std::shared_ptr<Tab> tab) {
    auto self = weak.lock();
    if (auto* video = self ? self->component<VideoDelivery>() : nullptr) video->announce(tab);
  };
  geometry.announceViewport = [weak](std::shared_ptr<Tab> tab, std::optional<int64_t> seq) {
    auto self = weak.lock();
    if (auto* video = self ? self->component<VideoDelivery>() : nullptr) video->announce(tab, seq);
  };
  geometry.windowServer = collaborators_.platform.windowServer;
  geometry.widthLedgerFile = collaborators_.widthLedgerFile;
  geometry.captureTarget = [weak](const Tab& tab) -> std::optional<int64_t> {
    auto self = weak.lock();
    auto* video = self ? self->component<VideoDelivery>() : nullptr;
    return video ? std::optional<int64_t>(video->captureTarget(const_cast<Tab&>(tab))) : std::nullopt;
  };
  geometry.effectiveFps = [weak](const Tab& tab) -> std::optional<double> {
    auto self = weak.lock();
    auto* video = self ? self->component<VideoDelivery>() : nullptr;
    if (!video) return std::nullopt;
    return static_cast<double>(video->effectiveFps(video->viewersFocused(tab.id)));
  };
  geometry.fpsCap = [weak](const Tab& tab) -> std::optional<double> {
    auto self = weak.lock();
    auto* video = self ? self->component<VideoDelivery>() : nullptr;
    if (!video) return std::nullopt;
    auto cap = video->fpsCap(video->viewersFocused(tab.id));
    return cap ? std::optional<double>(static_cast<double>(*cap)) : std::nullopt;
  };
  geometry.applyQuality = [weak](std::shared_ptr<Tab> tab) -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    auto* video = self ? self->component<VideoDelivery>() : nullptr;
    if (video && tab) video->applyQuality(*tab);
    co_return;
  };
  geometry.refreshActiveVideo = [weak](std::string_view reason, std::shared_ptr<Tab> tab) {
    auto self = weak.lock();
    auto* video = self ? self->component<VideoDelivery>() : nullptr;
    if (video) video->refreshActiveVideo(reason, std::move(tab));
  };
  geometry.menuFollowPid = [weak]() -> std::optional<int64_t> {
    auto self = weak.lock();
    auto* tabs = self ? self->component<WindowTabs>() : nullptr;
    return tabs ? tabs->menuFollowPid() : std::nullopt;
  };
  geometry.capturePaused = [weak] {
    auto self = weak.lock();
    auto* video = self ? self->component<VideoDelivery>() : nullptr;
    return video && video->capturePaused.get();
  };
  geometry.desktopDisplayID = [weak]() -> std::optional<platform::DisplayID> {
    auto self = weak.lock();
    auto* waker = self ? self->component<DisplayWaker>() : nullptr;
    return waker ? waker->desktopDisplayID() : std::nullopt;
  };
  geometry.refreshSiblingComposites =
      awaitComponent<VideoDelivery, &VideoDelivery::refreshSiblingComposites, int64_t>(weak);
  geometry.galleryIsOpen = galleryOpen;
  geometry.agentHeldTabIds = agentHeld;
  adopt(WindowGeometry::make(core, std::move(geometry)));

  // Zoom by the apps' own keys and its ledger; standing unwatched tabs down.
  WindowZoom::Services zoom;
  zoom.windowTabs = componentOf<WindowTabs>(weak);
  // Through the deliverer's interface only: the engine may be given any.
  zoom.windowInput = [deliverer = std::dynamic_pointer_cast<WindowInputDelivering>(collaborators_.windowInput)] {
    return deliverer;
  };
  zoom.keyStroke = collaborators_.keyStroke;
  zoom.frontmostApp = collaborators_.frontmostApp;
  zoom.workspace = collaborators_.platform.workspace;
  zoom.windowExists = collaborators_.windowExists;
  zoom.runningBundle = collaborators_.runningBundle;
  zoom.zoomLedgerFile = collaborators_.zoomLedgerFile;
  zoom.noteInput = [weak](ViewerId viewer) {
    auto self = weak.lock();
    if (auto* input = self ? self->component<ViewerInput>() : nullptr) input->noteInput(viewer);
  };
  zoom.giveZoomBack = [weak](int64_t steps, std::shared_ptr<Tab> tab) -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    auto* tabs = self ? self->component<WindowTabs>() : nullptr;
    if (tabs && tab) co_await tabs->giveZoomBack(steps, tab->id);
  };
  zoom.galleryIsOpen = galleryOpen;
  zoom.agentHeldTabIds = agentHeld;
  zoom.sendLastThumbnail = [weak](std::shared_ptr<Tab> tab) {
    auto self = weak.lock();
    auto* video = self ? self->component<VideoDelivery>() : nullptr;
    if (video && tab) video->sendLastThumbnail(*tab);
  };
  auto zoomKeys = WindowZoom::make(core, std::move(zoom));
  adopt(zoomKeys);
  std::weak_ptr<WindowZoom> weakZoom = zoomKeys;

  // The video path and its steering, over the tab list.
  VideoDelivery::Services video;
  video.tab = [weak](int64_t id) -> std::shared_ptr<Tab> {
    auto self = weak.lock();
    auto* tabs = self ? self->component<WindowTabs>() : nullptr;
    return tabs ? tabs->tab(id) : nullptr;
  };
  video.tabs = [weak]() -> std::vector<std::shared_ptr<Tab>> {
    auto self = weak.lock();
    auto* tabs = self ? self->component<WindowTabs>() : nullptr;
    return tabs ? tabs->tabs() : std::vector<std::shared_ptr<Tab>>{};
  };
  video.holders = [weak](int64_t id) -> std::vector<ViewerId> {
    auto self = weak.lock();
    auto* tabs = self ? self->component<WindowTabs>() : nullptr;
    return tabs ? tabs->holders(id) : std::vector<ViewerId>{};
  };
  // Viewers joining, pausing and coming back.
  video.virtualBounds = [weak]() -> std::optional<platform::Rect> {
    auto self = weak.lock();
    auto* geometry = self ? self->component<WindowGeometry>() : nullptr;
    return geometry ? geometry->virtualBounds() : std::nullopt;
  };
  video.macPointWidth = [weak](const Tab& tab) -> std::optional<int64_t> {
    auto self = weak.lock();
    auto* geometry = self ? self->component<WindowGeometry>() : nullptr;
    return geometry ? geometry->macPointWidth(tab) : std::nullopt;
  };
  video.broadcastSnapshot = [weak] {
    auto self = weak.lock();
    if (auto* tabs = self ? self->component<WindowTabs>() : nullptr) tabs->broadcastSnapshot();
  };
  video.lockState = [weak](ViewerId viewer) {
    auto self = weak.lock();
    auto* lock = self ? self->component<LockState>() : nullptr;
    return lock ? lock->stateFor(viewer) : sm::LockState{};
  };
  video.viewerTabs = [weak](ViewerId viewer) -> std::optional<sm::Tabs> {
    auto self = weak.lock();
    auto* tabs = self ? self->component<WindowTabs>() : nullptr;
    if (!tabs) return std::nullopt;
    return tabs->viewerTabs(viewer);
  };
  video.setupState = [weak](ViewerId viewer) -> std::optional<sm::RodaziSetup> {
    auto self = weak.lock();
    auto* setupState = self ? self->component<SetupState>() : nullptr;
    if (!setupState) return std::nullopt;
    return setupState->setupState(viewer).message();
  };
  video.tabsOwnedBy = [weak](ViewerId viewer) {
    auto self = weak.lock();
    auto* tabs = self ? self->component<WindowTabs>() : nullptr;
    return tabs ? tabs->tabsOwnedBy(viewer) : std::set<int64_t>{};
  };
  video.tellTabs = [weak] {
    auto self = weak.lock();
    auto* tabs = self ? self->component<WindowTabs>() : nullptr;
    if (!tabs || !self->core_->callbacks.onTabs) return;
    const auto snap = tabs->tabsSnapshot();
    self->core_->callbacks.onTabs(snap.active, snap.items);
  };
  video.keepInHistory = [weak](const std::string& text, const std::string& image, HostClock::WallTime at) {
    auto self = weak.lock();
    if (!self) return;
    const auto history = self->agentHistory_.with([&](AgentHistory& h) {
      h = h.recording(AgentEventKind::image, text, image, std::nullopt, {}, at);
      return h;
    });
    self->persist(history);
  };
  video.ensureDisplayTab = [weak]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (auto* tabs = self ? self->component<WindowTabs>() : nullptr) tabs->ensureDisplayTab();
    co_return;
  };
  video.wantedTabs = [weak] {
    auto self = weak.lock();
    auto* tabs = self ? self->component<WindowTabs>() : nullptr;
    return tabs ? tabs->wantedTabs() : std::set<int64_t>{};
  };
  video.standDown = [weakZoom](std::shared_ptr<Tab> tab) -> boost::asio::awaitable<void> {
    if (auto zoom = weakZoom.lock()) co_await zoom->standDown(std::move(tab));
  };
  video.excludedSiblings = [weak](const Tab& tab) -> std::vector<int64_t> {
    auto self = weak.lock();
    auto* tabs = self ? self->component<WindowTabs>() : nullptr;
    return tabs ? tabs->excludedSiblings(tab) : std::vector<int64_t>{};
  };
  video.agentHeldTabIds = agentHeld;
  video.agentWindowInfos = agentWindowsOf(weak);
  video.heldWindowIds = heldWindowsOf(weak);
  video.galleryIsOpen = galleryOpen;
  video.setFocus = [weak](ViewerId viewer, int64_t tabId) {
    auto self = weak.lock();
    if (auto* focus = self ? self->component<TabFocus>() : nullptr) focus->setFocus(viewer, tabId);
  };
  video.activate = [weak](int64_t tabId) -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    auto* focus = self ? self->component<TabFocus>() : nullptr;
    if (!focus) co_return;
    auto keep = focus->shared_from_this();
    self.reset();
    co_await keep->activate(tabId, true, true);
  };
  video.clipboardGreeting = engine_clipboard::greeting(weak);
  // Standing unwatched tabs down may leave the desktop without the tab its shape was for.
  video.reconcileDesktopShape = [weak]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    auto* geometry = self ? self->component<WindowGeometry>() : nullptr;
    if (!geometry) co_return;
    auto keep = geometry->shared_from_this();
    self.reset();
    co_await keep->reconcileDesktopShape(std::nullopt);
  };
  // A viewer that says it shows file panels is offered the open ones of the tab it watches.
  video.reofferFilePanels = [weak](ViewerId viewer, int64_t tabId) {
    auto self = weak.lock();
    if (auto* prompts = self ? self->component<SystemPrompts>() : nullptr) prompts->reofferFilePanels(viewer, tabId);
  };
  engine_session_paths::fill(video, weak);
  adopt(VideoDelivery::make(core, std::move(video)));
  engine_session_paths::build(*this);
  wireTabOpening();
  wireInput();
  engine_clipboard::build(*this, collaborators_.clipboard);

  // The Mac's window events reach the components that listen through the
  // relay, which also owns the engine's one window-verdict book.
  adopt(WindowEventRelay::make(
      core, collaborators_.windowEvents,
      WindowVerdicts::make(core.context, collaborators_.platform.accessibility, collaborators_.platform.windowServer)));
  wireTabClosing();
  // The system-prompt watch shares the relay's verdict book.
  adoptPromptWatch(*this);
  adopt(SystemPrompts::make(*this));
  adoptContextMenus(*this);
  adoptAccessibility(*this);
  // New windows and apps that come forward follow a touch or a menu pick into tabs.
  if (auto* relay = component<WindowEventRelay>(); relay && component<WindowTabs>()) {
    NewWindowFollowing::Services follow;
    follow.workspace = collaborators_.platform.workspace;
    follow.notePanelWindow = [weak](const AppWindow& window) {
      auto self = weak.lock();
      if (auto* prompts = self ? self->component<SystemPrompts>() : nullptr) prompts->notePanelWindow(window);
    };
    follow.panelPassed = [weak](int64_t pid) {
      auto self = weak.lock();
      if (auto* prompts = self ? self->component<SystemPrompts>() : nullptr) prompts->panelPassed(pid);
    };
    auto following = NewWindowFollowing::make(core, component<WindowTabs>()->shared_from_this(), std::move(follow));
    following->listenTo(*relay);
    adopt(std::move(following));
  }
  // The desktop's viewers ask for the menu bar again when another app comes to the front.
  if (auto* relay = component<WindowEventRelay>()) {
    WindowEventRelay::Listener menus;
    menus.onAppActivated = [weak](const ActivatedApp& app) {
      auto self = weak.lock();
      if (auto* input = self ? self->component<ViewerInput>() : nullptr) input->tellMenusChanged(app);
    };
    relay->listen(std::move(menus));
  }

  SetupState::Services setup;
  setup.cloud = facts.cloud;
  setup.hasAgent = collaborators_.hasAgentWorker;
  setup.hostName = facts.hostName;
  adopt(std::make_shared<SetupState>(core, std::move(setup)));

  adopt(std::make_shared<WelcomeWallpaper>(core, collaborators_.wallpaper));

  const auto& mac = collaborators_.platform;
  const auto secret = collaborators_.unlockSecret;
  // Reaches a sibling component when called; skipped once the engine is gone.
  auto with = [weak]<class T>(std::type_identity<T>, auto&& body) {
    auto self = weak.lock();
    if (auto* c = self ? self->component<T>() : nullptr) body(*c);
  };
  auto grants = [weak]() -> UnlockGrants {
    auto self = weak.lock();
    auto* keys = self ? self->component<DeviceKeys>() : nullptr;
    return keys ? keys->unlockDevices() : UnlockGrants{};
  };
  auto secretStored = [secret] { return secret && secret->isStored(); };

  DeviceKeys::Services keys;
  keys.proven = [with](ViewerId viewer) {
    with(std::type_identity<HelloDesk>{}, [&](HelloDesk& desk) { desk.deviceKeyProven(viewer); });
  };
  keys.locked = [weak] {
    auto self = weak.lock();
    auto* lock = self ? self->component<LockState>() : nullptr;
    return lock && lock->locked();
  };
  keys.secretStored = secretStored;
  keys.announceLockState = [with] {
    with(std::type_identity<LockState>{}, [](LockState& lock) { lock.announceLockState(); });
  };
  adopt(std::make_shared<DeviceKeys>(core, std::move(keys)));

  // The screen's lock, its unlocking by the kept password, the keeping of that
  // password, and waking the display for capture.
  LockState::Services lockServices;
  lockServices.screenLock = mac.screenLock;
  lockServices.displays = mac.displays;
  lockServices.holdsUnlockKey = [weak](ViewerId viewer) {
    auto self = weak.lock();
    auto* keys = self ? self->component<DeviceKeys>() : nullptr;
    return keys && keys->holdsUnlockKey(viewer);
  };
  lockServices.secretStored = secretStored;
  lockServices.ownerPresenceChanged = [with] {
    with(std::type_identity<PresenceKeeper>{}, [](PresenceKeeper& p) { p.ownerPresenceChanged(std::nullopt); });
  };
  auto lockState = std::make_shared<LockState>(core, std::move(lockServices));
  adopt(lockState);

  ScreenUnlock::Services unlock;
  unlock.lockState = lockState;
  unlock.displays = mac.displays;
  const auto input = collaborators_.input;
  if (input) {
    // A device's queued input is posted only while it still drives the Mac.
    input->setOwnerCheck([weak](InputInjector::Owner owner) {
      auto self = weak.lock();
      return self && self->core_->drives(ViewerId(owner));
    });
    // The injector's two log lines reach the engine's log while the engine lives.
    input->setLogger([weak](const std::string& line) {
      if (auto self = weak.lock()) self->core_->log(line);
    });
  }
  if (input && mac.accessibility && mac.workspace)
    unlock.keys = std::make_shared<EventTapLockScreenKeys>(input, mac.accessibility, mac.workspace);
  unlock.unlockSecret = [secret] { return secret ? secret->read() : std::nullopt; };
  unlock.grants = grants;
  adopt(ScreenUnlock::make(core, std::move(unlock)));

  UnlockSecret::Services keeping;
  keeping.grants = grants;
  keeping.lockState = lockState;
  keeping.store = [secret](std::string_view password) -> std::optional<UnlockSecret::Failure> {
    if (!secret) return UnlockSecret::Failure{UnlockSecret::Failure::Kind::keychain, platform::SecretStore::ioError, {}};
    return secret->store(password);
  };
  keeping.runBlocking = collaborators_.runBlocking;
  if (collaborators_.unlockAttemptsFile)
    keeping.attempts = UnlockSecret::AttemptsFile::at(*collaborators_.unlockAttemptsFile);
  adopt(UnlockSecret::make(core, std::move(keeping)));

  DisplayWaker::Services waking;
  waking.displays = mac.displays;
  waking.lockState = lockState;
  // The desktop tab shows the display of the desktop's device shape while one is live.
  waking.virtualDisplay = [weak]() -> std::optional<platform::DisplayID> {
    auto self = weak.lock();
    auto* geometry = self ? self->component<WindowGeometry>() : nullptr;
    if (!geometry) return std::nullopt;
    auto shaper = geometry->desktopShaper();
    return shaper ? shaper->liveDisplayID() : std::nullopt;
  };
  // With the real screen, the desktop tab shows the owner's own monitor.
  waking.ownerMonitor = [displays = std::weak_ptr<platform::Displays>(mac.displays)](
                            platform::DisplayID main) -> std::optional<platform::DisplayID> {
    auto d = displays.lock();
    if (!d) return std::nullopt;
    const auto owner = DisplayInventory::ownerMonitor(main, WindowGeometry::onlineScreens(*d));
    return owner ? std::optional<platform::DisplayID>(owner->id) : std::nullopt;
  };
  adopt(DisplayWaker::make(core, std::move(waking)));

  // The owner at the Mac, the assistant's pause, the companion on this Mac,
  // the awake switches and the devices' own requests.
  AwakeSwitches::Hooks awake;
  awake.deviceCount = [weak] {
    auto self = weak.lock();
    return self ? static_cast<int64_t>(self->connectedDevices().size()) : int64_t{0};
  };
  adopt(AwakeSwitches::make(core, sleepGuard_, std::move(awake)));
  buildMic();

  PresenceKeeper::Hooks presence;
  // Where the assistant's input moves the real pointer, the owner's own input
  // must pause it; a pause lets go of any button she holds pressed.
  std::weak_ptr<WindowInputDelivering> windowInput = collaborators_.windowInput;
  const auto movesCursor = [windowInput] {
    auto input = windowInput.lock();
    return input && input->movesCursor();
  };
  presence.movesCursor = movesCursor;
  presence.releasePress = [windowInput] {
    if (auto input = windowInput.lock()) input->releasePress();
  };
  presence.secureInput = [ax = mac.accessibility] { return ax && OwnerInputMonitor::secureInput(*ax); };
  presence.localIsPresent = [weak] {
    auto self = weak.lock();
    auto* companion = self ? self->component<CompanionViewer>() : nullptr;
    return companion && companion->localIsPresent();
  };
  presence.reviewMic = [weak] {
    auto self = weak.lock();
    if (auto* mic = self ? self->component<EngineMic>() : nullptr) mic->reviewMic();
  };
  adopt(PresenceKeeper::make(core, std::move(presence)));

  CompanionViewer::Welcome companion;
  companion.hostName = facts.hostName;
  companion.hasAgent = collaborators_.hasAgentWorker;
  companion.family = facts.family;
  if (familyFromFirmware_) companion.familyNow = [root = collaborators_.firmwareRoot] { return MacFamily::current(root); };
  companion.version = facts.version;
  companion.screenLocked = [weak] {
    auto self = weak.lock();
    auto* lock = self ? self->component<LockState>() : nullptr;
    return lock && lock->locked();
  };
  companion.setupState = [weak](ViewerId viewer) {
    auto self = weak.lock();
    auto* setupState = self ? self->component<SetupState>() : nullptr;
    return setupState ? setupState->setupState(viewer).message() : sm::RodaziSetup{};
  };
  companion.ownerPresenceChanged = [with](std::optional<ViewerId> newcomer) {
    with(std::type_identity<PresenceKeeper>{}, [&](PresenceKeeper& p) { p.ownerPresenceChanged(newcomer); });
  };
  companion.localMirroring = [weak] {
    auto self = weak.lock();
    auto* video = self ? self->component<VideoDelivery>() : nullptr;
    return video && video->localMirroring.get();
  };
  companion.heldWindowIds = heldWindowsOf(weak);
  companion.agentWindows = agentWindowsOf(weak);
  adopt(CompanionViewer::make(core, std::move(companion)));

  DeviceRequests::Hooks requests;
  requests.updateDockOrder = [with](const std::vector<std::string>& order, ViewerId from) {
    with(std::type_identity<AppsFeed>{}, [&](AppsFeed& apps) { apps.updateDockOrder(order, from); });
  };
  adopt(DeviceRequests::make(core, std::move(requests)));
  if (!collaborators_.folderReader) {
    FolderReader::Options folders;
    folders.icons = FolderPictures::systemIcon(collaborators_.platform.workspace);
    collaborators_.folderReader = FolderReader::make(core.context, std::move(folders));
  }
  adopt(FolderService::make(core, collaborators_.folderReader));
  OwnerReturn::Hooks ownerReturn;
  if (input) {
    std::weak_ptr<InputInjector> in = input;
    ownerReturn.pointerLent = [in] {
      auto i = in.lock();
      return i && i->isCursorLent();
    };
    ownerReturn.injectorLive = [in] {
      auto i = in.lock();
      return i && i->live();
    };
    ownerReturn.endLending = [in] {
      if (auto i = in.lock()) i->endLending();
    };
  }
  ownerReturn.virtualDisplay = [weak]() -> std::optional<OwnerReturn::VirtualDisplay> {
    auto self = weak.lock();
    auto* geometry = self ? self->component<WindowGeometry>() : nullptr;
    if (!geometry) return std::nullopt;
    auto id = geometry->virtualDisplayID();
    auto bounds = geometry->virtualBounds();
    if (!id || !bounds) return std::nullopt;
    return OwnerReturn::VirtualDisplay{*id, *bounds};
  };
  ownerReturn.takeDesktopShapeRequest = [weak]() -> std::optional<ViewerId> {
    auto self = weak.lock();
    auto* geometry = self ? self->component<WindowGeometry>() : nullptr;
    if (!geometry) return std::nullopt;
    const auto request = geometry->desktopShapeRequest.exchange(std::nullopt);
    return request ? std::optional<ViewerId>(request->viewer) : std::nullopt;
  };
  ownerReturn.reconcileDesktopShape = [weak]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    auto* geometry = self ? self->component<WindowGeometry>() : nullptr;
    if (geometry) co_await geometry->reconcileDesktopShape(std::nullopt);
  };
  ownerReturn.noteReturned = [weak](const std::vector<int64_t>& tabIds, HostClock::time_point at) {
    auto self = weak.lock();
    auto* geometry = self ? self->component<WindowGeometry>() : nullptr;
    auto* tabs = self ? self->component<WindowTabs>() : nullptr;
    if (!geometry || !tabs) return;
    std::vector<std::shared_ptr<Tab>> returning;
    for (int64_t id : tabIds)
      if (auto tab = tabs->tab(id)) returning.push_back(std::move(tab));
    geometry->noteReturned(returning, at);
  };
  ownerReturn.restoreOrphanWindows = [with](const std::string& reason) {
    with(std::type_identity<WindowGeometry>{}, [&](WindowGeometry& g) { g.restoreOrphanWindows(reason); });
  };
  ownerReturn.removeRestoring = [weak](int64_t id) -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    auto* tabs = self ? self->component<WindowTabs>() : nullptr;
    if (!tabs) co_return;
    auto keep = tabs->shared_from_this();
    if (auto tab = keep->tab(id)) co_await keep->remove(std::move(tab), true);
  };
  // The assistant's windows stay where they are.
  const auto agentIds = [agentOf = componentOf<AgentIntegration>(weak)](auto read) {
    return [agentOf, read] {
      auto* agent = agentOf();
      const auto ids = agent ? (agent->*read)() : std::set<int64_t>{};
      return std::vector<int64_t>(ids.begin(), ids.end());
    };
  };
  ownerReturn.agentTabIds = agentIds(&AgentIntegration::agentTabIds);
  ownerReturn.agentHeldTabIds = agentIds(&AgentIntegration::agentHeldTabIds);
  ownerReturn.movesCursor = movesCursor;
  ownerReturn.tabIds = [weak] {
    auto self = weak.lock();
    auto* tabs = self ? self->component<WindowTabs>() : nullptr;
    std::vector<int64_t> ids;
    if (tabs)
      for (const auto& tab : tabs->tabs()) ids.push_back(tab->id);
    return ids;
  };
  ownerReturn.dropParked = [weak](const std::vector<int64_t>& tabIds) {
    auto self = weak.lock();
    auto* tabs = self ? self->component<WindowTabs>() : nullptr;
    if (tabs) tabs->parked.with([&](ParkedTabs& p) { p = p.dropping(tabIds); });
  };
  ownerReturn.applyCapturePause = awaitComponent<VideoDelivery, &VideoDelivery::applyCapturePause>(weak);
  ownerReturn.broadcastSnapshot = [weak] {
    auto self = weak.lock();
    if (auto* tabs = self ? self->component<WindowTabs>() : nullptr) tabs->broadcastSnapshot();
  };
  adopt(OwnerReturn::make(core, mac.displays, mac.eventTap, std::move(ownerReturn)));

  if (mac.eventTap) {
    OwnerInputMonitor::Entries owner;
    owner.ownerTouchedMac = [with] {
      with(std::type_identity<CompanionViewer>{}, [](CompanionViewer& c) { c.ownerTouchedMac(); });
    };
    owner.ownerInput = [with] {
      with(std::type_identity<PresenceKeeper>{}, [](PresenceKeeper& p) { p.ownerInput(); });
    };
    owner.ownerMovedMouse = [with](platform::Point to) {
      with(std::type_identity<OwnerReturn>{}, [&](OwnerReturn& r) { r.ownerMovedMouse(to); });
    };
    owner.ownerAtTheMac = [with](HostClock::time_point at) {
      with(std::type_identity<OwnerReturn>{}, [&](OwnerReturn& r) { r.ownerAtTheMac(at); });
    };
    owner.hostCovers = [weak](double x, double y) {
      auto self = weak.lock();
      return self && self->core_->callbacks.hostCovers && self->core_->callbacks.hostCovers(x, y);
    };
    // The owner's setting is on unless the application says it is off.
    owner.bringsWindowsBack = [weak] {
      auto self = weak.lock();
      if (!self) return false;
      const auto& setting = self->core_->callbacks.ownerBringsBack;
      return !setting || setting();
    };
    adopt(OwnerInputMonitor::watch(mac.eventTap, std::move(owner)));
  }

  PairingDesk::Services pairing;
  pairing.tls = collaborators_.tlsLinks;
  if (auto server = viewerServer()) {
    std::weak_ptr<WebSocketServer> ws = server;
    pairing.announce = [ws](std::optional<MacAnnouncement> a) {
      if (auto s = ws.lock()) s->announce(std::move(a));
    };
    pairing.advertisePairing = [ws](std::optional<std::string> pairId) {
      if (auto s = ws.lock()) s->advertisePairing(std::move(pairId));
    };
  }
  adopt(std::make_shared<PairingDesk>(core, std::move(pairing)));

  // The native-app switches and the terminal.
  NativeAppSwitches::TerminalParts terminalParts;
  terminalParts.tmux = collaborators_.terminalTmux;
  terminalParts.window = collaborators_.terminalWindow;
  terminalParts.bundle = collaborators_.appBundle ? collaborators_.appBundle : platform::mainBundleFolder();
  terminalParts.workspace = collaborators_.platform.workspace;
  adopt(NativeAppSwitches::make(core, std::move(terminalParts)));
  // The account's Find switch closes the folder browser to devices.
  if (auto* folders = component<FolderService>()) {
    folders->setAllowsFind([weak] {
      auto self = weak.lock();
      auto* switches = self ? self->component<NativeAppSwitches>() : nullptr;
      return !switches || switches->allows(GatedApp::find);
    });
  }
  engine_files::build(*this, collaborators_.fileOperations, collaborators_.shelf, collaborators_.runBlocking);
  engine_desk::build(*this);
  if (wallpaperRenderer_)
    wallpaperRenderer_->onLog = [weak](const std::string& line) {
      if (auto self = weak.lock()) self->core_->log(line);
    };
  engine_apps::build(*this);

  HelloDesk::Welcome welcome;
  welcome.hostName = facts.hostName;
  // Devices and the companion learn whether the assistant can work on this Mac.
  welcome.hasAgent = collaborators_.hasAgentWorker;
  welcome.family = facts.family;
  if (familyFromFirmware_) welcome.familyNow = [root = collaborators_.firmwareRoot] { return MacFamily::current(root); };
  welcome.version = facts.version;
  welcome.terminalOn = [weak] {
    auto self = weak.lock();
    auto* switches = self ? self->component<NativeAppSwitches>() : nullptr;
    return switches && switches->terminalOn();
  };
  welcome.terminalAvailable = [weak] {
    auto self = weak.lock();
    auto* switches = self ? self->component<NativeAppSwitches>() : nullptr;
    return switches && switches->isTerminalAvailable();
  };
  welcome.viewerExtras = [weak](ViewerId viewer) {
    auto self = weak.lock();
    if (auto* switches = self ? self->component<NativeAppSwitches>() : nullptr) switches->sendNativeApps(viewer);
    if (auto* apps = self ? self->component<AppsFeed>() : nullptr) apps->sendStoredDockOrder(viewer);
  };
  welcome.hasAccount = [weak] {
    auto self = weak.lock();
    auto* setupState = self ? self->component<SetupState>() : nullptr;
    return setupState && setupState->hasAccount();
  };
  welcome.setupState = [weak](ViewerId viewer) {
    auto self = weak.lock();
    auto* setupState = self ? self->component<SetupState>() : nullptr;
    return setupState ? setupState->setupState(viewer).message() : sm::RodaziSetup{};
  };
  welcome.tunnelEntry = [weak](const std::optional<std::string>& client, const std::optional<std::string>& device) {
    auto self = weak.lock();
    if (auto* keys = self ? self->component<DeviceKeys>() : nullptr) keys->noteTunnelEntry(client, device);
  };
  welcome.stayAwakeOption = [weak] {
    auto self = weak.lock();
    return self && self->sleepGuard_.option();
  };
  welcome.lidAwakeSupported = [weak] {
    auto self = weak.lock();
    auto* awake = self ? self->component<AwakeSwitches>() : nullptr;
    return awake && awake->lidAwakeSupported();
  };
  welcome.helloLocal = [with](ViewerId viewer, const std::optional<std::string>& device,
                              const std::optional<std::string>& deviceId) {
    with(std::type_identity<CompanionViewer>{}, [&](CompanionViewer& c) { c.helloLocal(viewer, device, deviceId); });
  };
  welcome.personMainExtras = [with](ViewerId viewer) {
    with(std::type_identity<AwakeSwitches>{}, [&](AwakeSwitches& awake) {
      awake.refreshDeviceCount();
      awake.welcomeExtras(viewer);
    });
    with(std::type_identity<EngineMic>{}, [&](EngineMic& mic) { mic.welcomeExtras(viewer); });
  };
  welcome.micFeedPresent = [weak] {
    auto self = weak.lock();
    auto* mic = self ? self->component<EngineMic>() : nullptr;
    return mic && mic->feedPresent();
  };
  welcome.micDriverBundled = [weak] {
    auto self = weak.lock();
    auto* mic = self ? self->component<EngineMic>() : nullptr;
    return mic && mic->driverBundled();
  };
  welcome.ownerPresenceChanged = [with](ViewerId viewer) {
    with(std::type_identity<PresenceKeeper>{}, [&](PresenceKeeper& p) { p.ownerPresenceChanged(viewer); });
  };
  welcome.sendWallpaper = [weak](ViewerId viewer, std::optional<Viewer::Size> screen, HeavyHave::WallpaperPlan plan) {
    auto self = weak.lock();
    if (auto* wallpaper = self ? self->component<WelcomeWallpaper>() : nullptr)
      wallpaper->sendHelloWallpaper(viewer, screen, std::move(plan));
  };
  welcome.firstPicture = [weak](ViewerId viewer) {
    auto self = weak.lock();
    if (auto* video = self ? self->component<VideoDelivery>() : nullptr) video->queueHelloJob(viewer);
  };
  welcome.reclaimParkedTabs = [weak](const std::string& deviceId, ViewerId viewer) {
    auto self = weak.lock();
    if (auto* tabs = self ? self->component<WindowTabs>() : nullptr) tabs->reclaimParkedTabs(deviceId, viewer);
  };
  welcome.sessionOpened = engine_session_paths::opened(weak);
  adopt(std::make_shared<HelloDesk>(core, std::move(welcome)));

  // Still pictures of windows a viewer asks for.
  if (!collaborators_.windowShooter)
    collaborators_.windowShooter = std::make_shared<ScreenWindowShooter>(collaborators_.platform.screenCapture);
  auto& shots = adopt(WindowShotService::make(core.context, core.channel, collaborators_.windowShooter));
  shots.setLogSink([weak](const std::string& line) {
    if (auto self = weak.lock()) self->core_->log(line);
  });
  core.route(Kind::windowShots, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    auto* service = self ? self->component<WindowShotService>() : nullptr;
    const auto* m = message.as<client::WindowShots>();
    if (!service || !m) return;
    if (self->core_->viewerIsAgent(viewer)) {
      self->core_->log("visão: pedido de fotos da Rodazi recusado");
      return;
    }
    service->request(m->request, viewer);
  });
  core.route(Kind::windowShotAck, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    auto* service = self ? self->component<WindowShotService>() : nullptr;
    if (const auto* m = message.as<client::WindowShotAck>(); service && m)
      service->acknowledge(viewer, m->windowId, m->seq);
  });
  core.hooks.onDeparture(DepartureStep::windowShots, [weak](ViewerId viewer) {
    auto self = weak.lock();
    if (auto* service = self ? self->component<WindowShotService>() : nullptr) service->drop(viewer);
  });
}

void Engine::buildMic() {
  std::weak_ptr<Engine> weak = weak_from_this();
  auto& c = collaborators_;
  if (!c.micDriver) {
    MicDriverLiveSystem::Parts parts;
    if (auto bundle = c.appBundle ? c.appBundle : platform::mainBundleFolder()) parts.appBundle = *bundle;
    parts.systemRoot = c.systemRoot ? *c.systemRoot : c.platform.systemRoot;
    parts.audio = c.platform.audioDevices;
    parts.processes = c.platform.processes;
    parts.codeSigning = c.platform.codeSigning;
    c.micDriver = std::make_shared<MicDriverLiveSystem>(std::move(parts));
  }
  EngineMic::Services mic;
  mic.mic = c.mic;
  mic.driver = MicDriverService::make(core_->context, c.micDriver);
  mic.tabsOwned = [weak](ViewerId viewer) {
    auto self = weak.lock();
    auto* tabs = self ? self->component<WindowTabs>() : nullptr;
    return tabs ? tabs->ownership.read([&](const TabOwnership<ViewerId>& o) { return o.tabs(viewer); })
                : std::set<int64_t>{};
  };
  mic.background = [weak] {
    auto self = weak.lock();
    auto* presence = self ? self->component<PresenceKeeper>() : nullptr;
    return presence ? presence->ownerInApp().background : std::set<ViewerId>{};
  };
  mic.audience = [weak] {
    auto self = weak.lock();
    auto* awake = self ? self->component<AwakeSwitches>() : nullptr;
    return awake ? awake->hostUpdateAudience() : std::vector<ViewerId>{};
  };
  mic.feedPresent = [audio = c.platform.audioDevices] {
    return MicDevices::device(audio.get(), MicDevices::feedUID).has_value();
  };
  adopt(EngineMic::make(*core_, std::move(mic)));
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
  const bool tls = options.identity.has_value();
  options.listen = setup.listen;
  auto advertiser = setup.advertiser ? setup.advertiser : std::make_shared<OfflineAdvertiser>();
  auto server = WebSocketServer::make(ctx, std::move(options), std::move(advertiser), error);
  if (!server) return nullptr;

  rest.server = server;
  rest.tlsLinks = tls;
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

void Engine::start() {
  std::weak_ptr<Engine> weak = weak_from_this();
  auto& core = *core_;
  auto& hooks = core.hooks;

  if (auto input = collaborators_.windowInput) {
    input->setHoldGate([weak] {
      auto self = weak.lock();
      return self && self->core_->presence.get() == OwnerPhase::ownerHasMac;
    });
    input->setParkHandler([weak](bool parked) {
      auto self = weak.lock();
      if (self && self->core_->callbacks.onAgentPointerParked) self->core_->callbacks.onAgentPointerParked(parked);
    });
    input->setCursorChecks(
        [weak](double x, double y) {
          auto self = weak.lock();
          return self && self->core_->hooks.agentPointCovered && self->core_->hooks.agentPointCovered(x, y);
        },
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
  const auto port = std::to_string(core.config.port);
  if (core.config.host == PairingAddresses::anyInterface)
    core.log("ouvindo em todas as interfaces, porta " + port);
  else
    core.log("ouvindo em " + core.config.host + ":" + port);
}

void Engine::recoverStrandedWindows() {
  if (adaptedWindowsProblem_)
    core_->log("registro das janelas adaptadas ilegível (" + *std::exchange(adaptedWindowsProblem_, std::nullopt) +
               ") · começando vazio");
  const auto book = adaptedWindows_.get();
  if (book.isEmpty()) return;
  for (const auto& window : book.all()) {
    const bool found = collaborators_.strandedPlacer && collaborators_.strandedPlacer(window);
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
  if (collaborators_.mic) collaborators_.mic->shutdown();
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
  // Only a paired, admitted device is answered; anyone else learns nothing.
  if (!core.channel->isAuthed(viewer) || core.channel->isLocal(viewer) || core.channel->isAccountless(viewer)) return;
  const auto unread = UnreadRequest::of(bytes);
  if (!unread) return;
  switch (unread->kind) {
    case UnreadRequest::Kind::openItem: {
      core.log("abrir recusado: " + unread->reason);
      sm::OpenFailed answer;
      answer.requestId = unread->id;
      answer.reason = unread->reason;
      core.channel->send(viewer, answer);
      return;
    }
    case UnreadRequest::Kind::filePut:
      core.log("arquivos · parte ilegível de " + core.deviceName(viewer) + " recusada: " + unread->reason);
      core.channel->send(viewer, sm::FilePutResult{unread->id, 0, std::nullopt, unread->reason});
      return;
    case UnreadRequest::Kind::terminalOpen:
      core.log("terminal · abertura recusada: " + unread->reason);
      core.channel->send(viewer, sm::Terminal{TerminalEvent{TerminalEvent::OpenFailed{unread->id, unread->reason}}.fields()});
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

  if (message.requiresDriver() && kind != Kind::viewport) {
    if (!core.drives(viewer)) return;
    if (!fromAgent) {
      core.lastPersonInput.set(HostClock::now());
      if (collaborators_.mic && hooks.micHasUse && hooks.micHasUse(viewer)) collaborators_.mic->acted(viewer);
    }
  }

  if (settlesPrecision(kind) && hooks.settlePrecision) hooks.settlePrecision(viewer, precisionSettleReason);

  if (kind == Kind::localPanels || kind == Kind::localFocus) return;
  // A person's input is queued as theirs: bounded, and discarded unposted once
  // they no longer drive the Mac, so it never holds up the next driver.
  const bool owned = message.requiresDriver() && !fromAgent && !core.channel->isLocal(viewer);
  const InputInjector::OwnerScope inputOwner(owned ? InputInjector::Owner(viewer) : 0);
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

std::optional<std::string> Engine::conductorName() const {
  auto seat = core_->activeViewer.get();
  if (!seat) return std::nullopt;
  return core_->channel->deviceName(*seat);
}

void Engine::disconnect() { core_->channel->disconnectAll(); }

void Engine::disconnectDevice(const std::string& deviceId) {
  std::vector<ViewerId> ids;
  core_->viewerState.with([&](std::map<ViewerId, Viewer>& roster) {
    for (const auto& [id, v] : roster)
      if (v.deviceId == deviceId) ids.push_back(id);
  });
  for (ViewerId id : ids) core_->channel->disconnect(id);
  if (!ids.empty())
    core_->log("aparelho removido · " + std::to_string(ids.size()) + " conexão(ões) encerrada(s)");
}

}  // namespace corvane
