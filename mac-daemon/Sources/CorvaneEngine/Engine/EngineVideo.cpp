// The video path and its steering join the engine over the tab list.
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/ComponentHook.h"
#include "CorvaneEngine/Engine/EngineAgentHooks.h"
#include "CorvaneEngine/Engine/EngineSeams.h"

#include <set>
#include <type_traits>
#include <utility>

#include "CorvaneCore/Agent/AgentTurnItem.h"
#include "CorvaneEngine/Geometry/WindowGeometry.h"
#include "CorvaneEngine/Geometry/WindowZoom.h"
#include "CorvaneEngine/Input/TabFocus.h"
#include "CorvaneEngine/Prompts/SystemPrompts.h"
#include "CorvaneEngine/Sessions/LockState.h"
#include "CorvaneEngine/Sessions/SetupState.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Rodazi/AgentTurnStore.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Video/VideoDelivery.h"

namespace corvane {

namespace engine_clipboard {
std::function<void(ViewerId)> greeting(std::weak_ptr<Engine> weak);  // EngineClipboard.cpp
}  // namespace engine_clipboard

namespace engine_session_paths {
void fill(VideoDelivery::Services& video, std::weak_ptr<Engine> weak);  // EngineSessionPaths.cpp
}  // namespace engine_session_paths

void Engine::buildVideo(std::weak_ptr<WindowZoom> weakZoom) {
  auto& core = *core_;
  std::weak_ptr<Engine> weak = weak_from_this();
  const auto agentHeld = engine_agent_windows::agentHeldOf(weak);
  const auto galleryOpen = engine_agent_windows::galleryOpenOf(weak);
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
    // The conversation's steps keep the text only: the picture lives in the history.
    if (auto* store = self->turnStore())
      if (auto item = AgentTurnItem::event(AgentEventKind::image, text, std::nullopt, {}, at))
        store->record(std::move(*item));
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
  video.agentWindowInfos = engine_agent_windows::agentWindowsOf(weak);
  video.heldWindowIds = engine_agent_windows::heldWindowsOf(weak);
  video.agentFreeUntil = [weak]() -> std::optional<HostClock::WallTime> {
    auto self = weak.lock();
    auto* agent = self ? self->component<AgentIntegration>() : nullptr;
    return agent ? agent->currentAgentMode().freeUntil : std::nullopt;
  };
  video.agentHistory = [weak](ViewerId viewer) {
    auto self = weak.lock();
    if (auto* agent = self ? self->component<AgentIntegration>() : nullptr) agent->sendHistoryTo(viewer);
  };
  video.agentKeyframe = [weak](ViewerId viewer) {
    auto self = weak.lock();
    auto* agent = self ? self->component<AgentIntegration>() : nullptr;
    return agent && agent->agentKeyframe(viewer);
  };
  video.agentTurnState = [weak](ViewerId viewer) {
    auto self = weak.lock();
    if (auto* agent = self ? self->component<AgentIntegration>() : nullptr) agent->sendTurnState(viewer);
  };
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
}

}  // namespace corvane
