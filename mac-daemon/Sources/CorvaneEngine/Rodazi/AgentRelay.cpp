// The relay between the owner's devices and the assistant's worker: requests
// in, every event of a turn out to the viewers and the history, and the
// owner's commands and her own messages routed from the dispatcher.
#include <map>
#include <utility>

#include "CorvaneCore/Agent/AgentTurnItem.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Support/AgentAwayNote.h"
#include "CorvaneEngine/Agent/AgentRunning.h"
#include "CorvaneEngine/Input/ViewerInput.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Rodazi/AgentTurnStore.h"
#include "CorvaneEngine/Sessions/PresenceKeeper.h"
#include "CorvaneEngine/Sessions/SetupState.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"

namespace corvane {

std::string AgentIntegration::leadingChars(std::string_view text, std::size_t count) {
  std::size_t i = 0, seen = 0;
  while (i < text.size()) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == count) break;
      ++seen;
    }
    ++i;
  }
  return std::string(text.substr(0, i));
}

sm::AgentEvent AgentIntegration::relayEvent(AgentEventKind kind, std::optional<std::string> text,
                                            std::optional<std::string> image, std::optional<std::string> id,
                                            std::vector<std::string> options) {
  sm::AgentEvent event;
  event.kind = kind;
  event.text = std::move(text);
  event.image = std::move(image);
  event.id = std::move(id);
  event.options = std::move(options);
  return event;
}

bool AgentIntegration::isUnattendedKind(AgentEventKind kind) {
  using K = AgentEventKind;
  return kind == K::reply || kind == K::question || kind == K::error || kind == K::takenOver || kind == K::image;
}

bool AgentIntegration::endsPointers(AgentEventKind kind) {
  using K = AgentEventKind;
  return kind == K::reset || kind == K::stopped || kind == K::takenOver || kind == K::done;
}

AgentRunning::OnEvent AgentIntegration::eventSink() {
  // Each request's events carry its number, so that what an earlier request still reports once a
  // later one's turn began is known for what it is.
  const uint64_t request = ++requests_;
  return [weak = weak_from_this(), request](AgentEventKind kind, std::optional<std::string> text) {
    if (auto self = weak.lock()) self->relayTurnEvent(request, kind, std::move(text));
  };
}

void AgentIntegration::inTurnOrder(std::function<void()> job) { turnOrder_.run(std::move(job)); }

void AgentIntegration::relayTurnEvent(uint64_t request, AgentEventKind kind, std::optional<std::string> text) {
  inTurnOrder([this, request, kind, text = std::move(text)]() mutable {
    // The worker lets a turn go before it hands on that turn's last events, so a request made in
    // between can open the next turn first: the earlier turn had ended by then, and its late end
    // would close the new one on every device.
    if (request < lastAcceptedRequest_) {
      core_.log("Rodazi: " + std::string(AgentEventKinds::rawValue(kind)) +
                " de um pedido anterior chegou depois que o turno seguinte começou · ignorado");
      return;
    }
    if (kind == AgentEventKind::accepted) lastAcceptedRequest_ = request;
    relayAgentEvent(kind, std::move(text), std::nullopt, {});
  });
}

void AgentIntegration::sendTurnState(ViewerId to) {
  // Read where it is sent, between two of her events: a turn that opens meanwhile is told after it.
  inTurnOrder([this, to] {
    if (auto turn = turnState()) core_.channel->send(to, *turn);
  });
}

