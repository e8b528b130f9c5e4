#include "CorvaneCore/Pairing/TunnelRelay.h"

#include <boost/json/value_from.hpp>

#include <set>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Pairing/TunnelProof.h"

namespace corvane {

namespace bj = boost::json;

namespace {
bool isHttps(std::string_view url) { return url.substr(0, 8) == "https://"; }
}  // namespace

bool TunnelRelay::isUsable() const { return isHttps(url) && !token.empty(); }

std::optional<TunnelRelay> TunnelRelay::from(const bj::value& v) {
  if (!v.is_object()) return std::nullopt;
  const auto& o = v.get_object();
  auto url = jr::text(o, "url");
  auto token = jr::text(o, "token");
  if (!url || !token) return std::nullopt;
  return TunnelRelay{std::string(*url), std::string(*token), std::string(jr::text(o, "region").value_or("")),
                     std::string(jr::text(o, "name").value_or(""))};
}

bj::object TunnelRelay::json() const { return {{"url", url}, {"token", token}, {"region", region}, {"name", name}}; }

std::vector<TunnelRelay> TunnelRelay::usable(const std::vector<TunnelRelay>& relays) {
  std::vector<TunnelRelay> out;
  std::set<std::string> seen;
  for (const auto& r : relays)
    if (r.isUsable() && seen.insert(r.url).second) out.push_back(r);
  return out;
}

std::vector<std::string> TunnelRelay::routing(const std::vector<TunnelRelay>& relays) {
  std::vector<std::string> out;
  for (const auto& r : usable(relays)) out.push_back(r.url + " " + r.token);
  return out;
}

std::optional<std::vector<std::string>> TunnelRelayChoice::relays(const std::vector<std::string>& pinned,
                                                                  bool hasAccount,
                                                                  const std::vector<TunnelRelay>& vornRelays) {
  if (!pinned.empty()) return pinned;
  if (!hasAccount) return std::nullopt;
  auto good = TunnelRelay::usable(vornRelays);
  if (good.empty()) return std::nullopt;
  std::vector<std::string> urls;
  for (const auto& r : good) urls.push_back(r.url);
  return urls;
}

std::map<std::string, std::string> TunnelRelayChoice::tokens(const std::vector<TunnelRelay>& relays,
                                                             const std::vector<std::string>& urls) {
  std::set<std::string> wanted(urls.begin(), urls.end());
  std::map<std::string, std::string> out;
  for (const auto& r : TunnelRelay::usable(relays))
    if (wanted.count(r.url)) out.emplace(r.url, r.token);
  return out;
}

bj::object IrohAdvert::json() const {
  bj::object o{{"node", node}, {"relays", bj::value_from(relays)}, {"port", port}, {"auth", TunnelProof::scheme}};
  if (relay) o["relay"] = *relay;
  if (relayToken) o["relayToken"] = *relayToken;
  if (!relayInfo.empty()) {
    bj::array info;
    for (const auto& r : relayInfo) info.emplace_back(r.json());
    o["relayInfo"] = std::move(info);
  }
  if (rescue) o["rescue"] = rescue->json();
  return o;
}

bj::object IrohAdvert::cloudRoute() const {
  bj::object o{{"node", node}, {"relays", bj::value_from(relays)}, {"port", port}, {"auth", TunnelProof::scheme}};
  if (relay) {
    o["relay"] = *relay;
  } else {
    for (const auto& r : relays)
      if (isHttps(r)) {
        o["relay"] = r;
        break;
      }
  }
  if (rescue) o["rescue"] = rescue->json();
  return o;
}

}  // namespace corvane
