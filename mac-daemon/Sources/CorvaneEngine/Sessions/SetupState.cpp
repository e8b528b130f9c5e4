#include "CorvaneEngine/Sessions/SetupState.h"

#include "CorvaneEngine/Sessions/HelloDesk.h"

namespace corvane {

std::string_view RodaziSetupState::text(Rodazi r) {
  switch (r) {
    case Rodazi::missing: return "missing";
    case Rodazi::installing: return "installing";
    case Rodazi::ready: return "ready";
  }
  return "missing";
}

std::optional<RodaziSetupState::Rodazi> RodaziSetupState::rodaziFrom(std::string_view t) {
  for (auto r : {Rodazi::missing, Rodazi::installing, Rodazi::ready})
    if (text(r) == t) return r;
  return std::nullopt;
}

boost::json::object RodaziSetupState::json() const {
  boost::json::object o;
  o["type"] = sm::RodaziSetup::type;
  o["account"] = account;
  o["rodazi"] = text(rodazi);
  o["cloud"] = cloud;
  o["mac"] = mac;
  o["away"] = away;
  if (stage) o["stage"] = *stage;
  if (macOrb) o["macOrb"] = *macOrb;
  if (accountId) o["accountId"] = *accountId;
  if (modelProvider) o["modelProvider"] = *modelProvider;
  return o;
}

SetupState::SetupState(EngineCore& core, Services services) : core_(core), services_(std::move(services)) {}

RodaziSetupState SetupState::setupState(bool hidden) const {
  const Stored s = stored_.get();
  RodaziSetupState out;
  out.account = s.account;
  if (s.rodazi == RodaziSetupState::Rodazi::installing)
    out.rodazi = s.rodazi;
  else if (services_.hasAgent && services_.hasAgent())
    out.rodazi = RodaziSetupState::Rodazi::ready;
  else
    out.rodazi = s.rodazi;
  out.stage = s.stage;
  out.cloud = services_.cloud;
  out.mac = services_.hostName.empty() ? HelloDesk::processHostName() : services_.hostName;
  out.away = s.away;
  if (!hidden) out.macOrb = s.macOrb;
  out.accountId = s.owner.id;
  out.modelProvider = s.owner.modelProvider;
  return out;
}

RodaziSetupState SetupState::setupState(ViewerId viewer) const {
  return setupState(services_.rodaziHidden && services_.rodaziHidden(viewer));
}

void SetupState::setSetup(std::optional<bool> account, std::optional<RodaziSetupState::Rodazi> rodazi,
                          std::optional<std::string> stage, std::optional<bool> away) {
  const bool hadAccount = stored_.with([&](Stored& s) {
    const bool before = s.account;
    if (account) s.account = *account;
    if (rodazi) s.rodazi = *rodazi;
    if (away) s.away = *away;
    else s.stage = std::move(stage);
    return before;
  });
  sendSetupToEveryone();
  if (account == true && !hadAccount) {
    // Accountless devices come back and pass the account gate of their hello.
    const auto waiting = core_.channel->accountlessIDs();
    if (waiting.empty()) return;
    core_.log("conta Wendrel chegou · " + std::to_string(waiting.size()) + " aparelho(s) reconectam com acesso");
    for (ViewerId id : waiting) core_.channel->disconnect(id);
  }
}

void SetupState::setRodaziMacOrb(std::optional<bool> on) {
  const bool changed = stored_.with([&](Stored& s) {
    if (s.macOrb == on) return false;
    s.macOrb = on;
    return true;
  });
  if (changed) sendSetupToEveryone();
}

void SetupState::setOwnerAccount(OwnerAccount owner) {
  if (owner.id && owner.id->empty()) owner.id.reset();
  if (owner.modelProvider && owner.modelProvider->empty()) owner.modelProvider.reset();
  const bool changed = stored_.with([&](Stored& s) {
    if (s.owner == owner) return false;
    s.owner = std::move(owner);
    return true;
  });
  if (changed) sendSetupToEveryone();
}

void SetupState::sendSetupToEveryone() {
  auto ids = core_.channel->authedIDs();
  for (ViewerId id : core_.channel->localIDs()) ids.push_back(id);
  for (ViewerId id : ids) {
    if (core_.viewerIsAgent(id)) continue;
    core_.channel->send(id, setupState(id).message());
  }
}

}  // namespace corvane
