// Her touches on a Mac that delivers input to one window: each is aimed at
// her window at the point she means (a sheet over it takes it), dropped when
// her picture of the window is stale, and otherwise left to the ordinary
// path. Before a press the host's widget and her own app's panel are asked
// to step aside; a press refused all the same is counted and told to her.
// Her focus answers wait until her clicks have landed.
#include <chrono>
#include <cmath>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Bridge/CursorGlide.h"
#include "CorvaneEngine/Input/ViewerInput.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Sessions/CompanionViewer.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Windows/WindowInput.h"
#include "CorvaneEngine/Windows/WindowList.h"

namespace corvane {

namespace agent_aim {

// A fraction of the tab as she sent it: below 0, or not a number, is 0; above 1 is 1.
double unit(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

}  // namespace agent_aim

std::shared_ptr<Tab> AgentIntegration::agentRoutingTab(ViewerId viewer) const {
  if (!core_.viewerIsAgent(viewer)) return nullptr;
  const auto record = core_.viewer(viewer);
  auto* list = tabs();
  if (!record || !record->focusedTab || !list) return nullptr;
  auto tab = list->tab(*record->focusedTab);
  return tab && tab->info ? tab : nullptr;
}

AgentAim AgentIntegration::agentAim(double x, double y, ViewerId viewer) {
  // 1.
  if (!core_.viewerIsAgent(viewer)) return AgentAim::notAimed();
  // 2.
  if (!windowInputAvailable()) {
    const bool first = announcedWindowInput_.with([](std::set<int64_t>& seen) { return seen.insert(0).second; });
    if (first)
      core_.log("este Mac não sabe entregar evento por janela · a Rodazi usa o cursor real e traz a janela para a frente");
    return AgentAim::notAimed();
  }
  // 3.
  auto tab = agentRoutingTab(viewer);
  if (!tab) {
    auto* in = input();
    tab = in ? in->focusedTab(viewer) : nullptr;
  }
  if (!tab || tab->id == EngineCore::displayTabId || tab->adapter || !tab->info) return AgentAim::notAimed();
  const std::string app = appOf(tab);
  // 4.
  const auto list = services_.windowInput->windows();
  const auto window = WindowList::window(tab->info->id, list);
  if (!window || !(window->bounds.width > 0) || !(window->bounds.height > 0)) {
    core_.log("ação da Rodazi em '" + app + "' descartada · a janela dela não está na tela");
    return AgentAim::refusal();
  }
  // 5. A window that only moved is still aimed at; one that changed size is not what she saw.
  if (tab->capturer) {
    const auto covered = tab->capturer->displayBounds();
    if (std::abs(window->bounds.width - covered.width) >= samePlacePoints ||
        std::abs(window->bounds.height - covered.height) >= samePlacePoints) {
      core_.log("ação da Rodazi em '" + app + "' descartada · a janela mudou de tamanho e a imagem dela é a de antes");
      std::weak_ptr<AgentIntegration> weak = weak_from_this();
      core_.serial.enqueue([weak, tab]() -> boost::asio::awaitable<void> {
        if (auto self = weak.lock()) co_await self->followAgentWindow(tab);
      });
      return AgentAim::refusal();
    }
  }
  // 6.
  const bool first = announcedWindowInput_.with([&](std::set<int64_t>& seen) { return seen.insert(window->id).second; });
  if (first)
    core_.log(services_.windowInput->movesCursor()
                  ? "Rodazi age na janela de '" + app + "' com o cursor do Mac"
                  : "Rodazi age direto na janela de '" + app + "' · sem tocar no cursor do dono");
  // 7.
  const platform::Point point{window->bounds.x + agent_aim::unit(x) * window->bounds.width,
                              window->bounds.y + agent_aim::unit(y) * window->bounds.height};
  // 8. A sheet or popover of the same app over the point takes it.
  const auto target = WindowList::topmost(window->pid, point, list).value_or(*window);
  return AgentAim::at(target, point);
}

AgentIntegration::Task<bool> AgentIntegration::waitForAgentClicks(ViewerId viewer) {
  auto self = shared_from_this();
  auto* in = input();
  if (!in) co_return true;
  const auto deadline = HostClock::now() + clickWait;
  const auto look = [&] {
    const auto now = HostClock::now();
    return in->agentClicks.with([&](std::map<ViewerId, ViewerInput::AgentClicks>& all) {
      auto it = all.find(viewer);
      if (it == all.end()) return false;
      it->second.forgetLost(now);
      return !it->second.pending.empty();
    });
  };
  bool pending = look();
  // Each look's pause counts the machine's sleep.
  while (pending && HostClock::now() < deadline) {
    co_await afterCountingSleep(clickLook);
    pending = look();
  }
  if (pending) co_return false;
  // The window has had 150 ms to react to the last landing.
  const auto landed = in->agentClicks.read([&](const std::map<ViewerId, ViewerInput::AgentClicks>& all) {
    auto it = all.find(viewer);
    return it == all.end() ? std::nullopt : it->second.landedAt;
  });
  if (landed) {
    const auto since = HostClock::now() - *landed;
    if (since < reactAfterLanding) {
      const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(reactAfterLanding - since);
      if (rest.count() > 0) co_await after(rest);
    }
  }
  co_return true;
}

AgentIntegration::Task<bool> AgentIntegration::agentPointCovered(platform::Point point) {
  auto self = shared_from_this();
  // 1. The host's widget.
  const auto covers = core_.callbacks.hostCovers;
  if (covers && covers(point.x, point.y)) {
    const auto stepAside = core_.callbacks.hostStepAside;
    bool asking = false;
    if (stepAside) {
      const auto now = HostClock::now();
      asking = hostWayAsked_.with([&](std::optional<HostClock::time_point>& asked) {
        if (asked && now - *asked < stepAsideAgain) return false;
        asked = now;
        return true;
      });
    }
    bool freed = false;
    if (asking && stepAside()) {
      const auto until = HostClock::now() + stepAsideWait;
      while (!freed && HostClock::now() < until) {
        co_await after(stepAsideLook);
        freed = !covers(point.x, point.y);
      }
    }
    if (!freed) co_return true;
    core_.log("o widget do Vorn Host saiu da frente · a ação dela segue");
  }
  // 2. Her own app's panel.
  auto* companion = services_.companion ? services_.companion() : nullptr;
  if (!companion || !companion->localCovers(point.x, point.y)) co_return false;
  // 3. Asked less than 3 s ago: still in the way.
  if (!companion->askToMakeWay()) co_return true;
  const auto until = HostClock::now() + stepAsideWait;
  while (HostClock::now() < until) {
    co_await after(stepAsideLook);
    if (!companion->panelsCover(point.x, point.y)) {
      companion->clearCoverHit();
      core_.log("a Rodazi do Mac saiu da frente · a ação dela segue");
      co_return false;
    }
  }
  // 4.
  co_return true;
}

void AgentIntegration::refuseAgentPress(const std::string& reason) {
  copilotTally_.with([](CopilotTally& tally) { tally = tally.refused(); });
  core_.log("ação da Rodazi recusada · " + CursorCheck::forLog(reason));
  for (ViewerId id : core_.channel->authedIDs())
    if (core_.viewerIsAgent(id)) core_.channel->send(id, sm::Error{reason});
  if (reason == SystemWindowInput::widgetRefusal)
    if (auto* companion = services_.companion ? services_.companion() : nullptr) companion->yieldLocalPanels();
}

}  // namespace corvane
