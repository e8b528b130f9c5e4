// The hub's wiring of tab opening: focus and activation, the video path, the
// parking geometry and the Mac's windows and apps, each reached when called.
#include "CorvaneEngine/Prompts/SystemPrompts.h"
#include <boost/asio/io_context.hpp>

#include "CorvaneCore/ContextThreads.h"
#include "CorvaneCore/Services/OwnApps.h"
#include "CorvaneEngine/Access/SystemPromptWatch.h"
#include "CorvaneEngine/Access/WindowEventRelay.h"
#include "CorvaneEngine/Access/WindowVerdicts.h"
#include "CorvaneEngine/Bridge/NativeContextMenus.h"
#include "CorvaneEngine/Desk/AppQuitting.h"
#include "CorvaneEngine/Desk/DeskReader.h"
#include "CorvaneEngine/Desk/NativeAppSwitches.h"
#include "CorvaneEngine/Bridge/InputInjector.h"
#include "CorvaneEngine/Desk/TrashReader.h"
#include "CorvaneEngine/Files/FinderTrash.h"
#include "CorvaneEngine/Folders/FolderService.h"
#include "CorvaneEngine/Desk/ControlCenterFeed.h"
#include "CorvaneEngine/Desk/SystemControlCenter.h"
#include "CorvaneEngine/Engine/ComponentHook.h"
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/EngineSeams.h"
#include "CorvaneEngine/Windows/WindowInput.h"
#include "CorvaneEngine/Geometry/WindowGeometry.h"
#include "CorvaneEngine/Geometry/WindowZoom.h"
#include "CorvaneEngine/Input/TabFocus.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Sessions/DisplayWaker.h"
#include "CorvaneEngine/Sessions/DriverSeat.h"
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "CorvaneEngine/Tabs/TrashAndControl.h"
#include "CorvaneEngine/Tabs/WindowQueries.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Video/CompressionBackend.h"
#include "CorvaneEngine/Video/VideoDelivery.h"
#include "CorvaneEngine/Video/VideoEncoder.h"
#include "CorvaneEngine/Windows/WindowAdapter.h"
#include "CorvaneEngine/Windows/WindowShotService.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"

