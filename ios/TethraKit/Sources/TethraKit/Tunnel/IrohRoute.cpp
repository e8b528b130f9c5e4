#include "TethraKit/Tunnel/IrohRoute.h"

#include <arpa/inet.h>

#include "TethraKit/BuildSettings.h"
#include "TethraKit/Tunnel/TunnelProof.h"

namespace tethra {

namespace {

std::optional<std::string> routeNonEmpty(const boost::json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || !it->value().is_string() || it->value().as_string().empty()) return std::nullopt;
  return std::string(it->value().as_string());
}

std::optional<int64_t> routeInteger(const boost::json::value& v) {
  if (v.is_int64()) return v.as_int64();
  if (v.is_uint64() && v.as_uint64() <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(v.as_uint64());
  return std::nullopt;
}

}  // namespace

std::optional<IrohRoute> IrohRoute::fromAuthOk(const boost::json::object& authOk) {
  auto it = authOk.find("iroh");
  if (it == authOk.end() || !it->value().is_object()) return std::nullopt;
  const auto& o = it->value().as_object();
  auto node = routeNonEmpty(o, "node");
  if (!node) return std::nullopt;
  IrohRoute r;
  r.node = *node;
  r.relay = routeNonEmpty(o, "relay");
  if (auto relays = o.find("relays"); relays != o.end() && relays->value().is_array()) {
    std::vector<std::string> list;
    bool allText = true;
    for (const auto& e : relays->value().as_array()) {
      if (!e.is_string()) {
        allText = false;
        break;
      }
      list.emplace_back(e.as_string());
    }
    if (allText) r.relays = std::move(list);
  }
  if (auto port = o.find("port"); port != o.end()) r.port = routeInteger(port->value()).value_or(0);
  r.relayToken = routeNonEmpty(o, "relayToken");
  r.auth = routeNonEmpty(o, "auth");
  if (auto rescue = o.find("rescue"); rescue != o.end()) r.rescue = RescueRoute::from(rescue->value());
  auto info = o.find("relayInfo");
  r.relayInfo = TunnelRelayInfo::list(info == o.end() ? nullptr : &info->value());
  return r;
}

boost::json::object IrohRoute::json() const {
  boost::json::object o{{"node", node}};
  if (relay) o["relay"] = *relay;
  boost::json::array list;
  for (const auto& r : relays) list.emplace_back(r);
  o["relays"] = std::move(list);
  o["port"] = port;
  if (relayToken) o["relayToken"] = *relayToken;
  if (auth) o["auth"] = *auth;
  if (rescue) o["rescue"] = rescue->json();
  if (relayInfo) {
    boost::json::array infos;
    for (const auto& i : *relayInfo) infos.emplace_back(i.json());
    o["relayInfo"] = std::move(infos);
  }
  return o;
}

std::optional<IrohRoute> IrohRoute::fromStored(const boost::json::value& v) {
  const auto* o = v.if_object();
  if (!o) return std::nullopt;
  auto node = o->find("node");
  auto relays = o->find("relays");
  auto port = o->find("port");
  if (node == o->end() || !node->value().is_string()) return std::nullopt;
  if (relays == o->end() || !relays->value().is_array()) return std::nullopt;
  if (port == o->end() || !routeInteger(port->value())) return std::nullopt;
  IrohRoute r;
  r.node = std::string(node->value().as_string());
  for (const auto& e : relays->value().as_array()) {
    if (!e.is_string()) return std::nullopt;
    r.relays.emplace_back(e.as_string());
  }
  r.port = *routeInteger(port->value());
  auto optionalText = [&](std::string_view key, std::optional<std::string>& into) {
    auto it = o->find(key);
    if (it == o->end() || it->value().is_null()) return true;
    if (!it->value().is_string()) return false;
    into = std::string(it->value().as_string());
    return true;
  };
  if (!optionalText("relay", r.relay) || !optionalText("relayToken", r.relayToken) || !optionalText("auth", r.auth))
    return std::nullopt;
  if (auto rescue = o->find("rescue"); rescue != o->end() && !rescue->value().is_null()) {
    // Its own coded form, read back without the advert's checks on the node.
    const auto* stored = rescue->value().if_object();
    if (!stored) return std::nullopt;
    auto rescueNode = stored->find("node");
    auto rescuePort = stored->find("port");
    if (rescueNode == stored->end() || !rescueNode->value().is_string()) return std::nullopt;
    if (rescuePort == stored->end() || !routeInteger(rescuePort->value())) return std::nullopt;
    r.rescue = RescueRoute{std::string(rescueNode->value().as_string()), *routeInteger(rescuePort->value())};
  }
  if (auto infos = o->find("relayInfo"); infos != o->end() && !infos->value().is_null()) {
    if (!infos->value().is_array()) return std::nullopt;
    std::vector<TunnelRelayInfo> list;
    for (const auto& e : infos->value().as_array()) {
      auto info = TunnelRelayInfo::fromStored(e);
      if (!info) return std::nullopt;
      list.push_back(std::move(*info));
    }
    r.relayInfo = std::move(list);
  }
  return r;
}

bool IrohRoute::speaksProof() const { return auth && *auth == TunnelProof::scheme; }

IrohRoute IrohRoute::announcing(const std::optional<std::string>& scheme) const {
  IrohRoute copy = *this;
  if (scheme) copy.auth = scheme;
  return copy;
}

std::map<std::string, std::string> IrohRoute::relayTokens() const { return relayTokens(BuildSettings::relayDomain); }

std::map<std::string, std::string> IrohRoute::relayTokens(std::string_view relayDomain) const {
  std::map<std::string, std::string> own;
  if (relayInfo)
    for (const auto& i : *relayInfo)
      if (i.token) own.emplace(i.url, *i.token);  // the first entry of a URL wins
  std::map<std::string, std::string> out;
  for (const auto& url : relays) {
    if (out.count(url)) continue;
    auto it = own.find(url);
    std::optional<std::string> candidate = it != own.end() ? std::optional<std::string>(it->second) : relayToken;
    if (!candidate) continue;
    if (auto kept = RelayTokenScope::token(url, candidate, relayDomain)) out.emplace(url, *kept);
  }
  return out;
}

std::optional<std::string> IrohRoute::socketAddress(std::string_view host, int64_t port) {
  auto trim = [](char c) { return c == '[' || c == ']' || c == ' '; };
  while (!host.empty() && trim(host.front())) host.remove_prefix(1);
  while (!host.empty() && trim(host.back())) host.remove_suffix(1);
  std::string h(host);
  unsigned char buffer[16];
  if (inet_pton(AF_INET, h.c_str(), buffer) == 1) return h + ":" + std::to_string(port);
  if (inet_pton(AF_INET6, h.c_str(), buffer) == 1) return "[" + h + "]:" + std::to_string(port);
  return std::nullopt;
}

std::vector<std::string> IrohRoute::directAddresses(const std::vector<std::string>& hosts) const {
  std::vector<std::string> out;
  if (port <= 0) return out;
  for (const auto& h : hosts)
    if (auto a = socketAddress(h, port)) out.push_back(*a);
  return out;
}

std::vector<std::string> IrohRoute::rescueAddresses(const std::vector<std::string>& hosts) const {
  std::vector<std::string> out;
  if (!rescue || rescue->port <= 0) return out;
  for (const auto& h : hosts)
    if (auto a = socketAddress(h, rescue->port)) out.push_back(*a);
  return out;
}

}  // namespace tethra
