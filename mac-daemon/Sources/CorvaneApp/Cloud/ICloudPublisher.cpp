#include "CorvaneApp/Cloud/ICloudPublisher.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include "CorvaneCore/Pairing/TunnelProof.h"
#include "platform/KeyValueStore.h"

namespace corvane {

std::vector<ICloudSameMac::Ghost> ICloudPublisher::removeGhosts(platform::KeyValueStore& store,
                                                                 const ICloudMacEntry& own) {
  auto ghosts = ICloudSameMac::ghosts(own, store.dictionary());
  std::vector<ICloudSameMac::Ghost> removed;
  for (const auto& ghost : ghosts) {
    if (!store.remove(std::string(ICloudSameMac::keyPrefix) + ghost.macId)) removed.push_back(ghost);
  }
  if (!removed.empty()) store.synchronize();
  return removed;
}

std::string ICloudPublication::encoded(const Entry& entry, HostClock::WallTime now) {
  boost::json::object o;
  o["name"] = entry.name;
  boost::json::array hosts;
  for (const auto& h : entry.hosts) hosts.emplace_back(h);
  o["hosts"] = std::move(hosts);
  o["port"] = entry.port;
  o["token"] = entry.token;
  o["tunnel"] = std::string(TunnelProof::scheme);
  if (entry.fingerprint && !entry.fingerprint->empty()) o["fingerprint"] = *entry.fingerprint;
  if (!entry.model.empty()) o["model"] = entry.model;
  if (entry.machine && !entry.machine->empty()) o["machine"] = *entry.machine;
  o["publishedAt"] = ICloudSameMac::stamp(now);
  return boost::json::serialize(o);
}

bool ICloudPublication::unchanged(const Entry& entry) const {
  return lastHosts == entry.hosts && lastToken == entry.token && lastFingerprint == entry.fingerprint;
}

std::optional<ICloudPublisher::Outcome> ICloudPublication::publish(platform::KeyValueStore* store,
                                                                   const Entry& entry, HostClock::WallTime now,
                                                                   const Log& log) {
  using ICloudPublisher::Outcome;
  if (unchanged(entry)) return std::nullopt;
  Outcome outcome = Outcome::noAccount;
  if (store) {
    const auto key = std::string(ICloudSameMac::keyPrefix) + entry.macId;
    // The store refusing the value (over its quota) is a refusal like a failed synchronisation.
    if (store->set(key, StoredValue::bytes(encoded(entry, now))) || !store->synchronize()) {
      outcome = Outcome::rejected;
    } else {
      outcome = Outcome::handedOver;
      lastHosts = entry.hosts;
      lastToken = entry.token;
      lastFingerprint = entry.fingerprint;
      lastEntry = ICloudMacEntry{entry.macId, entry.machine, entry.name,
                                 entry.model.empty() ? std::nullopt : std::optional<std::string>(entry.model), now};
      removeGhosts(*store, entry.macId, "publicação", log);
    }
  }
  if (lastOutcome == outcome && outcome != Outcome::handedOver) return outcome;
  lastOutcome = outcome;
  if (!log) return outcome;
  switch (outcome) {
    case Outcome::handedOver:
      log("iCloud: " + std::to_string(entry.hosts.size()) + " endereço(s) entregues para o pareamento");
      break;
    case Outcome::rejected: log(std::string(ICloudPublisher::rejectedLine)); break;
    case Outcome::noAccount: log(std::string(ICloudPublisher::noAccountLine)); break;
  }
  return outcome;
}

void ICloudPublication::removeGhosts(platform::KeyValueStore& store, const std::optional<std::string>& macId,
                                     std::optional<std::string_view> trigger, const Log& log) const {
  if (!lastEntry || !macId || *macId != lastEntry->macId) return;
  const auto removed = ICloudPublisher::removeGhosts(store, *lastEntry);
  if (removed.empty() && !trigger) return;
  int64_t sameMachine = 0, byName = 0;
  for (const auto& g : removed) (g.rule == ICloudSameMac::Rule::sameMachine ? sameMachine : byName)++;
  std::string line = "iCloud: " + std::to_string(removed.size()) + " chave(s) antiga(s) deste Mac apagada(s) após " +
                     std::string(trigger.value_or("mudança no iCloud")) + " · " + std::to_string(sameMachine) +
                     " pelo mesmo machine, " + std::to_string(byName) + " sem machine com nome e modelo iguais";
  if (!lastEntry->machine) line += " · sem machine (IOKit não deu o UUID)";
  if (log) log(line);
}

}  // namespace corvane
