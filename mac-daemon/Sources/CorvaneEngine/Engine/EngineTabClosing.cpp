// The hub's wiring of closing tabs and windows, departures and parked tabs:
// the video path, the geometry, the Mac's window closer and window events,
// each reached when called.
#include "CorvaneCore/Policies/SystemPrompt.h"
#include "CorvaneEngine/Prompts/SystemPrompts.h"
#include "CorvaneEngine/Access/SystemPromptWatch.h"
#include "CorvaneEngine/Access/WindowEventRelay.h"
#include "CorvaneEngine/Bridge/NativeContextMenus.h"
#include "CorvaneEngine/Desk/AppsFeed.h"
#include "CorvaneEngine/Engine/ComponentHook.h"
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/EngineSeams.h"
#include "CorvaneEngine/Geometry/WindowGeometry.h"
#include "CorvaneEngine/Geometry/WindowZoom.h"
#include "CorvaneEngine/Input/ViewerInput.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Tabs/WindowQueries.h"
#include "CorvaneEngine/Tabs/NewWindowFollowing.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Video/VideoDelivery.h"

namespace corvane {

namespace engine_input_keys {
void fillClosing(Engine& engine, TabClosing& c);  // EngineInputKeys.cpp
}  // namespace engine_input_keys

void Engine::wireTabClosing() {
  auto& core = *core_;
  std::weak_ptr<Engine> weak = weak_from_this();
  auto* tabs = component<WindowTabs>();
  if (!tabs) return;
  auto geometryOf = componentOf<WindowGeometry>(weak);
  auto videoOf = [weak]() -> std::shared_ptr<VideoDelivery> {
    auto self = weak.lock();
    auto* video = self ? self->component<VideoDelivery>() : nullptr;
    return video ? video->shared_from_this() : nullptr;
  };
  auto eventsOf = [weak]() -> std::shared_ptr<WindowEvents> {
    auto self = weak.lock();
    auto* relay = self ? self->component<WindowEventRelay>() : nullptr;
    return relay ? relay->events() : nullptr;
  };

  // An app that quit or is no longer followed takes its relayed context menu with it.
  auto endContextMenus = [weak](int64_t pid) {
    auto self = weak.lock();
    if (auto* menus = self ? self->component<NativeContextMenus>() : nullptr) menus->endWithoutNotice(pid);
  };

  TabClosing c;
  c.endContextMenus = endContextMenus;
  auto promptsOf = componentOf<SystemPrompts>(weak);
  c.closesFloatingPrompt = [promptsOf](int64_t tabId, ViewerId viewer) {
    auto* p = promptsOf();
    return p && p->closesFloatingPrompt(tabId, viewer);
  };
  c.floatsOverTab = [](const Tab& tab) {
    return SystemPromptRule::floatsOverTab(tab.promptKind, tab.info ? tab.info->app : std::string("Zuro"));
  };
  // A panel the device closed is closed on the Mac too.
  c.isPanelWindow = [weak](int64_t windowId) {
    auto self = weak.lock();
    auto* watch = self ? self->component<SystemPromptWatch>() : nullptr;
    return watch && watch->isPanel(windowId);
  };
  c.answersOnDevice = [](const std::string& app) { return SystemPromptRule::answersOnDevice(app); };
  c.promptShownTo = [promptsOf](int64_t windowId, ViewerId viewer) {
    auto* p = promptsOf();
    return p && p->promptShownTo(windowId, viewer);
  };
  c.panelClosed = [promptsOf](int64_t windowId) {
    auto* p = promptsOf();
    return p && p->panelClosed(windowId);
  };
  c.filePanelsOf = [promptsOf](int64_t pid) {
    auto* p = promptsOf();
    return p ? p->filePanelsOf(pid) : std::vector<int64_t>{};
  };
  if (auto placer = collaborators_->geometry.strandedPlacer)
    c.strandedPlacer = [placer](int64_t pid, int64_t windowId, double x, double y, double w, double h) {
      return placer(AdaptedWindow{windowId, pid, x, y, w, h});
    };
  c.windowPlacer = collaborators_->geometry.windowPlacer;
  // A prompt tab's reshape run ends with its tab: a later tab of the same window starts afresh.
  c.unwatchReshape = [eventsOf, promptsOf](int64_t windowId) {
    if (auto events = eventsOf()) events->unwatchReshape(windowId);
    if (auto* p = promptsOf()) p->reshaping.with([&](auto& runs) { runs.erase(windowId); });
  };
  c.giveSiblingsBack = [geometryOf](int64_t pid) {
    auto* g = geometryOf();
    if (!g) return;
    const auto homes = g->siblingHomes.with([&](SiblingHomes& record) {
      auto taken = record.taking(pid);
      record = std::move(taken.rest);
      return std::move(taken.homes);
    });
    if (!homes.empty()) g->restoreSiblings(homes);
  };
  c.forgetAdapted = [geometryOf](std::optional<int64_t> windowId) {
    if (auto* g = geometryOf()) g->forgetAdapted(windowId);
  };
  c.unwatchDestruction = [eventsOf](int64_t windowId) {
    if (auto events = eventsOf()) events->unwatchDestruction(windowId);
  };
  c.destroyVirtualDisplayIfUnused = [geometryOf](bool now) {
    if (auto* g = geometryOf()) g->destroyVirtualDisplayIfUnused(now);
  };
  c.refreshSiblingComposites = [videoOf](int64_t pid) -> boost::asio::awaitable<void> {
    if (auto video = videoOf()) co_await video->refreshSiblingComposites(pid);
  };
  c.reconcileDesktopShape = [geometryOf]() -> boost::asio::awaitable<void> {
    auto* g = geometryOf();
    if (!g) co_return;
    auto keep = g->shared_from_this();
    co_await keep->reconcileDesktopShape(std::nullopt);
  };
  c.pressEscape = [weak] {
    if (auto self = weak.lock()) self->keyStroke("escape", {});
  };
  c.windowCloser = collaborators_->tabs.windowCloser;
  c.windowExists = collaborators_->tabs.windowExists;
  // One of the assistant's connections left: her hold ends.
  c.resetAgentHold = [weak] {
    auto self = weak.lock();
    if (auto* agent = self ? self->component<AgentIntegration>() : nullptr) agent->resetAgentHold();
  };
  c.queueGalleryCadence = [videoOf](std::set<int64_t> held) {
    if (auto video = videoOf()) video->galleryCadenceChanged(std::move(held));
  };
  c.keepLastScreen = [videoOf](std::shared_ptr<Tab> tab) -> boost::asio::awaitable<void> {
    if (auto video = videoOf()) co_await video->keepLastScreen(std::move(tab));
  };
  c.releaseUnwatched = [videoOf](std::optional<int64_t> except) -> boost::asio::awaitable<void> {
    if (auto video = videoOf()) co_await video->releaseUnwatched(except);
  };
  c.applyCapturePause = [videoOf]() -> boost::asio::awaitable<void> {
    if (auto video = videoOf()) co_await video->applyCapturePause();
  };
  c.resetGovernor = [videoOf] {
    if (auto video = videoOf()) video->resetGovernor();
  };
  c.dropClaimedFocus = [videoOf](int64_t tabId, const std::vector<ViewerId>& previous) {
    if (auto video = videoOf()) video->dropClaimedFocus(tabId, previous);
  };
  c.queueReleaseUnwatched = [videoOf] {
    if (auto video = videoOf()) video->queueReleaseUnwatched();
  };
  c.holdDesktopShape = [geometryOf](ViewerId viewer) {
    if (auto* g = geometryOf()) g->holdDesktopShape(viewer);
  };
  c.restoreOrphanWindows = [geometryOf](const std::string& reason) {
    if (auto* g = geometryOf()) g->restoreOrphanWindows(reason);
  };
  // The close-on-Mac decision, on the accessibility queue where the close puts it.
  c.closeOnMacDecision = [weak](int64_t pid, int64_t windowId, bool isPrompt, const std::string& app,
                                const std::string& who) {
    auto self = weak.lock();
    if (auto* t = self ? self->component<WindowTabs>() : nullptr)
      t->decideCloseOnMac(CloseOnMac::Job{pid, windowId, isPrompt, app, who});
  };
  // Zoom taken back from removed and parked tabs, and given back on return.
  auto zoomOf = [weak]() -> std::shared_ptr<WindowZoom> {
    auto self = weak.lock();
    auto* zoom = self ? self->component<WindowZoom>() : nullptr;
    return zoom ? zoom->shared_from_this() : nullptr;
  };
  c.undoZoom = [zoomOf](std::shared_ptr<Tab> tab, std::string reason) -> boost::asio::awaitable<void> {
    if (auto zoom = zoomOf()) co_await zoom->undoZoom(std::move(tab), std::move(reason));
  };
  c.queueUndoParkedZoom = [zoomOf](std::vector<int64_t> tabIds) {
    if (auto zoom = zoomOf()) zoom->startParkedZoomUndo(std::move(tabIds));
  };
  c.setZoom = [zoomOf](int64_t tabId, int64_t steps, bool reset) -> boost::asio::awaitable<void> {
    if (auto zoom = zoomOf()) co_await zoom->setZoom(tabId, steps, reset);
  };
  // A departure may leave a tab without the viewer that hid the Mac's cursor.
  c.refreshCursors = awaitComponent<ViewerInput, &ViewerInput::refreshCursors>(weak);
  // A Mac window closed or an app quit: the devices' app list follows.
  c.pushAppsIfChanged = awaitComponent<AppsFeed, &AppsFeed::pushAppsIfChanged>(weak);
  engine_input_keys::fillClosing(*this, c);
  tabs->setClosing(std::move(c));

  // The tabs component's departure step replaces the hub's default: it removes
  // the record and passes the seat itself.
  auto& hooks = core.hooks;
  hooks.onDeparture(DepartureStep::dropFocus, [weak](ViewerId viewer) {
    auto self = weak.lock();
    // Before the seat is passed on or freed: a key the driver sent just before
    // it went was the driver's when it arrived.
    if (self) self->keepInputOfLeavingDriver(viewer);
    if (auto* t = self ? self->component<WindowTabs>() : nullptr) t->dropFocus(viewer);
    // The input component's per-viewer records (cursor shapes, drag grab, clicks) leave too.
    if (auto* input = self ? self->component<ViewerInput>() : nullptr) input->forgetViewer(viewer);
  });
  hooks.closeTabsRestoring = [weak]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    auto* t = self ? self->component<WindowTabs>() : nullptr;
    if (!t) co_return;
    auto keep = t->shared_from_this();
    // Every tab goes, the desktop tab too: its capture and encoders stop with the engine.
    for (const auto& tab : keep->tabs()) co_await keep->remove(tab, true);
  };
  hooks.startParkedSweeper = [weak] {
    auto self = weak.lock();
    if (auto* t = self ? self->component<WindowTabs>() : nullptr) t->startParkedSweeper();
  };
  hooks.clearParked = [weak] {
    auto self = weak.lock();
    if (auto* t = self ? self->component<WindowTabs>() : nullptr) t->clearParked();
  };

