#include "TethraState.h"

#include <boost/json.hpp>

#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"

namespace tethra::cli {

namespace json = boost::json;

TethraState::TethraState(std::shared_ptr<platform::UserDefaults> defaults, std::shared_ptr<platform::SecretStore> secrets)
    : defaults_(std::move(defaults)), secrets_(std::move(secrets)) {}

std::optional<TethraState> TethraState::openUnderHome(std::string& error) {
  auto defaults = platform::openFileDefaults(platform::defaultsFolder(), domain);
  auto secrets = platform::openFileSecretStore(platform::secretsFolder());
  if (!defaults || !secrets) {
    error = "cannot open the device's storage under HOME";
    return std::nullopt;
  }
  return TethraState(std::move(defaults), std::move(secrets));
}

std::string TethraState::newId() { return corvane::Hex::encode(corvane::Crypto::randomBytes(8)); }

std::vector<SavedMac> TethraState::macs() const {
  std::vector<SavedMac> out;
  auto text = defaults_->text(macsKey);
  if (!text) return out;
  boost::system::error_code ec;
  auto parsed = json::parse(*text, ec);
  if (ec || !parsed.is_array()) return out;
  for (const auto& v : parsed.get_array()) {
    if (!v.is_object()) continue;
    const auto& o = v.get_object();
    auto str = [&](std::string_view k) -> std::optional<std::string> {
      auto it = o.find(k);
      if (it == o.end() || !it->value().is_string()) return std::nullopt;
      return std::string(it->value().get_string());
    };
    auto id = str("id");
    auto host = str("host");
    auto port = o.if_contains("port");
    if (!id || !host || !port || !port->is_int64()) continue;
    SavedMac mac;
    mac.id = *id;
    mac.entry.host = *host;
    mac.entry.port = port->get_int64();
    mac.entry.name = str("name");
    mac.entry.fingerprint = str("fingerprint");
    if (auto hosts = o.if_contains("hosts"); hosts && hosts->is_array())
      for (const auto& h : hosts->get_array())
        if (h.is_string()) mac.entry.hosts.emplace_back(h.get_string());
    if (auto link = o.if_contains("addedByLink"); link && link->is_bool()) mac.addedByLink = link->get_bool();
    mac.entry.token = secrets_->secret(tokenService, mac.id).value_or("");
    if (auto route = secrets_->secret(routeService, mac.id)) {
      boost::system::error_code routeError;
      auto stored = json::parse(*route, routeError);
      if (!routeError) mac.iroh = IrohRoute::fromStored(stored);
    }
    out.push_back(std::move(mac));
  }
  return out;
}

std::optional<std::string> TethraState::save(const std::vector<SavedMac>& macs) {
  json::array list;
  for (const auto& m : macs) {
    if (secrets_->write(tokenService, m.id, m.entry.token) != platform::SecretStore::success)
      return std::string("cannot keep the pairing token in the secret store");
    if (m.iroh)
      if (auto error = saveRoute(m.id, *m.iroh)) return error;
    json::object o{{"id", m.id}, {"host", m.entry.host}, {"port", m.entry.port}, {"addedByLink", m.addedByLink}};
    json::array hosts;
    for (const auto& h : m.entry.hosts) hosts.emplace_back(h);
    o["hosts"] = std::move(hosts);
    if (m.entry.name) o["name"] = *m.entry.name;
    if (m.entry.fingerprint) o["fingerprint"] = *m.entry.fingerprint;
    list.push_back(std::move(o));
  }
  return defaults_->set(macsKey, platform::StoredValue(json::serialize(list)));
}

std::optional<std::string> TethraState::saveRoute(const std::string& macId, const IrohRoute& route) {
  if (secrets_->write(routeService, macId, json::serialize(route.json())) != platform::SecretStore::success)
    return std::string("cannot keep the Mac's tunnel route in the secret store");
  return std::nullopt;
}

std::optional<std::string> TethraState::deviceId() {
  if (auto stored = defaults_->text(deviceIdKey); stored && !stored->empty()) return stored;
  auto made = newId() + newId();
  if (defaults_->set(deviceIdKey, platform::StoredValue(made))) return std::nullopt;
  return made;
}

std::optional<std::array<uint8_t, 32>> TethraState::deviceKey() {
  if (auto stored = secrets_->secret(keyService, "ed25519")) {
    auto bytes = corvane::Hex::decode(*stored);
    if (bytes && bytes->size() == 32) {
      std::array<uint8_t, 32> key{};
      std::copy(bytes->begin(), bytes->end(), key.begin());
      return key;
    }
  }
  auto pair = corvane::Crypto::ed25519Generate();
  if (secrets_->write(keyService, "ed25519", corvane::Hex::encode(pair.privateKey)) != platform::SecretStore::success)
    return std::nullopt;
  return pair.privateKey;
}

}  // namespace tethra::cli