void AgentIntegration::askRodazi(const std::string& text, bool voice, std::optional<int64_t> windowId,
                                 std::optional<ViewerId> from) {
  const auto& worker = services_.worker;
  if (!worker) {
    if (from) core_.channel->send(*from, relayEvent(AgentEventKind::error, std::string(notSetUpText)));
    return;
  }
  const std::string device = from ? core_.deviceName(*from) : std::string("dispositivo");
  core_.log(std::string("Rodazi: pedido") + (voice ? " da voz" : "") + " de " + device + " · " + leadingChars(text, 80));

  const auto now = HostClock::wallNow();
  // A spoken request is kept as asked (and archived with the turn), a typed one as said.
  const bool keepsSpoken = voice && AgentHistory::keeps(AgentEventKind::asked);
  if (services_.history && (keepsSpoken || !voice)) {
    const auto history = services_.history->with([&](AgentHistory& h) {
      h = voice ? h.recording(AgentEventKind::asked, text, std::nullopt, std::nullopt, {}, now)
                : h.recordingSay(text, now);
      return h;
    });
    if (services_.persist) services_.persist(history);
  }
  if (keepsSpoken)
    if (auto* store = services_.turnStore ? services_.turnStore() : nullptr)
      if (auto item = AgentTurnItem::event(AgentEventKind::asked, text, std::nullopt, {}, now))
        store->record(std::move(*item));

  sendToOtherDevices(from, relayEvent(voice ? AgentEventKind::asked : AgentEventKind::said, text));

  // Innermost first, so that she reads the away note, the take-over note, the window note, then the request.
  std::string wrapped = text;
  if (windowId)
    if (auto note = agentWindowNote(*windowId)) {
      core_.log("Rodazi: a mensagem leva a janela que o dono olhava · " + note->app +
                (note->isHers ? " (já é dela)" : ""));
      wrapped = note->prefixing(wrapped);
    }
  if (auto note = takeAgentTakeoverNote()) {
    std::string apps;
    for (const auto& app : note->apps) apps += (apps.empty() ? "" : ", ") + app;
    core_.log("Rodazi: a mensagem leva a nota de que o dono assumiu " + apps);
    wrapped = note->prefixing(wrapped);
  }
  if (ownerAway()) wrapped = AgentAwayNote::prefixing(wrapped);

  // The request as the device sent it opens the turn's activity once the worker accepts it.
  setIslandRequest(text, voice);
  worker->run(std::move(wrapped), eventSink());
}

void AgentIntegration::recordAgentEvent(AgentEventKind kind, std::optional<std::string> text,
                                        std::optional<std::string> image, std::optional<std::string> id,
                                        std::vector<std::string> options) {
  using K = AgentEventKind;
  // Only a turn's start, its end and an answer move owner presence; the lookup is spared for the rest.
  const bool stops = kind == K::done || kind == K::stopped || kind == K::reset || kind == K::takenOver;
  if (stops || kind == K::answered || kind == K::accepted)
    if (auto* presence = services_.presence ? services_.presence() : nullptr) {
      if (stops) presence->agentStopped();
      else if (kind == K::answered) presence->answered();
      else presence->agentStarted();
    }
  if (kind != K::reset && !AgentHistory::keeps(kind)) return;
  const auto now = HostClock::wallNow();
  if (services_.history) {
    const auto history = services_.history->with([&](AgentHistory& h) {
      h = h.recording(kind, text, std::move(image), id, options, now);
      return h;
    });
    if (services_.persist) services_.persist(history);
  }
  auto* store = services_.turnStore ? services_.turnStore() : nullptr;
  if (!store) return;
  if (kind == K::reset) {
    store->startNewConversation();
  } else if (auto item = AgentTurnItem::event(kind, std::move(text), std::move(id), std::move(options), now)) {
    store->record(std::move(*item));
  }
}

void AgentIntegration::broadcastAgentEvent(AgentEventKind kind, std::optional<std::string> text,
                                           std::optional<std::string> id, std::vector<std::string> options) {
  inTurnOrder([this, kind, text = std::move(text), id = std::move(id), options = std::move(options)]() mutable {
    relayAgentEvent(kind, std::move(text), std::move(id), std::move(options));
  });
}

void AgentIntegration::relayAgentEvent(AgentEventKind kind, std::optional<std::string> text,
                                       std::optional<std::string> id, std::vector<std::string> options) {
  // A turn's opening carries its activity's ref, so that devices can tell its activity apart; its
  // island text is the request that opened it. Every other event joins the island after it was
  // sent, which changes nothing the devices see and lets a streamed piece's text move there.
  std::optional<IslandEvent> island;
  if (kind == AgentEventKind::accepted) {
    island = islandEvent(kind, std::nullopt);
    if (!id && island) id = island->ref;
  }

  recordAgentEvent(kind, text, std::nullopt, id, options);
  core_.channel->broadcastText(relayEvent(kind, text, std::nullopt, id, options), rodaziHiddenViewers());
  if (endsPointers(kind)) forgetAgentPointers();

  // With people connected she is unattended only while the owner is away from the app.
  const bool unattended = isUnattendedKind(kind) && (!peopleConnected() || ownerAway());
  // Every event of a turn joins the island; what the lock screen shows of it is the island's own rule.
  if (kind != AgentEventKind::accepted) {
    // The lock screen shows a short phrase for the tool of a step; the devices got the step as reported.
    std::optional<std::string> islandText;
    if (kind == AgentEventKind::step && text) islandText = std::string(IslandStep::phrase(*text));
    else if (unattended) islandText = text;  // still asked for below
    else islandText = std::move(text);
    island = islandEvent(kind, std::move(islandText));
  }
  // The answer of a spoken turn that the hold took is pushed by the hold when it lets it go.
  const bool pushed = island && forwardIsland(*island, kind == AgentEventKind::reply && unattended);
  if (unattended && !pushed && core_.callbacks.onUnattendedAgentEvent)
    core_.callbacks.onUnattendedAgentEvent(kind, text);
}