namespace corvane {

namespace engine_tab_opening {

// The running app that owns a window, as tab opening keeps it.
std::optional<TabOpening::WindowOwner> ownerOf(const platform::Platform& mac, int64_t windowId) {
  if (!mac.windowServer || !mac.workspace) return std::nullopt;
  const auto app = WindowQueries::appForWindow(*mac.windowServer, *mac.workspace, windowId);
  if (!app) return std::nullopt;
  return TabOpening::WindowOwner{app->processIdentifier, app->bundleIdentifier, app->localizedName, app->bundlePath};
}

}  // namespace engine_tab_opening

namespace engine_input {
// What tab activation and bringing windows forward reach (EngineInput.cpp).
void fillFocusServices(Engine& engine, TabFocus::Services& services);
}  // namespace engine_input

namespace engine_input_keys {
void fillLabOpening(Engine& engine, TabOpening& o);  // EngineInputKeys.cpp
}  // namespace engine_input_keys

namespace engine_agent_windows {
std::function<void(int64_t windowId, ViewerId viewer)> bringOpenedAgentWindowForward(std::weak_ptr<Engine> weak);
}  // namespace engine_agent_windows

void Engine::wireTabOpening() {
  auto& core = *core_;
  std::weak_ptr<Engine> weak = weak_from_this();
  auto geometryOf = componentOf<WindowGeometry>(weak);
  auto videoOf = componentOf<VideoDelivery>(weak);

  TabFocus::Services focusServices;
  focusServices.windowTabs = componentOf<WindowTabs>(weak);
  focusServices.applyQuality = [videoOf](Tab& tab) {
    if (auto* video = videoOf()) video->applyQuality(tab);
  };
  engine_input::fillFocusServices(*this, focusServices);
  auto focus = std::make_shared<TabFocus>(core, std::move(focusServices));
  adopt(focus);
  std::weak_ptr<TabFocus> weakFocus = focus;

  auto* tabs = component<WindowTabs>();
  if (!tabs) return;
  const auto mac = collaborators_->platform;
  TabOpening o;
  o.makeCapturer = collaborators_->tabs.makeCapturer;
  o.makeVideo = [&ctx = core.context, bitrate = core.config.bitrate, fps = core.config.fps] {
    return VideoEncoder::create(ctx, makeSoftwareCompressionBackend(), bitrate, fps, 3);
  };
  o.attachFrames = [videoOf](const std::shared_ptr<Tab>& tab) {
    if (auto* video = videoOf()) video->attachFrames(tab);
  };
  o.limits = [videoOf](const std::vector<ViewerId>& among) {
    auto* video = videoOf();
    return video ? video->limits(among) : StreamLimits{};
  };
  o.effectiveFps = [videoOf, fps = core.config.fps](const std::vector<ViewerId>& among) {
    auto* video = videoOf();
    return video ? video->effectiveFps(among) : fps;
  };
  o.fpsCap = [videoOf](const std::vector<ViewerId>& among) -> std::optional<int64_t> {
    auto* video = videoOf();
    return video ? video->fpsCap(among) : std::nullopt;
  };
  o.applyQuality = [videoOf](Tab& tab) {
    if (auto* video = videoOf()) video->applyQuality(tab);
  };
  o.setFocus = [weakFocus](ViewerId viewer, int64_t tabId) {
    if (auto f = weakFocus.lock()) f->setFocus(viewer, tabId);
  };
  o.activate = [weakFocus](int64_t tabId, bool fitting, bool forward) -> boost::asio::awaitable<void> {
    if (auto f = weakFocus.lock()) co_await f->activate(tabId, fitting, forward);
  };
  o.spectate = [videoOf, &ctx = core.context](int64_t tabId, ViewerId viewer) {
    auto* video = videoOf();
    if (!video || !video->services().tab) return;
    auto task = video->spectate(video->services().tab(tabId), viewer);
    boost::asio::co_spawn(ctx, std::move(task), boost::asio::detached);
  };
  o.activeName = [weakFocus] {
    auto f = weakFocus.lock();
    return f ? f->activeName() : std::string(TabFocus::otherDevice);
  };

  o.captureWidth = [geometryOf](double width, std::optional<int64_t> viewerPixels) -> int64_t {
    if (auto* g = geometryOf()) return g->captureWidth(width, viewerPixels);
    return static_cast<int64_t>(width * 2) & ~int64_t{1};
  };
  o.windowPlace = [geometryOf](std::optional<ViewerId> viewer) {
    auto* g = geometryOf();
    return g ? g->windowPlace(viewer) : WindowPlace{WindowPlace::virtualDisplay};
  };
  o.parkingSpot = [geometryOf](WindowPlace place) -> boost::asio::awaitable<std::optional<ParkingSpot>> {
    auto* g = geometryOf();
    if (!g) co_return std::nullopt;
    auto keep = g->shared_from_this();
    co_return co_await keep->parkingSpot(place);
  };
  o.adaptedSlots = [geometryOf](WindowPlace place) {
    auto* g = geometryOf();
    return g ? g->adaptedSlots(place) : std::vector<int64_t>{};
  };
  o.scaleBase = [weak, geometryOf](std::optional<ViewerId> viewer) -> std::optional<int64_t> {
    auto self = weak.lock();
    auto* g = geometryOf();
    if (!self || !g || !viewer) return std::nullopt;
    const auto record = self->core_->viewer(*viewer);
    if (!record || record->protocolVersion <= 3) return std::nullopt;
    return g->nativeBase.get();
  };
  auto driverArea = [weak]() -> double {
    auto self = weak.lock();
    if (!self) return 0;
    const auto seat = self->core_->activeViewer.get();
    const auto record = seat ? self->core_->viewer(*seat) : std::nullopt;
    return record && record->areaWidth ? static_cast<double>(*record->areaWidth) : 0;
  };
  o.currentAreaWidth = [geometryOf, driverArea]() -> double {
    auto* g = geometryOf();
    return g ? g->currentAreaWidth() : driverArea();
  };
  o.driverAreaWidth = driverArea;
  o.noteWidthLimits = [geometryOf](std::shared_ptr<WindowAdapter> adapter, WindowInfo info, double asked,
                                   double landed, int64_t base) -> boost::asio::awaitable<void> {
    auto* g = geometryOf();
    if (!g) co_return;
    auto keep = g->shared_from_this();
    co_await keep->noteWidthLimits(std::move(adapter), std::move(info), asked, landed, base);
  };
  o.presizeSiblings = [geometryOf](int64_t pid, platform::Size size, int64_t besides, platform::Rect at,
                                   ParkingSpot parking) -> boost::asio::awaitable<void> {
    if (auto* g = geometryOf()) g->presizeSiblings(pid, size, besides, at, parking);
    co_return;
  };
  o.keepsWhole = [geometryOf](const std::shared_ptr<Tab>& tab, platform::Size window, std::optional<double> aspect,
                              std::string cause) {
    if (auto* g = geometryOf(); g && tab) g->keepsWhole(*tab, window, aspect, cause);
  };
  o.parkingDisplayID = [geometryOf](const Tab& tab) -> std::optional<platform::DisplayID> {
    auto* g = geometryOf();
    return g ? g->parkingDisplayID(tab) : std::nullopt;
  };
  o.rememberAdapted = [geometryOf](const WindowAdapter& adapter, int64_t windowId, int64_t pid) {
    if (auto* g = geometryOf()) g->rememberAdapted(adapter, windowId, pid);
  };
  o.forgetAdapted = [geometryOf](int64_t windowId) {
    if (auto* g = geometryOf()) g->forgetAdapted(windowId);
  };
  o.destroyVirtualDisplayIfUnused = [geometryOf](bool now) {
    if (auto* g = geometryOf()) g->destroyVirtualDisplayIfUnused(now);
  };
  o.adoptLedgerZoom = [weak](const std::shared_ptr<Tab>& tab) {
    auto self = weak.lock();
    if (auto* zoom = self ? self->component<WindowZoom>() : nullptr) zoom->adoptLedgerZoom(tab);
  };
  o.siblingHomeWindowIds = [geometryOf](int64_t pid) {
    auto* g = geometryOf();
    return g ? g->siblingHomes.read([&](const SiblingHomes& h) { return h.windowIds(pid); }) : std::vector<int64_t>{};
  };
  o.floatingPanelIds = [weak](int64_t pid) {
    auto self = weak.lock();
    auto* watch = self ? self->component<SystemPromptWatch>() : nullptr;
    return watch ? watch->floatingPanelIds(pid) : std::vector<int64_t>{};
  };
  o.contextMenuWindowIds = [weak](int64_t pid) {
    auto self = weak.lock();
    auto* menus = self ? self->component<NativeContextMenus>() : nullptr;
    return menus ? menus->excludedWindowIds(pid) : std::vector<int64_t>{};
  };

  o.makeAdapter = [mac] { return std::make_shared<WindowAdapter>(mac.accessibility, mac.workspace); };
  o.appForWindow = [mac](int64_t windowId) { return engine_tab_opening::ownerOf(mac, windowId); };
  // The floating refusal judges only what is already known of the window: an
  // opening never waits for a kind reading.
  o.verdict = [weak](int64_t windowId) -> std::optional<TabOpening::Verdict> {
    auto self = weak.lock();
    auto* relay = self ? self->component<WindowEventRelay>() : nullptr;
    if (!relay || !relay->verdicts()) return std::nullopt;
    const auto known = relay->verdicts()->known(windowId);
    if (!known) return std::nullopt;
    return TabOpening::Verdict{known->pid, known->layer, known->frame, known->kind};
  };
  // The tab's window is watched, so that its tab closes when it goes.
  o.watchDestruction = [weak](int64_t windowId, int64_t pid) {
    auto self = weak.lock();
    auto* relay = self ? self->component<WindowEventRelay>() : nullptr;
    if (relay && relay->events()) relay->events()->watchDestruction(windowId, pid);
  };
  // Its app is watched too: the windows, sheets and menus it opens next reach the tab.
  o.watchWindows = [weak](int64_t pid) {
    auto self = weak.lock();
    auto* relay = self ? self->component<WindowEventRelay>() : nullptr;
    if (relay && relay->events()) relay->events()->watchWindows(pid, nullptr);
  };
  o.restoreMinimizedWindow = [mac](int64_t windowId) {
    return mac.windowServer && mac.accessibility &&
           WindowQueries::restoreMinimizedWindow(*mac.windowServer, *mac.accessibility, windowId);
  };
  o.reopens = [mac](const TabOpening::WindowOwner& owner) {
    const auto app = mac.workspace ? mac.workspace->runningApplication(platform::Pid(owner.pid)) : std::nullopt;
    return app && WindowQueries::reopens(*mac.workspace, *app);
  };
  o.reopenApp = [mac](TabOpening::WindowOwner owner) -> boost::asio::awaitable<void> {
    const auto app = mac.workspace ? mac.workspace->runningApplication(platform::Pid(owner.pid)) : std::nullopt;
    if (app) co_await WindowQueries::reopenApp(*mac.workspace, *app);
  };
  // A new tab of an app changes what its other tabs' composites leave out.
  o.refreshSiblingComposites = awaitComponent<VideoDelivery, &VideoDelivery::refreshSiblingComposites, int64_t>(weak);
  // A missing window is brought back only while synthetic input is on.
  o.inputLive = [in = std::weak_ptr<InputInjector>(collaborators_->input)] {
    auto injector = in.lock();
    return !injector || injector->live();
  };
  // The whole desktop opens for a person only while the account's switch allows it.
  o.allowsDesktop = [weak] {
    auto self = weak.lock();
    auto* switches = self ? self->component<NativeAppSwitches>() : nullptr;
    return !switches || switches->allows(GatedApp::desktop);
  };
  o.windowInputAvailable = [weak] {
    auto self = weak.lock();
    return self && self->collaborators_->windowInput && self->collaborators_->windowInput->isAvailable();
  };
  o.hostPid = [mac]() -> std::optional<int64_t> {
    if (!mac.eventTap) return std::nullopt;
    return int64_t(mac.eventTap->hostPid());
  };
  o.decision = [weak](ViewerId viewer, bool takeover) {
    auto self = weak.lock();
    auto* seat = self ? self->component<DriverSeat>() : nullptr;
    return seat ? seat->decision(viewer, takeover) : ViewerPolicy::Decision::proceed;
  };
  o.takeOver = [weak](ViewerId viewer) -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (auto* seat = self ? self->component<DriverSeat>() : nullptr) co_await seat->takeOverAsked(viewer);
  };
  // Opening or activating a tab is the pick that ends the viewer's window stills.
  o.stopWindowShots = [weak](ViewerId viewer) {
    auto self = weak.lock();
    if (auto* shots = self ? self->component<WindowShotService>() : nullptr) shots->stop(viewer);
  };
  std::weak_ptr<WindowTabs> weakTabs = tabs->shared_from_this();
  o.waitForWindow = [weakTabs](int64_t windowId, platform::Size size) -> boost::asio::awaitable<void> {
    if (auto t = weakTabs.lock()) co_await t->waitForWindow(windowId, size);
  };
  o.ensureDisplayTab = [weakTabs](ViewerId) -> boost::asio::awaitable<void> {
    if (auto t = weakTabs.lock()) t->ensureDisplayTab();
    co_return;
  };
  // The assistant's tabs: a device watches hers or takes it, and she takes another's.
  auto agentOf = componentOf<AgentIntegration>(weak);
  o.agentTabShowing = [agentOf](int64_t windowId) -> std::optional<int64_t> {
    auto* agent = agentOf();
    auto tab = agent ? agent->agentTab(windowId) : nullptr;
    return tab ? std::optional<int64_t>(tab->id) : std::nullopt;
  };
  o.tabOfAnother = [agentOf](int64_t windowId, ViewerId than) -> std::optional<int64_t> {
    auto* agent = agentOf();
    auto tab = agent ? agent->tabOfAnother(windowId, than) : nullptr;
    return tab ? std::optional<int64_t>(tab->id) : std::nullopt;
  };
  o.agentHolding = [agentOf] {
    auto* agent = agentOf();
    return agent && agent->agentIsHolding();
  };
  o.releaseAgent = [agentOf](int64_t tabId, ViewerId takenBy) {
    if (auto* agent = agentOf()) agent->releaseAgent(tabId, takenBy);
  };
  // Her windows go to her working frame and are captured where they stand.
  o.placeAgentWindow = [agentOf](WindowInfo info) -> boost::asio::awaitable<std::optional<platform::Rect>> {
    auto* agent = agentOf();
    if (!agent) co_return std::nullopt;
    auto keep = agent->shared_from_this();
    co_return co_await keep->placeAgentWindow(std::move(info));
  };
  o.startInPlaceComposite = [agentOf](std::shared_ptr<Tab> tab, WindowInfo info, std::vector<int64_t> excluding,
                                      int width, int fps) -> boost::asio::awaitable<CaptureResult<PixelSize>> {
    auto* agent = agentOf();
    if (!agent) co_return CaptureResult<PixelSize>(CaptureError::noStream);
    auto keep = agent->shared_from_this();
    co_return co_await keep->startInPlaceComposite(std::move(tab), std::move(info), std::move(excluding), width, fps);
  };
  engine_input_keys::fillLabOpening(*this, o);
  tabs->setOpening(std::move(o));

