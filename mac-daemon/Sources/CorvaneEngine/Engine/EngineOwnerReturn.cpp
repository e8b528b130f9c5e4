// The owner coming back to the Mac: the windows go home, and the owner's own
// input is watched.
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/ComponentHook.h"
#include "CorvaneEngine/Engine/EngineAgentHooks.h"
#include "CorvaneEngine/Engine/EngineSeams.h"

#include <set>
#include <type_traits>
#include <utility>

#include "CorvaneEngine/Bridge/InputInjector.h"
#include "CorvaneEngine/Geometry/WindowGeometry.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Sessions/CompanionViewer.h"
#include "CorvaneEngine/Sessions/OwnerInputMonitor.h"
#include "CorvaneEngine/Sessions/OwnerReturn.h"
#include "CorvaneEngine/Sessions/PresenceKeeper.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Video/VideoDelivery.h"

namespace corvane {

void Engine::buildOwnerReturn() {
  auto& core = *core_;
  std::weak_ptr<Engine> weak = weak_from_this();
  const auto& mac = collaborators_->platform;
  const auto with = componentRunner(weak);
  const auto input = collaborators_->input;
  const auto movesCursor = engine_agent_windows::movesCursorOf(collaborators_->windowInput);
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
    // A pointer event lands on the front window under it; a key goes to the app in front.
    owner.onHostWindow = [windows = mac.windowServer, workspace = mac.workspace,
                          tap = std::weak_ptr(mac.eventTap)](const platform::Event& event) {
      auto events = tap.lock();
      if (!events) return false;
      const int64_t host = events->hostPid();
      using platform::EventType;
      if (event.type == EventType::keyDown || event.type == EventType::keyUp || event.type == EventType::flagsChanged) {
        const auto front = workspace ? workspace->frontmostApplication() : std::nullopt;
        return front && int64_t(front->processIdentifier) == host;
      }
      if (!windows) return false;
      const auto list = windows->copyWindowInfo(platform::kCGWindowListOptionOnScreenOnly, platform::kCGNullWindowID);
      if (!list) return false;
      for (const auto& w : *list) {
        const auto bounds = w.bounds();
        if (!bounds || !bounds->contains(event.location)) continue;
        return w.ownerPid() == host;
      }
      return false;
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
}

}  // namespace corvane
