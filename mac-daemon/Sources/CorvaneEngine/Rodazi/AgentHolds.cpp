// The windows she worked in stay her tabs for a while after her turn: held
// until the hold time runs out, the owner takes the Mac back or she acts again
// (the presence keeper's `resumeFromHold`); a person may take one of them.
// Held tabs close only in jobs of the serial chain, so they never overlap other
// tab work.
#include <map>
#include <utility>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneEngine/Input/ViewerInput.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Sessions/PresenceKeeper.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Video/VideoDelivery.h"

namespace corvane {

namespace {

// A held tab without a window stands for the desktop.
constexpr std::string_view heldDesktopApp = "Zuro";

std::string appOfTab(const std::shared_ptr<Tab>& tab) {
  return tab && tab->info ? tab->info->app : std::string(heldDesktopApp);
}

}  // namespace

void AgentIntegration::agentWentIdle(ViewerId viewer) {
  auto* list = tabs();
  auto owned = list ? list->tabsOwnedBy(viewer) : std::set<int64_t>{};
  owned.erase(EngineCore::displayTabId);
  const auto focus = core_.viewerState.with([&](std::map<ViewerId, Viewer>& roster) -> std::optional<int64_t> {
    auto it = roster.find(viewer);
    if (it == roster.end()) return std::nullopt;
    return std::exchange(it->second.focusedTab, std::nullopt);
  });
  const bool freed = core_.activeViewer.with([&](std::optional<ViewerId>& driver) {
    if (driver != viewer) return false;
    driver.reset();
    return true;
  });
  if (freed && services_.resetGovernor) services_.resetGovernor();

  std::function<void()> cancelTimer;
  if (auto* presence = services_.presence ? services_.presence() : nullptr)
    presence->agentHold().with([&](PresenceKeeper::AgentHold& hold) {
      cancelTimer = std::exchange(hold.cancelTimer, nullptr);
      hold.isHolding = !owned.empty();
      // The tab she looked at comes back first; else her first one.
      if (focus && owned.contains(*focus)) hold.lastFocus = focus;
      else hold.lastFocus = owned.empty() ? std::nullopt : std::optional<int64_t>(*owned.begin());
    });
  if (cancelTimer) cancelTimer();
  forgetAgentPointers();

  const std::string line = std::string("Rodazi parou") + (freed ? " · Mac livre" : "");
  if (!owned.empty()) {
    core_.log(line + " · segurando " + std::to_string(owned.size()) + " janela(s) por até " +
              std::to_string(core_.config.agentHoldMinutes) + " min");
    armHoldTimer();
  } else {
    if (auto* input = services_.viewerInput ? services_.viewerInput() : nullptr) {
      input->agentArrowShown.set(false);
      input->agentArrowAt.set(std::nullopt);
    }
    if (core_.callbacks.onAgentPointer) core_.callbacks.onAgentPointer(std::nullopt);
    core_.log(line);
  }

  // The tabs nobody looks at any more stand down, the capture follows the
  // viewers' pause and the cursors are drawn again without her.
  core_.serial.enqueue([weak = weak_from_this()]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (!self) co_return;
    auto* video = self->services_.video ? self->services_.video() : nullptr;
    auto* input = self->services_.viewerInput ? self->services_.viewerInput() : nullptr;
    auto keepVideo = video ? video->shared_from_this() : nullptr;
    auto keepInput = input ? input->shared_from_this() : nullptr;
    self.reset();
    if (keepVideo) {
      co_await keepVideo->releaseUnwatched(std::nullopt);
      co_await keepVideo->applyCapturePause();
    }
    if (keepInput) co_await keepInput->refreshCursors();
  });
  broadcastHolding();
}

void AgentIntegration::armHoldTimer() {
  auto* presence = services_.presence ? services_.presence() : nullptr;
  if (!presence) return;
  const auto wait = std::chrono::duration_cast<HostClock::duration>(std::chrono::minutes(core_.config.agentHoldMinutes));
  // The hold counts a sleep of the Mac: one it slept through ends at wake.
  auto timer = std::make_shared<Scheduled>(scheduleCountingSleep(core_.context.get_executor(), wait, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->letHeldWindowsGo();
  }));
  auto earlier = presence->agentHold().with([&](PresenceKeeper::AgentHold& hold) {
    return std::exchange(hold.cancelTimer, [timer] { timer->cancel(); });
  });
  if (earlier) earlier();
}

