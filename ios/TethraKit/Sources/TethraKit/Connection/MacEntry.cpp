#include "TethraKit/Connection/MacEntry.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cctype>

#include "TethraKit/Client/RandomUuid.h"

namespace tethra {

namespace json = boost::json;

namespace mac_entry_detail {

std::string lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

std::optional<std::string> nonEmpty(std::optional<std::string> s) {
  if (s && s->empty()) return std::nullopt;
  return s;
}

// "hmac1" when asked for, or when the route speaks it; nothing otherwise.
std::optional<std::string> normalisedAuth(const std::optional<std::string>& requested,
                                          const std::optional<IrohRoute>& route) {
  if ((requested && *requested == MacEntry::hmac1) || (route && route->auth && *route->auth == MacEntry::hmac1))
    return std::string(MacEntry::hmac1);
  return std::nullopt;
}

// A newer setting with another fingerprint wins it and drops the old route.
void takeFingerprint(MacEntry& e, const MirrorConfig& config) {
  if (config.fingerprint && !config.fingerprint->empty() && (!e.fingerprint || *e.fingerprint != *config.fingerprint)) {
    e.fingerprint = config.fingerprint;
    e.iroh.reset();
  }
  e.tunnelAuth = normalisedAuth(e.tunnelAuth, e.iroh);
}

// How one key of a stored record reads: missing (or null), a value, or unreadable.
enum class Read { missing, value, bad };

const json::value* present(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || it->value().is_null()) return nullptr;
  return &it->value();
}

Read text(const json::object& o, std::string_view key, std::optional<std::string>& out) {
  const auto* v = present(o, key);
  if (!v) return Read::missing;
  if (!v->is_string()) return Read::bad;
  out = std::string(v->get_string());
  return Read::value;
}

Read flag(const json::object& o, std::string_view key, std::optional<bool>& out) {
  const auto* v = present(o, key);
  if (!v) return Read::missing;
  if (!v->is_bool()) return Read::bad;
  out = v->get_bool();
  return Read::value;
}

}  // namespace mac_entry_detail

namespace med = mac_entry_detail;

MacEntry::MacEntry(std::string id_, std::string host_, int64_t port_, std::string token_,
                   std::optional<std::string> name_, std::vector<std::string> hosts_, bool fromICloud_,
                   StreamQuality quality_, StreamLimits limits_, std::optional<std::string> fingerprint_,
                   std::optional<IrohRoute> iroh_, std::optional<std::string> tunnelAuth_,
                   WindowPlacement windowPlacement_)
    : id(std::move(id_)),
      host(std::move(host_)),
      port(port_),
      token(std::move(token_)),
      name(std::move(name_)),
      hosts(MirrorConfig::mergedHosts(host, hosts_)),
      fromICloud(fromICloud_),
      quality(quality_),
      limits(limits_),
      windowPlacement(windowPlacement_),
      fingerprint(med::nonEmpty(std::move(fingerprint_))),
      iroh(std::move(iroh_)),
      tunnelAuth(med::normalisedAuth(tunnelAuth_, iroh)) {}

MacEntry::MacEntry(std::string id_, const MirrorConfig& config, std::optional<std::string> name_, bool fromICloud_)
    : MacEntry(std::move(id_), config.host, config.port, config.token, std::move(name_), config.hosts, fromICloud_,
               StreamQuality::automatic, StreamLimits::standard, config.fingerprint) {}

std::optional<MacEntry> MacEntry::from(const json::value& v) {
  using med::Read;
  if (!v.is_object()) return std::nullopt;
  const auto& o = v.get_object();
  StreamQuality quality = StreamQuality::automatic;
  if (const auto* q = med::present(o, "quality")) {
    if (!q->is_string()) return std::nullopt;
    auto read = streamQualityFromRaw(q->get_string());
    if (!read) return std::nullopt;
    quality = *read;
  }
  StreamLimits limits = StreamLimits::standard;
  if (const auto* l = med::present(o, "limits")) {
    if (!l->is_object()) return std::nullopt;
    auto read = StreamLimits::fromStored(l->get_object());
    if (!read) return std::nullopt;
    limits = *read;
  }
  limits = limits.reconciled(quality);

  std::optional<std::string> id, host, token, name, fingerprint, tunnelAuth, machine, model;
  if (med::text(o, "id", id) != Read::value) return std::nullopt;
  auto uuid = MacUuid::canonical(*id);
  if (!uuid) return std::nullopt;
  if (med::text(o, "host", host) != Read::value || med::text(o, "token", token) != Read::value) return std::nullopt;
  const auto* port = med::present(o, "port");
  if (!port || !port->is_int64()) return std::nullopt;
  if (med::text(o, "name", name) == Read::bad) return std::nullopt;
  std::vector<std::string> hosts;
  if (const auto* h = med::present(o, "hosts")) {
    if (!h->is_array()) return std::nullopt;
    for (const auto& item : h->get_array()) {
      if (!item.is_string()) return std::nullopt;
      hosts.emplace_back(item.get_string());
    }
  }
  std::optional<bool> fromICloud, addedByLink, hasConnected;
  if (med::flag(o, "fromICloud", fromICloud) == Read::bad) return std::nullopt;
  if (med::text(o, "fingerprint", fingerprint) == Read::bad) return std::nullopt;
  std::optional<IrohRoute> iroh;
  if (const auto* r = med::present(o, "iroh")) iroh = IrohRoute::fromStored(*r);
  if (med::text(o, "tunnelAuth", tunnelAuth) == Read::bad) return std::nullopt;
  WindowPlacement placement = standardWindowPlacement;
  if (const auto* p = med::present(o, "windowPlacement"); p && p->is_string())
    placement = windowPlacementFromRaw(p->get_string()).value_or(standardWindowPlacement);

  MacEntry e(*uuid, *host, port->get_int64(), *token, name, hosts, fromICloud.value_or(false),
             limits.priority == StreamPriority::sharp ? StreamQuality::sharp : StreamQuality::automatic, limits,
             fingerprint, iroh, tunnelAuth, placement);

  if (med::flag(o, "addedByLink", addedByLink) == Read::bad) return std::nullopt;
  if (med::text(o, "machine", machine) == Read::bad || med::text(o, "model", model) == Read::bad) return std::nullopt;
  if (const auto* at = med::present(o, "publishedAt")) {
    if (!at->is_number()) return std::nullopt;
    e.publishedAt = corvane::fromReferenceSeconds(at->to_number<double>());
  }
  if (med::flag(o, "hasConnected", hasConnected) == Read::bad) return std::nullopt;
  e.addedByLink = addedByLink.value_or(false);
  e.machine = machine;
  e.model = model;
  e.hasConnected = hasConnected;
  return e;
}

