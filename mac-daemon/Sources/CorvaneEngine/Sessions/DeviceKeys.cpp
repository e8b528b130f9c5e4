#include "CorvaneEngine/Sessions/DeviceKeys.h"

#include "CorvaneCore/Pairing/TunnelProof.h"
#include "CorvaneCore/Services/LogLine.h"
#include "CorvaneEngine/Iroh/TrustBook.h"

namespace corvane {

DeviceKeys::DeviceKeys(EngineCore& core, Services services) : core_(core), services_(std::move(services)) {
  core_.route(ClientKind::deviceProof, [this](ViewerId viewer, const ClientMessage& message) {
    // The assistant's own link has no device key to prove.
    if (core_.viewerIsAgent(viewer)) return;
    if (const auto* proof = message.as<client::DeviceProof>()) checkDeviceProof(proof->signature, viewer);
  });
}

void DeviceKeys::checkDeviceProof(const std::string& signature, ViewerId viewer) {
  // The challenge is used up whatever follows: one proof per challenge.
  const auto [challenge, clientId] = core_.withViewer(viewer, [](Viewer& v) {
    return std::pair{std::exchange(v.challenge, std::nullopt), v.clientId};
  });
  const auto name = core_.channel->deviceName(viewer);
  const std::string who = name ? LogLine::field(*name) : std::string("aparelho");
  const auto& fingerprint = core_.callbacks.tlsFingerprint;
  if (!challenge || !clientId || !fingerprint) {
    core_.log(who + " mandou prova da chave sem desafio aberto · ignorada");
    return;
  }
  if (!DeviceKeyProof::verifies(signature, *fingerprint, *challenge, *clientId)) {
    core_.log(who + " · prova da chave do aparelho não confere");
    return;
  }
  core_.withViewer(viewer, [&key = clientId](Viewer& v) { v.provenKey = key; });
  core_.channel->deviceProven(viewer, *clientId);
  core_.logHello(viewer, who + " · chave do aparelho provada");
  if (services_.proven) services_.proven(viewer);
  const bool locked = services_.locked && services_.locked();
  const bool stored = services_.secretStored && services_.secretStored();
  core_.channel->send(viewer, sm::LockState{locked, holdsUnlockKey(viewer) && stored});
}

bool DeviceKeys::holdsUnlockKey(ViewerId viewer) const {
  const auto record = core_.viewer(viewer);
  if (!record || !record->deviceId || !record->provenKey) return false;
  const auto granted = unlockDevices_.read([&](const auto& grants) -> std::optional<std::string> {
    auto it = grants.find(*record->deviceId);
    if (it == grants.end()) return std::nullopt;
    return it->second;
  });
  return granted && TokenMatch::equals(*record->provenKey, *granted);
}

std::set<std::string> DeviceKeys::provenKeys(const std::string& deviceId) const {
  const auto ids = core_.channel->authedIDs();
  const std::set<ViewerId> authed(ids.begin(), ids.end());
  std::set<std::string> keys;
  core_.viewerState.read([&](const std::map<ViewerId, Viewer>& roster) {
    for (const auto& [id, v] : roster) {
      if (!authed.count(id) || v.deviceId != deviceId || v.isAgent()) continue;
      if (v.provenKey) keys.insert(*v.provenKey);
    }
  });
  return keys;
}

void DeviceKeys::setUnlockDevices(std::map<std::string, std::string> grants) {
  unlockDevices_.set(std::move(grants));
  if (services_.announceLockState) services_.announceLockState();
}

void DeviceKeys::noteTunnelEntry(const std::optional<std::string>& client, const std::optional<std::string>& device) {
  const auto& book = core_.callbacks.trustBook;
  if (!client || !book) return;
  if (!book->enteringTunnel(*client)) return;
  core_.log((device ? *device : std::string("aparelho")) + " entrou pela primeira vez pelo Vorn Tunnel");
  if (core_.callbacks.onTunnelNewDevice) core_.callbacks.onTunnelNewDevice(device ? *device : std::string("A device"));
}

}  // namespace corvane
