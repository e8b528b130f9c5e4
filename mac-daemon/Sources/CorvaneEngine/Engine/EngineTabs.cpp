// The driver's seat, the tabs and the assistant's integration join the engine.
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/ComponentHook.h"
#include "CorvaneEngine/Engine/EngineAgentHooks.h"
#include "CorvaneEngine/Engine/EngineSeams.h"

#include <set>
#include <type_traits>
#include <utility>

#include "CorvaneEngine/Capture/ScreenCapturer.h"
#include "CorvaneEngine/Core/EngineCollaborators.h"
#include "CorvaneEngine/Engine/EngineContextMenus.h"
#include "CorvaneEngine/Engine/EngineMic.h"
#include "CorvaneEngine/Geometry/WindowGeometry.h"
#include "CorvaneEngine/Input/TabFocus.h"
#include "CorvaneEngine/Input/ViewerInput.h"
#include "CorvaneEngine/Engine/EngineAgentAsks.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Sessions/CompanionViewer.h"
#include "CorvaneEngine/Sessions/DriverSeat.h"
#include "CorvaneEngine/Sessions/SetupState.h"
#include "CorvaneEngine/Sessions/PresenceKeeper.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Video/VideoDelivery.h"

namespace corvane {

void Engine::buildTabs() {
  auto& core = *core_;
  std::weak_ptr<Engine> weak = weak_from_this();
  const auto agentHeld = engine_agent_windows::agentHeldOf(weak);
  DriverSeat::Hooks seat;
  seat.closeAppTabs = awaitComponent<WindowTabs, &WindowTabs::closeAppTabs>(weak);
  seat.emptyOwnership = [weak] {
    auto self = weak.lock();
    if (auto* tabs = self ? self->component<WindowTabs>() : nullptr) tabs->ownership.set(TabOwnership<ViewerId>{});
  };
  seat.releaseUnwatched = [weak]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    auto* video = self ? self->component<VideoDelivery>() : nullptr;
    if (!video) co_return;
    auto keep = video->shared_from_this();
    self.reset();
    co_await keep->releaseUnwatched(std::nullopt);
  };
  seat.contextMenusTakenOver = contextMenusTakenOver(weak);
  seat.resetGovernor = [weak] {
    auto self = weak.lock();
    if (auto* video = self ? self->component<VideoDelivery>() : nullptr) video->resetGovernor();
  };
  seat.takeOverFromAgent = [weak] {
    auto self = weak.lock();
    if (auto* agent = self ? self->component<AgentIntegration>() : nullptr) agent->takeOverFromAgent();
  };
  seat.rodaziHidden = [weak](ViewerId viewer) {
    auto self = weak.lock();
    auto* agent = self ? self->component<AgentIntegration>() : nullptr;
    return agent && agent->rodaziHidden(viewer);
  };
  adopt(std::make_shared<DriverSeat>(core, std::move(seat)));

  // The tabs: the window lister is the first capturer the factory makes.
  if (!collaborators_->tabs.makeCapturer)
    collaborators_->tabs.makeCapturer = [&ctx = core.context, mac = collaborators_->platform] {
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
  tabHooks.agentHeldTabIds = agentHeld;
  tabHooks.agentWindowInfos = engine_agent_windows::agentWindowsOf(weak);
  tabHooks.reviewMic = [weak] {
    auto self = weak.lock();
    if (auto* mic = self ? self->component<EngineMic>() : nullptr) mic->reviewMic();
  };
  adopt(WindowTabs::make(core, collaborators_->tabs.makeCapturer(), std::move(tabHooks)));

  // The assistant: her connections, her tabs and the windows she holds.
  AgentIntegration::Services agentServices;
  agentServices.windowTabs = componentOf<WindowTabs>(weak);
  agentServices.presence = componentOf<PresenceKeeper>(weak);
  agentServices.worker = agentWorker();
  agentServices.history = &agentHistory_;
  agentServices.persist = [weak](const AgentHistory& history) {
    if (auto self = weak.lock()) self->persist(history);
  };
  agentServices.turnStore = [weak]() -> AgentTurnStore* {
    auto self = weak.lock();
    return self ? self->turnStore() : nullptr;
  };
  agentServices.viewerInput = componentOf<ViewerInput>(weak);
  agentServices.setup = componentOf<SetupState>(weak);
  agentServices.localIsPresent = [weak] {
    auto self = weak.lock();
    auto* companion = self ? self->component<CompanionViewer>() : nullptr;
    return companion && companion->localIsPresent();
  };
  agentServices.refusedFromAgent = [weak](ViewerId viewer, std::string_view what) {
    auto self = weak.lock();
    auto* seat = self ? self->component<DriverSeat>() : nullptr;
    return seat && seat->refusedFromAgent(viewer, what);
  };
  agentServices.controlCenter = [weak]() -> std::shared_ptr<ControlCenterReading> {
    auto self = weak.lock();
    return self ? self->collaborators().tabs.controlCenter : nullptr;
  };
  agentServices.noteVoiceHolder = [weak](ViewerId viewer) {
    auto self = weak.lock();
    if (auto* mic = self ? self->component<EngineMic>() : nullptr) mic->noteVoiceHolder(viewer);
  };
  agentServices.isFirstAnswer = [weak](const std::string& questionId) {
    auto self = weak.lock();
    auto* mic = self ? self->component<EngineMic>() : nullptr;
    return !mic || mic->isFirstAnswer(questionId);
  };
  agentServices.voiceprints = collaborators_->assistant.voiceprints;
  agentServices.agentModeFile = collaborators_->agentModeFile;
  engine_agent_asks::fill(*this, agentServices.asks);
  agentServices.resetGovernor = [weak] {
    auto self = weak.lock();
    if (auto* video = self ? self->component<VideoDelivery>() : nullptr) video->resetGovernor();
  };
  agentServices.windowInput = collaborators_->windowInput;
  agentServices.video = componentOf<VideoDelivery>(weak);
  agentServices.geometry = componentOf<WindowGeometry>(weak);
  agentServices.companion = componentOf<CompanionViewer>(weak);
  agentServices.displays = collaborators_->platform.displays;
  agentServices.workspace = collaborators_->platform.workspace;
  agentServices.accessibility = collaborators_->platform.accessibility;
  agentServices.windowPlacer = collaborators_->geometry.windowPlacer;
  agentServices.keepAgentWindowInFront = engine_agent_windows::keepAgentWindowInFront(weak);
  agentServices.conversationArchive = collaborators_->assistant.conversationArchive;
  adopt(AgentIntegration::make(core, std::move(agentServices)));

  // Her windows' watch starts with the engine; the per-window input's cover
  // test and refusals are hers.
  auto agentOf = componentOf<AgentIntegration>(weak);
  core.hooks.startAgentWatch = [agentOf] {
    if (auto* agent = agentOf()) agent->startAgentWatch();
  };
  core.hooks.agentPointCovered = [agentOf](double x, double y) -> boost::asio::awaitable<bool> {
    auto* agent = agentOf();
    if (!agent) return WindowInputHooks::coverNow({})(x, y);
    return agent->agentPointCovered(platform::Point{x, y});
  };
  core.hooks.refuseAgentPress = [agentOf](const std::string& reason) {
    if (auto* agent = agentOf()) agent->refuseAgentPress(reason);
  };
}

}  // namespace corvane
