#include "CorvaneCore/Pairing/TrustedDevices.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cmath>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Pairing/PairedDevice.h"

namespace corvane {

namespace bj = boost::json;

bool TrustedDevices::blocks(std::optional<std::string_view> client, std::optional<std::string_view> deviceId) const {
  if (client && blockedClients.count(std::string(*client))) return true;
  if (deviceId && blockedDevices.count(std::string(*deviceId))) return true;
  return false;
}

bool TrustedDevices::allows(std::string_view peer, std::optional<std::string_view> helloClient,
                            std::optional<std::string_view> deviceId) const {
  auto it = byClient.find(std::string(peer));
  if (it == byClient.end()) return false;
  return helloClient && *helloClient == peer && deviceId && *deviceId == it->second.deviceId;
}

TrustedDevices TrustedDevices::recording(std::string_view client, std::string_view deviceId,
                                         std::optional<std::string> name, HostClock::WallTime at) const {
  if (client.empty() || deviceId.empty()) return *this;
  // The same bounds as the Mac's list of devices: an id too long to be one
  // (a client id is a 64-digit key, a device id a short identifier) is never
  // recorded, since cut it could name another device or client, and a name
  // keeps its first characters, so a trusted client cannot grow the file.
  if (!PairedDeviceList::idFits(client) || !PairedDeviceList::idFits(deviceId)) return *this;
  if (name) name = PairedDeviceList::keptName(*name);
  std::string c(client), d(deviceId);
  auto existing = byClient.find(c);
  if (!blockedClients.count(c) && !blockedDevices.count(d) && existing != byClient.end() &&
      existing->second.deviceId == d && existing->second.name == name)
    return *this;

  TrustedDevices out;
  for (const auto& [key, entry] : byClient)
    if (key == c || entry.deviceId != d) out.byClient.emplace(key, entry);
  auto since = existing != byClient.end() ? existing->second.since : at;
  out.byClient[c] = Entry{d, std::move(name), since};
  out.blockedClients = blockedClients;
  out.blockedClients.erase(c);
  out.blockedDevices = blockedDevices;
  out.blockedDevices.erase(d);
  for (const auto& t : tunnelClients)
    if (out.byClient.count(t)) out.tunnelClients.insert(t);
  return out;
}

TrustedDevices TrustedDevices::forgetting(std::string_view deviceId) const {
  TrustedDevices out;
  out.blockedClients = blockedClients;
  out.blockedDevices = blockedDevices;
  out.tunnelClients = tunnelClients;
  for (const auto& [key, entry] : byClient) {
    if (entry.deviceId == deviceId) {
      out.blockedClients.insert(key);
      out.tunnelClients.erase(key);
    } else {
      out.byClient.emplace(key, entry);
    }
  }
  out.blockedDevices.insert(std::string(deviceId));
  return out;
}

TrustedDevices TrustedDevices::dropping(std::string_view deviceId) const {
  TrustedDevices out = *this;
  for (auto it = out.byClient.begin(); it != out.byClient.end();) {
    if (it->second.deviceId != deviceId) {
      ++it;
      continue;
    }
    out.tunnelClients.erase(it->first);
    it = out.byClient.erase(it);
  }
  return out;
}

std::pair<TrustedDevices, bool> TrustedDevices::enteringTunnel(std::string_view client) const {
  if (tunnelClients.count(std::string(client))) return {*this, false};
  TrustedDevices out = *this;
  out.tunnelClients.insert(std::string(client));
  return {std::move(out), true};
}

// File format: {"byClient": {client: {"deviceId", "name"?, "since"}}, "blockedClients": [..],
// "blockedDevices": [..], "tunnelClients": [..]}; "since" in seconds since 2001-01-01 UTC.
// A null member counts as missing; a missing "tunnelClients" (files from before tunnel
// entries were tracked) means every known client has entered already.
namespace {

std::optional<double> number(const bj::value& v) {
  if (v.is_double()) return v.get_double();
  if (v.is_int64()) return static_cast<double>(v.get_int64());
  if (v.is_uint64()) return static_cast<double>(v.get_uint64());
  return std::nullopt;
}

bool readSet(const bj::object& o, std::string_view key, std::set<std::string>& out, bool& present) {
  present = false;
  const bj::value* v = jr::present(o, key);
  if (!v) return true;
  if (!v->is_array()) return false;
  present = true;
  for (const auto& e : v->get_array()) {
    if (!e.is_string()) return false;
    out.insert(std::string(e.get_string()));
  }
  return true;
}

bj::array writeSet(const std::set<std::string>& s) {
  bj::array a;
  for (const auto& x : s) a.emplace_back(x);
  return a;
}
}  // namespace

namespace {

std::optional<TrustedDevices> decoded(const bj::value& v, std::string& why) {
  if (!v.is_object()) {
    why = "the top level is not an object";
    return std::nullopt;
  }
  const auto& o = v.get_object();
  TrustedDevices book;
  if (const bj::value* by = jr::present(o, "byClient")) {
    if (!by->is_object()) {
      why = "\"byClient\" is not an object";
      return std::nullopt;
    }
    for (const auto& kv : by->get_object()) {
      const std::string at = "\"byClient\" entry";
      if (!kv.value().is_object()) {
        why = at + " is not an object";
        return std::nullopt;
      }
      const auto& e = kv.value().get_object();
      const bj::value* deviceId = jr::present(e, "deviceId");
      const bj::value* since = jr::present(e, "since");
      const bj::value* name = jr::present(e, "name");
      if (!deviceId || !deviceId->is_string()) {
        why = at + ": \"deviceId\" is " + (deviceId ? "not text" : "missing");
        return std::nullopt;
      }
      auto seconds = since ? number(*since) : std::nullopt;
      if (!seconds || !std::isfinite(*seconds)) {
        why = at + ": \"since\" is " + (since ? "not a finite number" : "missing");
        return std::nullopt;
      }
      if (name && !name->is_string()) {
        why = at + ": \"name\" is not text";
        return std::nullopt;
      }
      TrustedDevices::Entry entry{std::string(deviceId->get_string()),
                                  name ? std::optional<std::string>(std::string(name->get_string())) : std::nullopt,
                                  fromReferenceSeconds(*seconds)};
      book.byClient.emplace(std::string(kv.key()), std::move(entry));
    }
  }
  bool present = false;
  for (auto [key, set] : {std::pair{"blockedClients", &book.blockedClients},
                          std::pair{"blockedDevices", &book.blockedDevices},
                          std::pair{"tunnelClients", &book.tunnelClients}})
    if (!readSet(o, key, *set, present)) {
      why = "\"" + std::string(key) + "\" is not a list of texts";
      return std::nullopt;
    }
  // `present` now tells of "tunnelClients", the last one read.
  if (!present)
    for (const auto& kv : book.byClient) book.tunnelClients.insert(kv.first);
  return book;
}

}  // namespace

std::optional<TrustedDevices> TrustedDevices::from(const bj::value& v) {
  std::string why;
  return decoded(v, why);
}

std::optional<TrustedDevices> TrustedDevices::fromBytes(std::string_view bytes) {
  std::string why;
  return fromBytes(bytes, why);
}

std::optional<TrustedDevices> TrustedDevices::fromBytes(std::string_view bytes, std::string& why) {
  bj::error_code ec;
  auto v = bj::parse(bytes, ec);
  if (ec) {
    why = "not JSON: " + ec.message();
    return std::nullopt;
  }
  return decoded(v, why);
}

bj::object TrustedDevices::json() const {
  bj::object by;
  for (const auto& [client, entry] : byClient) {
    bj::object e{{"deviceId", entry.deviceId}, {"since", referenceSeconds(entry.since)}};
    if (entry.name) e["name"] = *entry.name;
    by[client] = std::move(e);
  }
  return {{"byClient", std::move(by)},
          {"blockedClients", writeSet(blockedClients)},
          {"blockedDevices", writeSet(blockedDevices)},
          {"tunnelClients", writeSet(tunnelClients)}};
}

std::string TrustedDevices::serialized() const { return bj::serialize(json()); }

IrohHello IrohHello::verdict(bool overIroh, std::optional<std::string_view> role, std::optional<std::string_view> peer,
                             std::optional<std::string_view> clientId, std::optional<std::string_view> deviceId,
                             const TrustedDevices& trusted) {
  bool localRole = role && (*role == "agent" || *role == "local");
  if (!overIroh) {
    if (localRole) return accept(false);
    if (!clientId || clientId->empty()) return accept(false);
    if (!deviceId) return accept(false);
    return accept(!deviceId->empty());
  }
  if (localRole) return refuse(roleNotAllowed);
  if (!peer || !clientId || *clientId != *peer) return refuse(notTrusted);
  if (!deviceId || deviceId->empty()) return refuse(notTrusted);
  if (trusted.blocks(*peer, *deviceId)) return refuse(notTrusted);
  auto it = trusted.byClient.find(std::string(*peer));
  if (it != trusted.byClient.end() && it->second.deviceId == *deviceId) return accept(false);
  return welcome();
}

}  // namespace corvane
