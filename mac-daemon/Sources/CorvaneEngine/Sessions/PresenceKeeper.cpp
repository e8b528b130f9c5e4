#include "CorvaneEngine/Sessions/PresenceKeeper.h"

#include <vector>

#include "CorvaneCore/Outbound/ServerMessage.h"

namespace corvane {

PresenceKeeper::PresenceKeeper(EngineCore& core, Hooks hooks)
    : core_(core), hooks_(std::move(hooks)), ticker_(core.context, QueuePriority::utility) {}

PresenceKeeper::~PresenceKeeper() = default;

std::shared_ptr<PresenceKeeper> PresenceKeeper::make(EngineCore& core, Hooks hooks) {
  std::shared_ptr<PresenceKeeper> keeper(new PresenceKeeper(core, std::move(hooks)));
  keeper->join();
  return keeper;
}

void PresenceKeeper::join() {
  std::weak_ptr<PresenceKeeper> weak = weak_from_this();
  core_.route(ClientKind::presence, [weak](ViewerId id, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* p = message.as<client::Presence>();
    if (self && p) self->presence(id, p->foreground);
  });
  core_.hooks.resumeFromHold = [weak](ViewerId id) {
    if (auto self = weak.lock()) self->resumeFromHold(id);
  };
  core_.hooks.onDeparture(DepartureStep::ownerApp, [weak](ViewerId id) {
    auto self = weak.lock();
    if (!self) return;
    self->ownerApp_.with([&](OwnerApp& app) { app.presence = app.presence.forgetting(id); });
  });
  core_.hooks.onDeparture(DepartureStep::ownerPresence, [weak](ViewerId) {
    if (auto self = weak.lock()) self->ownerPresenceChanged(std::nullopt);
  });
}

// ---- The pause ----------------------------------------------------------------

void PresenceKeeper::apply(
    const std::function<OwnerPresence::Step(const OwnerPresence&, HostClock::time_point)>& step) {
  const auto now = HostClock::now();
  OwnerPresence previous, next;
  OwnerPresence::Change change;
  presence_.with([&](OwnerPresence& state) {
    previous = state;
    std::tie(next, change) = step(state, now);
    state = next;
    // The request gate reads the phase from the core.
    core_.presence.set(next.phase);
  });

  if (hooks_.noteCopilot) hooks_.noteCopilot(change, previous);

  using Kind = OwnerPresence::Change::Kind;
  switch (change.kind) {
    case Kind::paused: {
      if (hooks_.releasePress) hooks_.releasePress();
      core_.log(std::string(pausedLine));
      sm::AgentEvent paused;
      paused.kind = AgentEventKind::paused;
      core_.channel->broadcastText(paused);
      std::weak_ptr<PresenceKeeper> weak = weak_from_this();
      ticker_.start(EngineCore::presenceTick, [weak] {
        if (auto self = weak.lock()) self->tick();
      });
      break;
    }
    case Kind::ended:
      ticker_.stop();
      core_.log(std::string(endedLine));
      break;
    case Kind::resumed: {
      ticker_.stop();
      const std::string seconds = std::to_string(change.seconds);
      core_.log("Rodazi retoma após " + seconds + " s (" + change.reason + ")");
      sm::AgentEvent resumed;
      resumed.kind = AgentEventKind::resumed;
      resumed.text = change.reason;
      resumed.id = seconds;
      core_.channel->broadcastText(resumed);
      break;
    }
    case Kind::none:
      return;
  }
  if (hooks_.onOwnerPresence) hooks_.onOwnerPresence(next);
}

void PresenceKeeper::agentStarted() {
  apply([](const OwnerPresence& s, HostClock::time_point now) { return s.agentStarted(now); });
}

void PresenceKeeper::agentStopped() {
  apply([](const OwnerPresence& s, HostClock::time_point) { return s.agentStopped(); });
}

void PresenceKeeper::resume(const std::string& reason, double graceSeconds) {
  apply([&](const OwnerPresence& s, HostClock::time_point now) { return s.resume(reason, now, graceSeconds); });
}

void PresenceKeeper::ownerInput() {
  if (!hooks_.movesCursor || !hooks_.movesCursor()) return;
  apply([](const OwnerPresence& s, HostClock::time_point now) { return s.ownerInput(now); });
}

void PresenceKeeper::tick() {
  const bool secure = hooks_.secureInput && hooks_.secureInput();
  apply([secure](const OwnerPresence& s, HostClock::time_point now) { return s.tick(now, secure); });
}

// ---- The owner-in-app verdict ---------------------------------------------------

std::optional<bool> PresenceKeeper::lastVerdict() const {
  return ownerApp_.read([](const OwnerApp& app) { return app.away; });
}

OwnerInApp PresenceKeeper::ownerInApp() const {
  return ownerApp_.read([](const OwnerApp& app) { return app.presence; });
}

void PresenceKeeper::presence(ViewerId id, bool foreground) {
  if (core_.viewerIsAgent(id)) return;
  ownerApp_.with([&](OwnerApp& app) { app.presence = app.presence.with(id, foreground); });
  // The viewer may have gone while this message was on its way: its departure
  // already forgot it, so the flag set just now must not stay behind.
  if (!core_.channel->isAuthed(id))
    ownerApp_.with([&](OwnerApp& app) { app.presence = app.presence.forgetting(id); });
  ownerPresenceChanged(std::nullopt);
}

void PresenceKeeper::ownerPresenceChanged(std::optional<ViewerId> newcomer) {
  std::vector<ViewerId> agents, humans;
  for (ViewerId id : core_.channel->authedIDs()) {
    if (core_.viewerIsAgent(id)) agents.push_back(id);
    else humans.push_back(id);
  }
  const bool local = hooks_.localIsPresent && hooks_.localIsPresent();
  const auto [away, changed] = ownerApp_.with([&](OwnerApp& app) {
    const bool now = !local && app.presence.isAway(humans);
    const bool differs = !app.away || *app.away != now;
    app.away = now;
    return std::pair{now, differs};
  });
  if (changed) core_.log(std::string("dono ") + (away ? "fora do app · ela acompanha pela tela de bloqueio" : "no app"));
  if (hooks_.reviewMic) hooks_.reviewMic();
  for (ViewerId id : agents)
    if (changed || newcomer == id) core_.channel->send(id, sm::OwnerPresence{away});
}

// ---- The end of the assistant's hold ---------------------------------------------

void PresenceKeeper::resetAgentHold() {
  // The hold's timer is cancelled outside the lock.
  std::function<void()> cancelTimer;
  agentHold_.with([&](AgentHold& h) {
    cancelTimer = std::exchange(h.cancelTimer, nullptr);
    h = AgentHold{};
  });
  if (cancelTimer) cancelTimer();
}

void PresenceKeeper::resumeFromHold(ViewerId id) {
  std::function<void()> cancelTimer;
  std::optional<int64_t> lastFocus;
  const bool wasHolding = agentHold_.with([&](AgentHold& hold) {
    if (!hold.isHolding) return false;
    hold.isHolding = false;
    cancelTimer = std::exchange(hold.cancelTimer, nullptr);
    lastFocus = std::exchange(hold.lastFocus, std::nullopt);
    return true;
  });
  if (!wasHolding) return;
  if (cancelTimer) cancelTimer();

  core_.claimIfFree(id);

  const auto record = core_.viewer(id);
  const bool hasFocus = record && record->focusedTab;
  std::optional<FoundTab> found;
  if (!hasFocus && lastFocus && hooks_.tab) found = hooks_.tab(*lastFocus);
  if (found) {
    const int64_t tab = *lastFocus;
    if (hooks_.setFocus) hooks_.setFocus(id, tab);
    core_.log("Rodazi voltou a '" + found->app.value_or(std::string(noAppName)) + "'");
    std::weak_ptr<PresenceKeeper> weak = weak_from_this();
    core_.serial.enqueue([weak, tab]() -> boost::asio::awaitable<void> {
      auto self = weak.lock();
      if (!self || !self->hooks_.activate) co_return;
      auto activate = self->hooks_.activate;
      self.reset();
      co_await activate(tab);
    });
  } else {
    core_.log("Rodazi voltou ao trabalho");
  }
  if (hooks_.broadcastHolding) hooks_.broadcastHolding();
}

}  // namespace corvane