void AgentIntegration::letHeldWindowsGo() {
  auto* presence = services_.presence ? services_.presence() : nullptr;
  if (!presence) return;
  // The timer that calls this is the one being cleared: nothing to cancel.
  const bool wasHolding = presence->agentHold().with([](PresenceKeeper::AgentHold& hold) {
    return std::exchange(hold, PresenceKeeper::AgentHold{}).isHolding;
  });
  if (!wasHolding) return;
  auto held = agentHeldTabIds();
  held.erase(EngineCore::displayTabId);
  letHeldWindowsGo(held, "por inatividade (" + std::to_string(core_.config.agentHoldMinutes) + " min)");
}

void AgentIntegration::letHeldWindowsGo(const std::set<int64_t>& held, const std::string& why) {
  std::function<void()> cancelTimer;
  if (auto* presence = services_.presence ? services_.presence() : nullptr)
    presence->agentHold().with([&](PresenceKeeper::AgentHold& hold) {
      cancelTimer = std::exchange(hold, PresenceKeeper::AgentHold{}).cancelTimer;
    });
  if (cancelTimer) cancelTimer();
  core_.log("Rodazi soltou " + std::to_string(held.size()) + " janela(s) " + why);

  // In ascending id (the set's order): the last picture of each tab that still
  // exists goes into her conversation, and its close is asked for either way.
  core_.serial.enqueue([weak = weak_from_this(), held]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (!self) co_return;
    auto* list = self->tabs();
    auto* video = self->services_.video ? self->services_.video() : nullptr;
    auto keepTabs = list ? list->shared_from_this() : nullptr;
    auto keepVideo = video ? video->shared_from_this() : nullptr;
    self.reset();
    if (!keepTabs) co_return;
    for (int64_t id : held) {
      if (auto tab = keepTabs->tab(id); tab && keepVideo) co_await keepVideo->keepLastScreen(tab);
      co_await keepTabs->closeTab(id, std::nullopt);
    }
  });
  broadcastHolding();
}

void AgentIntegration::releaseAgent(int64_t tab, ViewerId takenBy) {
  auto* list = tabs();
  const auto connections = agentConnections();
  if (list)
    list->ownership.with([&](TabOwnership<ViewerId>& ownership) {
      for (ViewerId c : connections) ownership.release(tab, c);
    });
  core_.viewerState.with([&](std::map<ViewerId, Viewer>& roster) {
    for (ViewerId c : connections)
      if (auto it = roster.find(c); it != roster.end() && it->second.focusedTab == tab) it->second.focusedTab.reset();
  });
  auto* presence = services_.presence ? services_.presence() : nullptr;
  if (presence)
    presence->agentHold().with([&](PresenceKeeper::AgentHold& hold) {
      if (hold.lastFocus == tab) hold.lastFocus.reset();
    });

  const auto app = appOfTab(list ? list->tab(tab) : nullptr);
  core_.log(core_.deviceName(takenBy) + " tomou '" + app + "' da Rodazi");
  noteAgentLostWindows({app});

  auto left = agentHeldTabIds();
  left.erase(EngineCore::displayTabId);
  if (left.empty() && presence) {
    std::function<void()> cancelTimer;
    presence->agentHold().with([&](PresenceKeeper::AgentHold& hold) {
      hold.isHolding = false;
      cancelTimer = std::exchange(hold.cancelTimer, nullptr);
    });
    if (cancelTimer) cancelTimer();
  }
  broadcastHolding();
}

void AgentIntegration::broadcastHolding() {
  core_.channel->broadcastText(sm::AgentHolding{heldWindowIds()}, {});
  auto* list = tabs();
  if (list && core_.callbacks.onTabs) {
    const auto snap = list->tabsSnapshot();
    core_.callbacks.onTabs(snap.active, snap.items);
  }
}

std::vector<std::string> AgentIntegration::agentHeldApps() const {
  auto* list = tabs();
  if (!list || !agentIsHolding()) return {};
  const auto held = agentHeldTabIds();
  std::vector<std::string> out;
  for (const auto& tab : list->tabs())
    if (held.contains(tab->id)) out.push_back(appOfTab(tab));
  return out;
}

}  // namespace corvane
