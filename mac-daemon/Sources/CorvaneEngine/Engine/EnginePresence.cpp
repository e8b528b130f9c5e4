// The owner at the Mac, the assistant's pause, the companion on this Mac and
// the devices' own requests join the engine.
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/ComponentHook.h"
#include "CorvaneEngine/Engine/EngineAgentHooks.h"
#include "CorvaneEngine/Engine/EngineSeams.h"

#include <set>
#include <type_traits>
#include <utility>

#include "CorvaneEngine/Desk/AppsFeed.h"
#include "CorvaneEngine/Engine/EngineMic.h"
#include "CorvaneEngine/Identity/MacFamily.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Sessions/CompanionViewer.h"
#include "CorvaneEngine/Sessions/DeviceRequests.h"
#include "CorvaneEngine/Sessions/LockState.h"
#include "CorvaneEngine/Sessions/OwnerInputMonitor.h"
#include "CorvaneEngine/Sessions/PresenceKeeper.h"
#include "CorvaneEngine/Sessions/SetupState.h"
#include "CorvaneEngine/Input/TabFocus.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Video/VideoDelivery.h"
#include "CorvaneEngine/Windows/WindowInput.h"

namespace corvane {

void Engine::buildPresence() {
  auto& core = *core_;
  std::weak_ptr<Engine> weak = weak_from_this();
  const auto& facts = collaborators_->host;
  const auto& mac = collaborators_->platform;
  const auto with = componentRunner(weak);
  PresenceKeeper::Hooks presence;
  // Where the assistant's input moves the real pointer, the owner's own input
  // must pause it; a pause lets go of any button she holds pressed.
  std::weak_ptr<WindowInputDelivering> windowInput = collaborators_->windowInput;
  const auto movesCursor = engine_agent_windows::movesCursorOf(windowInput);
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
  presence.noteCopilot = [weak](const OwnerPresence::Change& change, const OwnerPresence& previous) {
    auto self = weak.lock();
    if (auto* agent = self ? self->component<AgentIntegration>() : nullptr) agent->noteCopilot(change, previous);
  };
  // The end of her hold: the tab she comes back to, its focus and its window brought forward.
  presence.tab = [weak](int64_t tabId) -> std::optional<PresenceKeeper::FoundTab> {
    auto self = weak.lock();
    auto* tabs = self ? self->component<WindowTabs>() : nullptr;
    auto tab = tabs ? tabs->tab(tabId) : nullptr;
    if (!tab) return std::nullopt;
    return PresenceKeeper::FoundTab{tab->info ? std::optional<std::string>(tab->info->app) : std::nullopt};
  };
  presence.setFocus = [with](ViewerId viewer, int64_t tabId) {
    with(std::type_identity<TabFocus>{}, [&](TabFocus& focus) { focus.setFocus(viewer, tabId); });
  };
  presence.activate = [weak](int64_t tabId) -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    auto* focus = self ? self->component<TabFocus>() : nullptr;
    if (!focus) co_return;
    auto keep = focus->shared_from_this();
    self.reset();
    co_await keep->activate(tabId, true, true);
  };
  presence.broadcastHolding = [with] {
    with(std::type_identity<AgentIntegration>{}, [](AgentIntegration& agent) { agent.broadcastHolding(); });
  };
  presence.onOwnerPresence = [weak](const OwnerPresence& state) {
    auto self = weak.lock();
    if (self && self->core_->callbacks.onOwnerPresence) self->core_->callbacks.onOwnerPresence(state);
  };
  adopt(PresenceKeeper::make(core, std::move(presence)));

  CompanionViewer::Welcome companion;
  companion.hostName = facts.hostName;
  companion.hasAgent = [has = hasAgentWorker()] { return has; };
  companion.family = facts.family;
  if (familyFromFirmware_)
    companion.familyNow = [root = collaborators_->firmwareRoot] { return MacFamily::current(root); };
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
  companion.agentWelcome = [weak](ViewerId viewer) {
    auto self = weak.lock();
    if (auto* agent = self ? self->component<AgentIntegration>() : nullptr) agent->agentWelcome(viewer);
  };
  companion.voiceprint = [weak]() -> std::optional<boost::json::object> {
    auto self = weak.lock();
    auto* agent = self ? self->component<AgentIntegration>() : nullptr;
    auto print = agent ? agent->storedVoiceprint() : std::nullopt;
    if (!print) return std::nullopt;
    return print->json();
  };
  companion.heldWindowIds = engine_agent_windows::heldWindowsOf(weak);
  companion.agentWindows = engine_agent_windows::agentWindowsOf(weak);
  adopt(CompanionViewer::make(core, std::move(companion)));

  DeviceRequests::Hooks requests;
  requests.updateDockOrder = [with](const std::vector<std::string>& order, ViewerId from) {
    with(std::type_identity<AppsFeed>{}, [&](AppsFeed& apps) { apps.updateDockOrder(order, from); });
  };
  adopt(DeviceRequests::make(core, std::move(requests)));
}

}  // namespace corvane
