#include "CorvaneEngine/Sessions/AwakeSwitches.h"

#include <algorithm>

#include "CorvaneCore/Outbound/ServerMessage.h"

namespace corvane {

AwakeSwitches::AwakeSwitches(EngineCore& core, SleepGuard& guard, Hooks hooks)
    : core_(core), guard_(guard), hooks_(std::move(hooks)) {}

std::shared_ptr<AwakeSwitches> AwakeSwitches::make(EngineCore& core, SleepGuard& guard, Hooks hooks) {
  std::shared_ptr<AwakeSwitches> switches(new AwakeSwitches(core, guard, std::move(hooks)));
  switches->join();
  return switches;
}

void AwakeSwitches::join() {
  std::weak_ptr<AwakeSwitches> weak = weak_from_this();
  core_.route(ClientKind::stayAwake, [weak](ViewerId id, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::StayAwake>();
    if (self && m) self->switchStayAwake(m->on, id);
  });
  core_.route(ClientKind::lidAwake, [weak](ViewerId id, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::LidAwake>();
    if (self && m) self->switchLidAwake(m->on, id);
  });
  core_.route(ClientKind::hostUpdate, [weak](ViewerId id, const ClientMessage&) {
    if (auto self = weak.lock()) self->requestHostUpdate(id);
  });
  core_.hooks.onDeparture(DepartureStep::hostUpdate, [weak](ViewerId id) {
    auto self = weak.lock();
    if (!self) return;
    self->hostUpdate_.with([&](HostUpdate& u) { u.requesters.erase(id); });
  });
  core_.hooks.onDeparture(DepartureStep::sleepGuard, [weak](ViewerId) {
    if (auto self = weak.lock()) self->refreshDeviceCount();
  });
}

bool AwakeSwitches::isPersonMain(ViewerId id) const {
  const auto record = core_.viewer(id);
  return record && record->isPersonMain();
}

std::vector<ViewerId> AwakeSwitches::hostUpdateAudience() const {
  std::vector<ViewerId> out;
  for (ViewerId id : core_.channel->authedIDs())
    if (isPersonMain(id)) out.push_back(id);
  return out;
}

void AwakeSwitches::toAudience(const ServerMessage& message) const {
  for (ViewerId id : hostUpdateAudience()) core_.channel->send(id, message);
}

// ---- Stay awake ---------------------------------------------------------------------

void AwakeSwitches::setStayAwake(bool on) {
  if (guard_.option() == on) return;
  guard_.setOption(on);  // the guard logs its own settle line
  toAudience(sm::StayAwake{on});
}

void AwakeSwitches::switchStayAwake(bool on, ViewerId from) {
  const std::string name = core_.deviceName(from);
  if (!isPersonMain(from)) {
    core_.log("sono: " + name + " pediu manter acordado " + (on ? "ligado" : "desligado") +
              " · ignorado (não é aparelho)");
    return;
  }
  core_.log("sono: " + name + " " + (on ? "ligou" : "desligou") + " manter acordado");
  if (guard_.option() == on) {
    core_.channel->send(from, sm::StayAwake{on});
    return;
  }
  setStayAwake(on);
  if (core_.callbacks.onStayAwakeChanged) core_.callbacks.onStayAwakeChanged(on);
}

// ---- Lid awake ----------------------------------------------------------------------

void AwakeSwitches::applyLid(const std::function<LidAwakeGate::Change(LidAwakeGate&)>& change, bool deviceCount) {
  LidAwakeGate::Change c;
  {
    // One order for every change of the gate and the wish it sends the
    // application, so the application sees the wanted states as they arose.
    std::lock_guard order(core_.deviceCountLock);
    if (deviceCount) {
      int64_t count = 0;
      if (hooks_.deviceCount) {
        count = hooks_.deviceCount();
      } else {
        std::set<std::string> devices;
        for (ViewerId id : hostUpdateAudience())
          devices.insert(core_.viewer(id)->deviceId.value_or("#" + std::to_string(id)));
        count = static_cast<int64_t>(devices.size());
      }
      c = lid_.setDevices(count);
      guard_.setDevices(count);  // the guard logs its own settle line
    } else {
      c = change(lid_);
    }
    if (c.holdChange && core_.callbacks.onLidAwakeWanted) core_.callbacks.onLidAwakeWanted(*c.holdChange);
  }
  if (c.holdChange) core_.log(std::string("tampa fechada: ") + (*c.holdChange ? "pedir" : "soltar") + " a trava");
  if (c.snapshotChanged && lid_.supported()) toAudience(sm::LidAwake{lid_.snapshot().json()});
}

void AwakeSwitches::refreshDeviceCount() { applyLid(nullptr, true); }

void AwakeSwitches::setLidAwakeSupported(bool supported) {
  applyLid([&](LidAwakeGate& g) { return g.setSupported(supported); }, false);
}

void AwakeSwitches::setLidAwake(bool on) {
  applyLid([&](LidAwakeGate& g) { return g.setOption(on); }, false);
}

void AwakeSwitches::setLidAwakeStatus(LidHelperStatus helper, bool active, std::optional<std::string> reason) {
  applyLid([&](LidAwakeGate& g) { return g.setStatus(helper, active, reason); }, false);
}

void AwakeSwitches::switchLidAwake(bool on, ViewerId from) {
  const std::string name = core_.deviceName(from);
  if (!isPersonMain(from) || !lid_.supported()) {
    core_.log("tampa fechada: " + name + " pediu " + (on ? "ligar" : "desligar") + " · ignorado");
    return;
  }
  core_.log("tampa fechada: " + name + " " + (on ? "ligou" : "desligou") + " a opção");
  if (lid_.option() == on) {
    core_.channel->send(from, sm::LidAwake{lid_.snapshot().json()});
    return;
  }
  setLidAwake(on);
  if (core_.callbacks.onLidAwakeChanged) core_.callbacks.onLidAwakeChanged(on);
}

// ---- Host update --------------------------------------------------------------------------

std::optional<HostUpdateState> AwakeSwitches::hostUpdateState() const {
  return hostUpdate_.read([](const HostUpdate& u) { return u.state; });
}

void AwakeSwitches::requestHostUpdate(ViewerId from) {
  if (!isPersonMain(from) || !core_.callbacks.onHostUpdateRequest) return;
  const auto held = hostUpdate_.with([&](HostUpdate& u) {
    u.requesters.insert(from);
    return u.state;
  });
  core_.log(core_.deviceName(from) + " pediu para atualizar o host" + (held ? " · já em andamento" : ""));
  if (held) core_.channel->send(from, sm::HostUpdate{held->json()});
  core_.callbacks.onHostUpdateRequest();
}

void AwakeSwitches::announceHostUpdate(const HostUpdateState& state) {
  hostUpdate_.with([&](HostUpdate& u) {
    if (state.isFinished()) {
      u.state.reset();
      u.requesters.clear();
    } else {
      u.state = state;
    }
  });
  std::string line = "atualização pedida pelo aparelho · " + std::string(raw(state.phase));
  if (state.target) line += " · " + *state.target;
  if (state.reason) line += " · " + *state.reason;
  core_.log(line);
  toAudience(sm::HostUpdate{state.json()});
}

UpdateUsage AwakeSwitches::updateUsage() const {
  UpdateUsage usage;
  for (ViewerId id : core_.channel->authedIDs())
    if (!core_.viewerIsAgent(id)) ++usage.connections;
  const auto seat = core_.activeViewer.get();
  const bool personSeat = seat && !core_.viewerIsAgent(*seat);
  usage.personDrives = personSeat;
  usage.agentTurn = hooks_.agentTurn && hooks_.agentTurn();
  usage.lastPersonInput = core_.lastPersonInput.get();
  if (personSeat) {
    const auto requesters = hostUpdate_.read([](const HostUpdate& u) { return u.requesters; });
    const auto seatDevice = core_.viewer(*seat).value_or(Viewer{}).deviceId;
    const bool seatAsked = requesters.count(*seat) > 0;
    const bool sameDeviceAsked =
        seatDevice && std::any_of(requesters.begin(), requesters.end(), [&](ViewerId r) {
          const auto record = core_.viewer(r);
          return record && record->deviceId == seatDevice;
        });
    usage.otherPersonDrives = !seatAsked && !sameDeviceAsked;
  }
  return usage;
}

void AwakeSwitches::welcomeExtras(ViewerId id) {
  if (lid_.supported()) core_.channel->send(id, sm::LidAwake{lid_.snapshot().json()});
  if (auto held = hostUpdateState()) core_.channel->send(id, sm::HostUpdate{held->json()});
}

}  // namespace corvane
