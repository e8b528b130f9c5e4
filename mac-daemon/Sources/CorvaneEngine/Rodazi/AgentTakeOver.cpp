// A person takes the Mac while she drives: her turn stops, her connections go,
// the windows she held are let go, the apps whose windows she lost wait to be
// told to her with her next request, and every device hears that the owner
// took over. And the tally of how she
// and the owner shared the Mac during one turn.
#include <algorithm>
#include <utility>

#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneEngine/Agent/AgentRunning.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"

namespace corvane {

namespace {

// A tab without a window stands for the desktop.
constexpr std::string_view takeOverDesktopApp = "Zuro";

}  // namespace

void AgentIntegration::noteAgentLostWindows(const std::vector<std::string>& apps) {
  const auto now = HostClock::wallNow();
  takeoverNote_.with([&](std::optional<AgentTakeoverNote>& note) {
    std::vector<std::string> kept = note ? note->apps : std::vector<std::string>{};
    for (const auto& app : apps)
      if (std::find(kept.begin(), kept.end(), app) == kept.end()) kept.push_back(app);
    note = AgentTakeoverNote{std::move(kept), now};
  });
}

void AgentIntegration::takeOverFromAgent() {
  const auto& worker = services_.worker;
  const bool busy = worker && worker->isRunning();
  auto held = agentHeldTabIds();
  held.erase(EngineCore::displayTabId);
  auto hers = agentTabIds();
  hers.erase(EngineCore::displayTabId);

  std::vector<std::string> apps;
  if (auto* list = tabs())
    for (const auto& tab : list->tabs())
      if (hers.contains(tab->id)) apps.push_back(tab->info ? tab->info->app : std::string(takeOverDesktopApp));
  noteAgentLostWindows(apps);
  if (worker) worker->stop();

  const auto authed = core_.channel->authedIDs();
  std::vector<ViewerId> connections;
  for (ViewerId id : authed)
    if (core_.viewerIsAgent(id)) connections.push_back(id);
  const auto count = std::to_string(connections.size());
  core_.log(std::string("Take over pedido · ") + (busy ? "turno em andamento" : "sem turno") + " · " + count +
            " conexão(ões) dela · " + std::to_string(held.size()) + " janela(s) segura(s)");
  if (!connections.empty()) {
    core_.log("dono assumiu o Mac · Rodazi interrompida (" + count + " conexão(ões))");
    for (ViewerId id : connections) core_.channel->disconnect(id);
  }

  // A seat still held by a connection of hers that is already gone is freed here; the new driver takes it next.
  if (const auto seat = core_.activeViewer.get();
      seat && std::find(authed.begin(), authed.end(), *seat) == authed.end()) {
    const bool cleared = core_.activeViewer.with([&](std::optional<ViewerId>& driver) {
      if (driver != seat) return false;
      driver.reset();
      return true;
    });
    if (cleared) {
      if (services_.resetGovernor) services_.resetGovernor();
      core_.log("Take over · o Mac estava com uma conexão dela que já não existia · Mac livre");
    }
  }

  if (!held.empty() || agentIsHolding()) letHeldWindowsGo(held, "o dono assumiu");
  if (!connections.empty() || busy) broadcastAgentEvent(AgentEventKind::takenOver, std::nullopt);
}

void AgentIntegration::noteCopilot(const OwnerPresence::Change& change, const OwnerPresence& previous) {
  using Kind = OwnerPresence::Change::Kind;
  const auto now = HostClock::now();
  switch (change.kind) {
    case Kind::paused:
      copilotTally_.with([](CopilotTally& t) { t = t.paused(); });
      return;
    case Kind::resumed:
    case Kind::ended:
      copilotTally_.with([&](CopilotTally& t) { t = t.released(previous.heldSince, previous.lastOwnerInput, now); });
      if (change.kind == Kind::ended) emitCopilotSummary();
      return;
    case Kind::none:
      // Her turn ended without a hold in progress.
      if (previous.phase == OwnerPhase::agentActing && core_.presence.get() == OwnerPhase::idle) emitCopilotSummary();
      return;
  }
}

void AgentIntegration::emitCopilotSummary() {
  const auto tally = copilotTally_.with([](CopilotTally& t) { return std::exchange(t, CopilotTally{}); });
  if (auto line = tally.summary()) core_.log(*line);
}

}  // namespace corvane