bool AgentIntegration::peopleConnected() const {
  for (ViewerId id : core_.channel->authedIDs())
    if (!core_.viewerIsAgent(id)) return true;
  // Asked for every event of a turn: without a companion connected nobody sits at the Mac, and the
  // companion's own reading is spared.
  if (core_.channel->localIDs().empty()) return false;
  return services_.localIsPresent && services_.localIsPresent();
}

bool AgentIntegration::ownerAway() const {
  auto* presence = services_.presence ? services_.presence() : nullptr;
  return presence && presence->lastVerdict().value_or(false);
}

void AgentIntegration::sendToOtherDevices(std::optional<ViewerId> viewer, const ServerMessage& message) {
  const auto hidden = rodaziHiddenViewers();
  std::set<ViewerId> sent;
  auto ids = core_.channel->authedIDs();
  for (ViewerId id : core_.channel->localIDs()) ids.push_back(id);
  for (ViewerId id : ids) {
    if ((viewer && id == *viewer) || core_.viewerIsAgent(id) || hidden.contains(id) || !sent.insert(id).second)
      continue;
    core_.channel->send(id, message);
  }
}

std::optional<AgentWindowNote> AgentIntegration::agentWindowNote(int64_t windowId) const {
  auto* list = tabs();
  if (!list) return std::nullopt;
  for (const auto& tab : list->tabs()) {
    if (!tab->info || tab->info->id != windowId) continue;
    const auto title = tab->liveTitle.get().value_or(tab->info->title);
    return AgentWindowNote(tab->info->app, title, windowId, agentTabIds().contains(tab->id));
  }
  return std::nullopt;
}

void AgentIntegration::setAgentTakeoverNote(AgentTakeoverNote note) { takeoverNote_.set(std::move(note)); }

std::optional<AgentTakeoverNote> AgentIntegration::takeAgentTakeoverNote() {
  return takeoverNote_.with([](std::optional<AgentTakeoverNote>& note) { return std::exchange(note, std::nullopt); });
}

void AgentIntegration::forgetAgentPointers() {
  auto* input = services_.viewerInput ? services_.viewerInput() : nullptr;
  if (!input) return;
  std::lock_guard flow(core_.pointerFlow);
  input->agentPointerAt.set({});
  input->agentPointerAction.set({});
  input->agentPointerFacing.set({});
}

bool AgentIntegration::rodaziHidden(ViewerId viewer) const {
  const auto record = core_.viewer(viewer);
  if (!record || !record->deviceId) return false;
  return hiddenDevices_.read([&](const std::set<std::string>& ids) { return ids.contains(*record->deviceId); });
}

std::set<ViewerId> AgentIntegration::rodaziHiddenViewers() const {
  const auto ids = hiddenDevices_.get();
  if (ids.empty()) return {};
  return core_.viewerState.read([&](const std::map<ViewerId, Viewer>& roster) {
    std::set<ViewerId> out;
    for (const auto& [id, viewer] : roster)
      if (viewer.deviceId && ids.contains(*viewer.deviceId)) out.insert(id);
    return out;
  });
}

void AgentIntegration::setRodaziHiddenDevices(std::set<std::string> ids) {
  const auto count = ids.size();
  const bool changed = hiddenDevices_.with([&](std::set<std::string>& stored) {
    if (stored == ids) return false;
    stored = std::move(ids);
    return true;
  });
  if (!changed) return;
  core_.log("Vorn Cloud: Rodazi escondida em " + std::to_string(count) + " aparelho(s)");
  if (auto* setup = services_.setup ? services_.setup() : nullptr) setup->sendSetupToEveryone();
}

void AgentIntegration::switchRodaziMacOrb(bool on, ViewerId from) {
  auto* setup = services_.setup ? services_.setup() : nullptr;
  const std::string line = "rodazi no mac: " + core_.deviceName(from) + " pediu " + (on ? "ligar" : "desligar");
  if (!setup || !setup->stored().macOrb) {
    core_.log(line + " · este Mac não roda a Rodazi flutuante");
    return;
  }
  core_.log(line);
  if (core_.callbacks.onRodaziMacOrb) core_.callbacks.onRodaziMacOrb(on);
}

}  // namespace corvane
