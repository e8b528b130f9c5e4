// Closing tabs: who may close which tab and why a refusal says what it says,
// the close itself with the successor it activates, and the requests that
// close, release or claim tabs.
#include <algorithm>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "CorvaneCore/Policies/TabClosePolicy.h"
#include "CorvaneCore/Policies/TabSuccessor.h"
#include "CorvaneCore/SerialTasks.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Video/StillRefresher.h"

namespace corvane {

std::optional<std::string> WindowTabs::parkedDevice(int64_t tabId) const {
  return parked.read([&](const ParkedTabs& p) -> std::optional<std::string> {
    for (const auto& [device, group] : p.groups)
      if (group.tabs.contains(tabId)) return device;
    return std::nullopt;
  });
}

TabCloseVerdict WindowTabs::closeVerdict(const Tab& tab, ViewerId requester) const {
  // Two connections of one device are one holder.
  std::vector<ConductorID> holderIds;
  for (ViewerId holder : holders(tab.id)) {
    auto id = core_.identity(holder);
    if (std::find(holderIds.begin(), holderIds.end(), id) == holderIds.end()) holderIds.push_back(std::move(id));
  }
  std::optional<ConductorID> parkedFor;
  if (auto device = parkedDevice(tab.id)) parkedFor = ConductorID::device(*device);
  const ConductorID who = core_.identity(requester);
  const bool drives = core_.drives(requester);
  const bool isHers = hooks_.agentHeldTabIds && hooks_.agentHeldTabIds().contains(tab.id);
  const auto record = core_.viewer(requester);
  const bool requesterIsHer = record && record->isAgent();
  return TabClosePolicy::verdict(holderIds, parkedFor, who, drives, isHers, requesterIsHer);
}

std::string WindowTabs::closeRefusal(TabCloseVerdict verdict, const Tab& tab, const std::string& requesterName) const {
  switch (verdict) {
    case TabCloseVerdict::close:
      return {};
    case TabCloseVerdict::hers:
      return "a aba é da Rodazi";
    case TabCloseVerdict::another: {
      std::vector<std::string> names;
      for (ViewerId holder : holders(tab.id)) {
        auto name = core_.channel ? core_.channel->deviceName(holder) : std::nullopt;
        names.push_back(name ? *name : std::string(otherHolder));
      }
      std::sort(names.begin(), names.end());
      names.erase(std::unique(names.begin(), names.end()), names.end());
      std::string text = "a aba é de ";
      for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
      return text;
    }
    case TabCloseVerdict::parked: {
      const auto device = parkedDevice(tab.id);
      return "a aba está estacionada para " + (device ? *device : std::string(otherHolder));
    }
    case TabCloseVerdict::notDriving:
      return "a aba não é de ninguém e " + requesterName + " não conduz o Mac";
  }
  return {};
}

bool WindowTabs::mayClose(const Tab& tab, ViewerId requester, std::string_view doing) const {
  const auto verdict = closeVerdict(tab, requester);
  if (verdict == TabCloseVerdict::close) return true;
  const std::string name = core_.deviceName(requester);
  const std::string app = tab.info ? tab.info->app : std::string(Tab::noWindowApp);
  const int64_t windowId = tab.info ? tab.info->id : 0;
  core_.log(std::string(doing) + " a aba '" + app + "' (janela " + std::to_string(windowId) +
            ") recusado: pedido por " + name + ", " + closeRefusal(verdict, tab, name));
  return false;
}


std::shared_ptr<Tab> WindowTabs::tabShowing(int64_t windowId) const {
  for (const auto& t : tabs())
    if (t->info && t->info->id == windowId) return t;
  return nullptr;
}

bool WindowTabs::releaseOwnership(int64_t id, ViewerId by) {
  return ownership.with([&](TabOwnership<ViewerId>& o) { return o.release(id, by); });
}

void WindowTabs::queueCloseTab(int64_t id, std::optional<ViewerId> watcher) {
  std::weak_ptr<WindowTabs> weak = weak_from_this();
  core_.serial.enqueue([weak, id, watcher]() -> boost::asio::awaitable<void> {
    if (auto self = weak.lock()) co_await self->closeTab(id, watcher);
  });
}

boost::asio::awaitable<void> WindowTabs::closeTab(int64_t id, std::optional<ViewerId> chosenWatcher) {
  // 1.
  const auto closed = tab(id);
  if (!closed) co_return;
  auto keep = shared_from_this();  // the awaits below need the component alive
  const auto& c = closing();

  // 2. A precision-lab tab: its lab window closes with it.
  const auto lab = c.takeLabTab ? c.takeLabTab(id) : std::nullopt;
  if (lab && c.closeLabWindow) c.closeLabWindow(*lab);

  // 3-4.
  const auto returnTarget = promptReturns.with([&](std::map<int64_t, int64_t>& r) -> std::optional<int64_t> {
    auto it = r.find(id);
    if (it == r.end()) return std::nullopt;
    const int64_t target = it->second;
    r.erase(it);
    return target;
  });
  const bool wasActive = closed->isActive();

  // 5. A person's viewer looking at the tab comes before the caller's watcher.
  std::optional<ViewerId> watcher = core_.viewerState.read([&](const std::map<ViewerId, Viewer>& roster) {
    for (const auto& [viewer, v] : roster)
      if (v.focusedTab == id && !v.isAgent()) return std::optional<ViewerId>(viewer);
    return std::optional<ViewerId>{};
  });
  if (!watcher) watcher = chosenWatcher;

  // 6-7.
  ownership.with([&](TabOwnership<ViewerId>& o) { o.drop(id); });
  parked.with([&](ParkedTabs& p) {
    const int64_t ids[] = {id};
    p = p.dropping(ids);
  });
  core_.viewerState.with([&](std::map<ViewerId, Viewer>& roster) {
    for (auto& [viewer, v] : roster) v.noteTabEnded(id);
  });

  // 8.
  const std::optional<int64_t> closedPid = closed->info ? std::optional<int64_t>(closed->info->pid) : std::nullopt;
  if (id != EngineCore::displayTabId) {
    if (closed->info) returnedWindows.with([&](auto& r) { r[closed->info->id] = HostClock::now(); });
    co_await remove(closed, !lab);
    if (c.destroyVirtualDisplayIfUnused) c.destroyVirtualDisplayIfUnused(false);
    if (closedPid && c.refreshSiblingComposites) co_await c.refreshSiblingComposites(*closedPid);
  } else {
    // The desktop tab is never removed: it stops and drops out of the tab lists.
    closed->state.with([](Tab::State& s) { s.isActive = false; });
    if (closed->still) closed->still->stop();
    closed->resetVideo();
    if (closed->capturer) {
      try {
        co_await closed->capturer->stopIfNeeded();
      } catch (const std::exception&) {
      }
    }
    closed->state.with([](Tab::State& s) { s.started = false; });
    if (c.reconcileDesktopShape) co_await c.reconcileDesktopShape();
  }

  // 9. The successor, among the tabs the watcher holds (any tab without a watcher).
  std::optional<std::set<int64_t>> owned;
  if (watcher) owned = tabsOwnedBy(*watcher);
  const auto agentHeld = hooks_.agentHeldTabIds ? hooks_.agentHeldTabIds() : std::set<int64_t>{};
  std::vector<TabSuccessor::Candidate> candidates;
  for (const auto& t : tabs()) {
    if (agentHeld.contains(t->id) || (owned && !owned->contains(t->id))) continue;
    candidates.push_back({t->id, t->info ? std::optional<int64_t>(t->info->pid) : std::nullopt});
  }
  if (!wasActive) {
    broadcastSnapshot();
    co_return;
  }
  // The status named the closed tab; a successor that comes to the front names itself again.
  core_.clearStream();
  std::optional<int64_t> target;
  bool fitting = true;
  if (returnTarget && std::any_of(candidates.begin(), candidates.end(),
                                  [&](const TabSuccessor::Candidate& k) { return k.id == *returnTarget; })) {
    target = returnTarget;
    if (closed->isPrompt) fitting = !(c.floatsOverTab && c.floatsOverTab(*closed));
  } else {
    target = TabSuccessor::after(id, closedPid, candidates, EngineCore::displayTabId);
  }
  if (!target) {
    broadcastSnapshot();
    co_return;
  }
  const auto& o = opening();
  if (watcher && o.setFocus) o.setFocus(*watcher, *target);
  if (o.activate) co_await o.activate(*target, fitting, true);
}

boost::asio::awaitable<void> WindowTabs::closeWindow(int64_t windowId, ViewerId requestedBy) {
  const auto t = tabShowing(windowId);
  if (!t || !mayClose(*t, requestedBy, "fechar")) co_return;
  auto keep = shared_from_this();
  core_.log("aba '" + t->info->app + "' fechada a pedido de " + core_.deviceName(requestedBy));
  co_await closeTab(t->id, std::nullopt);
}

void WindowTabs::routeTabClose(ViewerId viewer, int64_t id) {
  const auto t = tab(id);
  // A tab parked for another device is that device's to take back: nobody else closes it. Any
  // other close lets go of the requester's own hold, if it has one, and no more.
  if (t) {
    const auto held = holders(id);
    if (std::find(held.begin(), held.end(), viewer) == held.end() &&
        closeVerdict(*t, viewer) == TabCloseVerdict::parked) {
      (void)mayClose(*t, viewer, "fechar");
      return;
    }
  }
  const bool agentCloses = core_.viewerIsAgent(viewer) && id != EngineCore::displayTabId && t;
  const auto& c = closing();
  const bool watchesPrompt = c.closesFloatingPrompt && c.closesFloatingPrompt(id, viewer);
  // A device's links hold its tabs together (a claim by one is a claim by all): its close,
  // from whichever of them, lets the tab go for all of them.
  bool gaveUp = releaseOwnership(id, viewer);
  for (ViewerId link : mainLinksOfDevice(viewer)) gaveUp = releaseOwnership(id, link);
  if (gaveUp) closeOnMacWithTab(id, viewer);
  core_.withViewer(viewer, [&](Viewer& v) { v.noteTabClosed(id); });
  if (!gaveUp) {
    broadcastSnapshot();
    if (!agentCloses) return;
  }
  // The close job: the assistant's tab keeps its last screen first.
  std::weak_ptr<WindowTabs> weak = weak_from_this();
  const std::optional<ViewerId> watcher = watchesPrompt ? std::optional<ViewerId>(viewer) : std::nullopt;
  core_.serial.enqueue([weak, agentCloses, id, gaveUp, watcher]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (!self) co_return;
    if (agentCloses && self->closing().keepLastScreen)
      if (auto t = self->tab(id)) co_await self->closing().keepLastScreen(std::move(t));
    if (gaveUp) co_await self->closeTab(id, watcher);
  });
}