  // Opening items, launching apps, quitting, closing on the Mac and the desktop tab.
  TabLaunching l;
  l.workspace = mac.workspace;
  l.windowServer = mac.windowServer;
  l.accessibility = mac.accessibility;
  l.displays = mac.displays;
  l.buttonsReader = collaborators_->tabs.buttonsReader;
  l.desktopDisplayID = [weak]() -> std::optional<platform::DisplayID> {
    auto self = weak.lock();
    auto* waker = self ? self->component<DisplayWaker>() : nullptr;
    return waker ? waker->desktopDisplayID() : std::nullopt;
  };
  l.displayCaptureWidth = [weak](int64_t scale) -> std::optional<int64_t> {
    auto self = weak.lock();
    auto* geometry = self ? self->component<WindowGeometry>() : nullptr;
    if (!geometry) return std::nullopt;
    return geometry->displayCaptureWidth(scale);
  };
  // The window a launch or an opening brought up becomes the asking viewer's tab.
  l.adoptLaunchedWindow = [weakTabs](TabLaunching::Adoption adoption) -> boost::asio::awaitable<void> {
    if (auto t = weakTabs.lock()) co_await t->adoptLaunchedWindow(std::move(adoption));
  };
  l.bringOpenedAgentWindowForward = engine_agent_windows::bringOpenedAgentWindowForward(weak);
  l.awaitVerdict = [weak](const AppWindow& window, HostClock::time_point deadline, std::function<void()> then) {
    auto self = weak.lock();
    auto* prompts = self ? self->component<SystemPrompts>() : nullptr;
    if (prompts)
      prompts->awaitVerdict(window, deadline, 1, std::move(then));
    else if (then)
      then();
  };
  if (!collaborators_->tabs.appQuitter)
    collaborators_->tabs.appQuitter = std::make_shared<SystemAppQuitter>(mac.workspace);
  l.appQuitter = collaborators_->tabs.appQuitter;
  const auto policy = std::make_shared<const FolderPolicy>(FolderPolicy::owner(mac.volumes.get()));
  l.folderPolicy = policy;
  tabs->setLaunching(std::move(l));
  if (collaborators_->tabs.windowScan) tabs->setWindowScan(collaborators_->tabs.windowScan);