json::object MacEntry::json() const {
  boost::json::object o;
  o["id"] = id;
  o["host"] = host;
  o["port"] = port;
  o["token"] = token;
  if (name) o["name"] = *name;
  boost::json::array list;
  for (const auto& h : hosts) list.emplace_back(h);
  o["hosts"] = std::move(list);
  o["fromICloud"] = fromICloud;
  o["quality"] = rawValue(quality);
  o["limits"] = limits.stored();
  if (fingerprint) o["fingerprint"] = *fingerprint;
  if (iroh) o["iroh"] = iroh->json();
  if (tunnelAuth) o["tunnelAuth"] = *tunnelAuth;
  o["windowPlacement"] = rawValue(windowPlacement);
  o["addedByLink"] = addedByLink;
  if (machine) o["machine"] = *machine;
  if (model) o["model"] = *model;
  if (publishedAt) o["publishedAt"] = corvane::referenceSeconds(*publishedAt);
  if (hasConnected) o["hasConnected"] = *hasConnected;
  return o;
}

MirrorConfig MacEntry::config() const { return MirrorConfig(host, port, token, hosts, fingerprint); }

std::string MacEntry::address() const {
  return port == MirrorConfig::defaultPort ? host : host + ":" + std::to_string(port);
}

std::string MacEntry::displayName() const { return name && !name->empty() ? *name : host; }

std::optional<IrohRoute> MacEntry::dialRoute() const {
  if (!iroh) return std::nullopt;
  return iroh->announcing(tunnelAuth);
}

bool MacEntry::matches(const MirrorConfig& config) const { return token == config.token && port == config.port; }

bool MacEntry::isSameMac(const MirrorConfig& config) const {
  if (port != config.port) return false;
  if (token == config.token) return true;
  return fingerprint && config.fingerprint && med::lowered(*fingerprint) == med::lowered(*config.fingerprint);
}

MacEntry MacEntry::naming(const std::optional<std::string>& given) const {
  if (!given || given->empty() || (name && !name->empty())) return *this;
  MacEntry e = *this;
  e.name = given;
  return e;
}

MacEntry MacEntry::announcing(const std::optional<std::string>& scheme) const {
  if (!scheme || *scheme != hmac1 || (tunnelAuth && *tunnelAuth == hmac1)) return *this;
  MacEntry e = *this;
  e.tunnelAuth = std::string(hmac1);
  return e;
}

MacEntry MacEntry::refreshed(const MirrorConfig& config, const std::optional<std::string>& given) const {
  MacEntry e = *this;
  e.host = config.host;
  e.port = config.port;
  e.token = config.token;
  e.hosts = MirrorConfig::mergedHosts(config.host, config.hosts);
  e.name = given;
  e.fromICloud = true;
  e.addedByLink = false;
  med::takeFingerprint(e, config);
  return e;
}

MacEntry MacEntry::stamped(const ICloudMac& mac) const {
  MacEntry e = *this;
  if (mac.machine) e.machine = mac.machine;
  if (mac.model) e.model = mac.model;
  if (mac.publishedAt) e.publishedAt = mac.publishedAt;
  return e;
}

MacEntry MacEntry::connectedOnce() const {
  MacEntry e = *this;
  e.hasConnected = true;
  return e;
}

MacEntry MacEntry::absorbing(const MirrorConfig& config) const {
  MacEntry e = *this;
  e.host = config.host;
  e.port = config.port;
  e.token = config.token;
  std::vector<std::string> extra = config.hosts;
  extra.insert(extra.end(), hosts.begin(), hosts.end());
  e.hosts = MirrorConfig::mergedHosts(config.host, extra);
  med::takeFingerprint(e, config);
  return e;
}

MacEntry MacEntry::pairedAgain(bool byLink) const {
  MacEntry e = *this;
  e.addedByLink = addedByLink && byLink;
  return e;
}

std::optional<std::string> MacUuid::canonical(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (out[i] == '-')) return std::nullopt;
    if (dash) continue;
    if (!std::isxdigit(static_cast<unsigned char>(out[i]))) return std::nullopt;
    out[i] = char(std::toupper(static_cast<unsigned char>(out[i])));
  }
  return out;
}

std::string MacUuid::random() { return randomUuidText(); }

}  // namespace tethra