void WindowTabs::routeTabClaim(ViewerId viewer, int64_t id) {
  const auto t = tab(id);
  const auto agentHeld = hooks_.agentHeldTabIds ? hooks_.agentHeldTabIds() : std::set<int64_t>{};
  if (!t || agentHeld.contains(id)) {
    core_.log("aba " + std::to_string(id) + " não pode ser trazida · claim ignorado");
    return;
  }
  std::vector<ConductorID> holderIds;
  for (ViewerId h : holders(id)) holderIds.push_back(core_.identity(h));
  if (!Viewer::mayClaim(holderIds, core_.identity(viewer))) {
    core_.log("aba " + std::to_string(id) + " é de outro aparelho · claim ignorado");
    return;
  }
  const auto former = ownership.with([&](TabOwnership<ViewerId>& o) { return o.transfer(id, viewer); });
  std::vector<ViewerId> previous(former.begin(), former.end());
  std::sort(previous.begin(), previous.end());
  const auto& c = closing();
  if (c.dropClaimedFocus) c.dropClaimedFocus(id, previous);
  const std::string title = t->info ? t->info->title : std::string(Tab::noWindowApp);
  core_.log("aba '" + title + "' passa para " + core_.deviceName(viewer) + " sem ativar");
  broadcastSnapshot();
  if (c.queueReleaseUnwatched) c.queueReleaseUnwatched();
}

}  // namespace corvane