  // The Trash and the control center.
  // By default the Trash's reader and the desktop's reader: the Finder empties
  // the one and takes items from the other.
  Deadline::Runner blocking = collaborators_->runBlocking;
  if (!blocking) blocking = ContextThreads::runner(core_->context);
  if (!collaborators_->tabs.trashReader)
    collaborators_->tabs.trashReader =
        TrashReader::make(core_->context, *policy, true, mac.workspace, mac.processes, blocking);
  if (!collaborators_->tabs.deskTrash) {
    DeskReader::Services desk;
    desk.workspace = mac.workspace;
    desk.volumes = mac.volumes;
    desk.runBlocking = blocking;
    // A link on the Desktop shows no icon or picture read from where devices may not look.
    desk.mayShow = [policy](const std::string& path) { return static_cast<bool>(policy->target(path)); };
    auto finder = FinderTrash::defaults(*policy, mac.processes, mac.workspace);
    desk.trasher = [finder](const std::vector<DeskReader::Path>& items) { return FinderTrash::move(items, finder); };
    collaborators_->tabs.deskTrash =
        DeskReader::make(core_->context, policy->home() / "Desktop", true, std::move(desk));
  }
  if (!collaborators_->tabs.controlCenter) {
    SystemControlCenter::Services quick;
    quick.settings = mac.quickSettings;
    quick.workspace = mac.workspace;
    quick.processes = mac.processes;
    quick.eventTap = mac.eventTap;
    quick.blocking = blocking;
    quick.onMain = [weak](std::function<void()> job) {
      if (auto self = weak.lock()) self->core().mainQueue().post(std::move(job));
    };
    quick.home = policy->home();
    collaborators_->tabs.controlCenter = std::make_shared<SystemControlCenter>(std::move(quick));
  }
  adopt(ControlCenterFeed::make(*core_, collaborators_->tabs.controlCenter));
  TrashAndControl::Services desk;
  desk.trashReader = collaborators_->tabs.trashReader;
  desk.desk = collaborators_->tabs.deskTrash;
  desk.controlCenter = collaborators_->tabs.controlCenter;
  desk.policy = *policy;
  desk.takesTheMac = [weak](ViewerId viewer, bool takeover, std::string what) -> boost::asio::awaitable<bool> {
    auto self = weak.lock();
    auto* seat = self ? self->component<DriverSeat>() : nullptr;
    if (!seat) co_return false;
    const bool ok = co_await seat->takesTheMac(viewer, takeover, std::move(what));
    co_return ok;
  };
  desk.folderChanged = [weak](const std::string& path) {
    auto self = weak.lock();
    if (auto* folders = self ? self->component<FolderService>() : nullptr) folders->changed(path);
  };
  desk.noteFinderAsk = [weak](FinderAsk ask) {
    auto self = weak.lock();
    if (auto* watch = self ? self->component<SystemPromptWatch>() : nullptr) watch->noteFinderAsk(std::move(ask));
  };
  adopt(TrashAndControl::make(*core_, std::move(desk)));
}

}  // namespace corvane
