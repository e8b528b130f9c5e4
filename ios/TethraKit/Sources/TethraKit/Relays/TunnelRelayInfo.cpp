#include "TethraKit/Relays/TunnelRelayInfo.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <cmath>
#include <map>
#include <mutex>

#include "TethraKit/Cloud/HttpsSession.h"

namespace tethra {

namespace {

std::string relayText(const boost::json::object& o, std::string_view key) {
  auto it = o.find(key);
  return it != o.end() && it->value().is_string() ? std::string(it->value().as_string()) : std::string();
}

struct RelayDirectoryTable {
  std::mutex lock;
  std::map<std::string, TunnelRelayInfo> known;
  static RelayDirectoryTable& shared() {
    static RelayDirectoryTable table;
    return table;
  }
};

}  // namespace

std::optional<TunnelRelayInfo> TunnelRelayInfo::from(const boost::json::value& v) {
  const auto* o = v.if_object();
  if (!o) return std::nullopt;
  auto url = o->find("url");
  if (url == o->end() || !url->value().is_string()) return std::nullopt;
  std::string_view u = url->value().as_string();
  if (u.rfind("https://", 0) != 0) return std::nullopt;
  TunnelRelayInfo info;
  info.url = std::string(u);
  std::string token = relayText(*o, "token");
  if (!token.empty()) info.token = std::move(token);
  info.region = relayText(*o, "region");
  info.name = relayText(*o, "name");
  return info;
}

std::optional<std::vector<TunnelRelayInfo>> TunnelRelayInfo::list(const boost::json::value* v) {
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<TunnelRelayInfo> out;
  for (const auto& element : v->as_array())
    if (auto info = from(element)) out.push_back(std::move(*info));
  if (out.empty()) return std::nullopt;
  return out;
}

boost::json::object TunnelRelayInfo::json() const {
  boost::json::object o{{"url", url}};
  if (token) o["token"] = *token;
  o["region"] = region;
  o["name"] = name;
  return o;
}

std::optional<TunnelRelayInfo> TunnelRelayInfo::fromStored(const boost::json::value& v) {
  const auto* o = v.if_object();
  if (!o) return std::nullopt;
  auto field = [&](std::string_view key) -> const boost::json::string* {
    auto it = o->find(key);
    return it != o->end() && it->value().is_string() ? &it->value().as_string() : nullptr;
  };
  const auto *url = field("url"), *region = field("region"), *name = field("name");
  if (!url || !region || !name) return std::nullopt;
  auto token = o->find("token");
  TunnelRelayInfo info{std::string(*url), std::nullopt, std::string(*region), std::string(*name)};
  if (token != o->end()) {
    if (!token->value().is_string()) return std::nullopt;
    info.token = std::string(token->value().as_string());
  }
  return info;
}

std::string RelayLabel::key(std::string_view url) {
  auto parsed = boost::urls::parse_uri_reference(url);
  if (parsed && parsed->has_authority() && !parsed->host().empty()) {
    std::string host(parsed->host());
    for (char& c : host)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return host;
  }
  return std::string(url);
}

void RelayDirectory::learn(const std::vector<TunnelRelayInfo>& infos) {
  std::vector<TunnelRelayInfo> named;
  for (const auto& i : infos)
    if (!i.name.empty() || !i.region.empty()) named.push_back(i);
  if (named.empty()) return;
  auto& table = RelayDirectoryTable::shared();
  std::lock_guard guard(table.lock);
  for (const auto& i : named) table.known[RelayLabel::key(i.url)] = TunnelRelayInfo{i.url, std::nullopt, i.region, i.name};
}

std::optional<TunnelRelayInfo> RelayDirectory::info(std::string_view url) {
  std::string key = RelayLabel::key(url);
  auto& table = RelayDirectoryTable::shared();
  std::lock_guard guard(table.lock);
  auto it = table.known.find(key);
  if (it == table.known.end()) return std::nullopt;
  return it->second;
}

std::string RelayLabel::name(const std::optional<TunnelRelayInfo>& info) {
  if (info && !info->name.empty()) return info->name;
  if (info && !info->region.empty()) return info->region;
  return std::string(unnamed);
}

std::string RelayLabel::line(std::string_view name, std::optional<int64_t> latencyMs) {
  std::string out = "Relay: " + std::string(name);
  if (latencyMs) out += " \u00b7 " + std::to_string(*latencyMs) + " ms";
  return out;
}

std::optional<std::string> RelayPing::pingURL(std::string_view relay) {
  auto parsed = boost::urls::parse_uri(relay);
  if (!parsed || parsed->scheme() != "https") return std::nullopt;
  if (!parsed->has_authority() || parsed->host().empty()) return std::nullopt;
  boost::urls::url u(*parsed);
  u.set_encoded_path(path);
  u.remove_query();
  u.remove_fragment();
  return std::string(u.buffer());
}

int64_t RelayPing::wholeMillis(corvane::HostClock::duration elapsed) {
  double ms = std::chrono::duration<double, std::milli>(elapsed).count();
  return static_cast<int64_t>(std::round(ms));
}

boost::asio::awaitable<std::optional<int64_t>> RelayPing::latencyMs(std::string relay, HttpsSession& session) {
  auto url = pingURL(relay);
  if (!url) co_return std::nullopt;
  std::optional<int64_t> best;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    HttpsRequest request;
    request.url = *url;
    request.timeout = timeout;
    auto sentAt = corvane::HostClock::now();
    auto response = co_await session.send(std::move(request));
    auto elapsed = corvane::HostClock::now() - sentAt;
    if (response.status != 200) continue;
    int64_t ms = wholeMillis(elapsed);
    if (!best || ms < *best) best = ms;
  }
  co_return best;
}

}  // namespace tethra
