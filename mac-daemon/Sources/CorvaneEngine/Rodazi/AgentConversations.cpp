// Her conversations as the devices see them: the present one from the host's
// history (only its content id to a device that already holds it), and a new
// one begun on every device at once, with the history, the turn store and the
// island starting over.
#include <map>

#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Records/HeavyId.h"
#include "CorvaneEngine/Agent/AgentRunning.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"

namespace corvane {

void AgentIntegration::sendHistory(const AgentHistory& history, const AgentMode& mode, ViewerId to) {
  if (rodaziHidden(to)) return;
  const std::string modeName = mode.isFree(HostClock::wallNow()) ? "free" : "normal";
  const auto expiry = mode.wireExpiry();
  // The fields the content id is taken of; the message is written from the same fields, whose
  // type, mode and end its encoder sets again to the same values.
  auto fields = HeavyId::historyFields(history.json(), modeName, expiry);
  const auto id = HeavyId::of(fields);
  // The id the device held, swapped for this one in one step (kept when this one cannot be made).
  const auto held = core_.viewerState.with([&](std::map<ViewerId, Viewer>& roster) {
    auto& have = roster[to].have;
    auto previous = have.history;
    if (id) have = have.having(have.wallpaper, id);
    return previous;
  });
  if (id && held == id) {
    core_.channel->send(to, sm::AgentHistorySame{*id, modeName, expiry});
    core_.log("conversa igual à do aparelho · só o resumo");
    return;
  }
  core_.channel->send(to, sm::AgentHistory{std::move(fields), modeName, expiry});
}

void AgentIntegration::sendHistoryTo(ViewerId to) {
  if (!services_.worker || !services_.history) return;
  sendHistory(services_.history->get().pruned(HostClock::wallNow()), currentAgentMode(), to);
}

void AgentIntegration::agentWelcome(ViewerId to) {
  sendHistoryTo(to);
  const auto mode = currentAgentMode();
  if (mode.isFree(HostClock::wallNow()))
    core_.channel->send(to, relayEvent(AgentEventKind::mode, std::string("free"), std::nullopt, mode.wireExpiry()));
  if (auto turn = turnState()) core_.channel->send(to, *turn);
}

void AgentIntegration::announceNewConversation() {
  // A take-over note belongs to the conversation it happened in.
  takeAgentTakeoverNote();
  // Presence, the history's reset entry and a new segment of the turn store.
  recordAgentEvent(AgentEventKind::reset, std::nullopt, std::nullopt, std::nullopt, {});
  core_.channel->broadcastText(relayEvent(AgentEventKind::reset), {});
  if (auto island = islandEvent(AgentEventKind::reset, std::nullopt)) forwardIsland(*island, false);
  forgetAgentPointers();
}

}  // namespace corvane