  // Following windows: the window events' per-app watch, the windows on
  // screen, the once-per-run notes of the input component and focus.
  TabFollowing f;
  f.watchWindows = [eventsOf](int64_t pid, std::function<void()> onReady) {
    if (auto events = eventsOf()) events->watchWindows(pid, std::move(onReady));
  };
  f.unwatchWindows = [eventsOf](int64_t pid) {
    if (auto events = eventsOf()) events->unwatchWindows(pid);
  };
  f.focusedWindow = [eventsOf](int64_t pid) -> std::optional<AppWindow> {
    auto events = eventsOf();
    return events ? events->focusedWindow(pid) : std::nullopt;
  };
  if (auto ws = collaborators_->platform.windowServer)
    f.onscreenWindowIds = [ws] { return WindowQueries::onscreenWindowIds(*ws); };
  f.noteOnce = [weak](const std::string& key) {
    auto self = weak.lock();
    auto* input = self ? self->component<ViewerInput>() : nullptr;
    return !input || input->noArrowReasons.with([&](std::set<std::string>& seen) { return seen.insert(key).second; });
  };
  f.viewersFocused = [videoOf](int64_t tabId) {
    auto video = videoOf();
    return video ? video->viewersFocused(tabId) : std::vector<ViewerId>{};
  };
  // The file panels the prompts component keeps.
  f.isFilePanel = [weak](int64_t windowId) {
    auto self = weak.lock();
    auto* prompts = self ? self->component<SystemPrompts>() : nullptr;
    return prompts && prompts->filePanels.read([&](const auto& panels) { return panels.contains(windowId); });
  };
  f.panelOffered = [weak](int64_t windowId) {
    auto self = weak.lock();
    auto* prompts = self ? self->component<SystemPrompts>() : nullptr;
    return prompts && prompts->filePanels.read([&](const auto& panels) {
      auto it = panels.find(windowId);
      return it != panels.end() && it->second.offered;
    });
  };
  // A focused window found during an app's wait meets the follow rule as if just created.
  f.follow = [weak](const AppWindow& window) {
    auto self = weak.lock();
    if (auto* rule = self ? self->component<NewWindowFollowing>() : nullptr)
      rule->follow(WindowFollow::WindowCreated{window.pid}, window, std::nullopt);
  };
  f.endContextMenus = endContextMenus;
  tabs->setFollowing(std::move(f));

  if (auto* relay = component<WindowEventRelay>()) {
    WindowEventRelay::Listener listener;
    // Created windows and activated apps go to the follow rule (NewWindowFollowing) alone.
    listener.onWindowDestroyed = [weak](int64_t windowId) {
      auto self = weak.lock();
      if (auto* t = self ? self->component<WindowTabs>() : nullptr) t->windowVanished(windowId);
    };
    listener.onAppTerminated = [weak](int64_t pid) {
      auto self = weak.lock();
      if (auto* t = self ? self->component<WindowTabs>() : nullptr) t->appTerminated(pid);
    };
    relay->listen(std::move(listener));
  }
}

}  // namespace corvane
