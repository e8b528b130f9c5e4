#include "CorvaneCore/Pairing/Rescue.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <array>
#include <cmath>

#include "CorvaneCore/Hex.h"
#include "CorvaneCore/IsoDate.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Link/HangWatch.h"
#include "CorvaneCore/Pairing/PairedDevice.h"
#include "CorvaneCore/Pairing/TunnelProof.h"

namespace corvane {

namespace bj = boost::json;

namespace {
constexpr std::array<std::string_view, 2> kRequests = {"rescue_status", "restart_host"};
constexpr std::array<std::string_view, 3> kRefusals = {"device_not_trusted", "bad_proof", "cannot_unlock"};
constexpr std::array<std::string_view, 2> kStarts = {"kickstart", "open"};

template <std::size_t N>
std::optional<std::size_t> indexOf(const std::array<std::string_view, N>& names, std::string_view t) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == t) return i;
  return std::nullopt;
}

bool isHexDigits(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}



}  // namespace

bj::object RescueRoute::json() const { return {{"node", node}, {"port", port}}; }

std::optional<RescueRoute> RescueRoute::from(const bj::value& v) {
  if (!v.is_object()) return std::nullopt;
  auto node = jr::text(v.get_object(), "node");
  const bj::value* port = jr::present(v.get_object(), "port");
  if (!node || node->size() != 64 || !isHexDigits(*node) || !port) return std::nullopt;
  if (!port->is_int64() && !port->is_uint64()) return std::nullopt;
  auto p = jr::integer(*port);
  if (!p) return std::nullopt;
  return RescueRoute{std::string(*node), *p};
}

std::optional<RescueHello> RescueHello::fromJson(std::string_view bytes) {
  auto o = jr::parseObject(bytes);
  if (!o) return std::nullopt;
  auto t = jr::text(*o, "type");
  auto clientId = jr::text(*o, "clientId");
  auto deviceId = jr::text(*o, "deviceId");
  auto proof = jr::text(*o, "proof");
  if (!t || *t != type || !clientId || !deviceId || !proof) return std::nullopt;
  return RescueHello{std::string(*clientId), std::string(*deviceId), std::string(*proof)};
}

bj::object RescueHello::json() const {
  return {{"type", type}, {"clientId", clientId}, {"deviceId", deviceId}, {"proof", proof}};
}

std::string_view text(RescueRequest r) { return kRequests[static_cast<std::size_t>(r)]; }
std::optional<RescueRequest> rescueRequest(std::string_view raw) {
  if (auto i = indexOf(kRequests, raw)) return static_cast<RescueRequest>(*i);
  return std::nullopt;
}
std::optional<RescueRequest> rescueRequestFromJson(std::string_view bytes) {
  auto o = jr::parseObject(bytes);
  if (!o) return std::nullopt;
  auto t = jr::text(*o, "type");
  return t ? rescueRequest(*t) : std::nullopt;
}

std::string_view text(RescueRefusal r) { return kRefusals[static_cast<std::size_t>(r)]; }
std::optional<RescueRefusal> rescueRefusal(std::string_view raw) {
  if (auto i = indexOf(kRefusals, raw)) return static_cast<RescueRefusal>(*i);
  return std::nullopt;
}

std::string_view text(RescueStart s) { return kStarts[static_cast<std::size_t>(s)]; }

bj::object HostState::json() const {
  bj::object o;
  if (pid) o["pid"] = *pid;
  o["running"] = running;
  if (since) o["since"] = IsoDate::format(*since);
  return o;
}

std::string RescueReply::encoded() const {
  bj::object o;
  switch (kind) {
    case Kind::state:
      o["host"] = host.json();
      o["type"] = "rescue_state";
      break;
    case Kind::restarting:
      o["how"] = text(start);
      o["type"] = "restart_started";
      break;
    case Kind::refused:
      o["message"] = text(refusal);
      o["type"] = "error";
      break;
    case Kind::tooSoon:
      o["message"] = "too_soon";
      o["retryIn"] = seconds;
      o["type"] = "error";
      break;
    case Kind::failed:
      o["message"] = "restart_failed";
      o["type"] = "error";
      break;
  }
  return bj::serialize(o);
}

std::optional<RescueRefusal> Rescue::refusal(const RescueHello& hello, std::string_view peer,
                                             std::string_view rescueNode, std::string_view token,
                                             const TrustedDevices& trusted, const std::set<std::string>& unlockable) {
  if (hello.clientId != peer) return RescueRefusal::notTrusted;
  if (token.empty() || hello.proof.empty()) return RescueRefusal::badProof;
  if (!TokenMatch::equals(hello.proof, TunnelProof::hello(token, rescueNode, peer))) return RescueRefusal::badProof;
  if (trusted.blockedClients.count(std::string(peer))) return RescueRefusal::notTrusted;
  if (trusted.blockedDevices.count(hello.deviceId)) return RescueRefusal::notTrusted;
  auto it = trusted.byClient.find(std::string(peer));
  if (it == trusted.byClient.end() || it->second.deviceId != hello.deviceId) return RescueRefusal::notTrusted;
  if (!unlockable.count(hello.deviceId)) return RescueRefusal::cannotUnlock;
  return std::nullopt;
}

std::optional<RescueRefusal> RescueSession::admit(const RescueHello& h, const RescueContext& context) {
  auto r = Rescue::refusal(h, peer, rescueNode, context.token, context.trusted, context.unlockable);
  if (!r) hello = h;
  return r;
}

std::optional<RescueRefusal> RescueSession::mayRestart(const RescueContext& context) const {
  if (!hello) return RescueRefusal::notTrusted;
  return Rescue::refusal(*hello, peer, rescueNode, context.token, context.trusted, context.unlockable);
}

std::optional<std::vector<uint8_t>> RescueSetup::keyBytes() const {
  auto b = Hex::decode(key);
  if (!b || b->size() != Rescue::keyBytes) return std::nullopt;
  return b;
}

std::map<std::string, std::string> RescueSetup::relayTokens() const {
  std::map<std::string, std::string> out;
  if (tokenRelay && token) out[*tokenRelay] = *token;
  if (tokens)
    for (const auto& [url, t] : *tokens) out[url] = t;
  return out;
}

std::optional<RescueSetup> RescueSetup::from(const bj::value& v) {
  if (!v.is_object()) return std::nullopt;
  const auto& o = v.get_object();
  RescueSetup s;
  const bj::value* key = jr::present(o, "key");
  const bj::value* relays = jr::present(o, "relays");
  if (!key || !key->is_string() || !relays || !relays->is_array()) return std::nullopt;
  s.key = std::string(key->get_string());
  for (const auto& r : relays->get_array()) {
    if (!r.is_string()) return std::nullopt;
    s.relays.emplace_back(r.get_string());
  }
  for (auto [name, field] : {std::pair{"token", &s.token}, std::pair{"tokenRelay", &s.tokenRelay}}) {
    if (const bj::value* t = jr::present(o, name)) {
      if (!t->is_string()) return std::nullopt;
      *field = std::string(t->get_string());
    }
  }
  if (const bj::value* t = jr::present(o, "tokens")) {
    if (!t->is_object()) return std::nullopt;
    std::map<std::string, std::string> m;
    for (const auto& kv : t->get_object()) {
      if (!kv.value().is_string()) return std::nullopt;
      m[std::string(kv.key())] = std::string(kv.value().get_string());
    }
    s.tokens = std::move(m);
  }
  return s;
}

std::optional<RescueSetup> RescueSetup::fromBytes(std::string_view bytes) {
  auto o = jr::parseObject(bytes);
  if (!o) return std::nullopt;
  return from(*o);
}

bj::object RescueSetup::json() const {
  bj::array r;
  for (const auto& x : relays) r.emplace_back(x);
  bj::object o{{"key", key}, {"relays", std::move(r)}};
  if (token) o["token"] = *token;
  if (tokenRelay) o["tokenRelay"] = *tokenRelay;
  if (tokens) {
    bj::object m;
    for (const auto& [url, t] : *tokens) m[url] = t;
    o["tokens"] = std::move(m);
  }
  return o;
}

std::string RescueSetup::serialized() const { return bj::serialize(json()); }

int64_t RescueRestartGate::waitBeforeRestart(HostClock::WallTime now) const {
  if (!lastAt) return 0;
  const double since = std::chrono::duration<double>(now - *lastAt).count();
  double left = HostClock::seconds(Rescue::restartEvery) - since;
  return left > 0 ? static_cast<int64_t>(std::ceil(left)) : 0;
}

std::set<std::string> Rescue::unlockable(std::optional<std::string_view> pairedDevices) {
  std::set<std::string> out;
  if (!pairedDevices) return out;
  auto list = PairedDeviceList::fromBytes(*pairedDevices);
  if (!list) return out;
  for (const auto& d : *list)
    if (d.canUnlock()) out.insert(d.id);
  return out;
}

RescueReply Rescue::reply(std::optional<RescueStart> started) {
  return started ? RescueReply::restarting(*started) : RescueReply::failed();
}

RescueRestartPlan Rescue::restartPlan(std::optional<std::string_view> agentReport,
                                      const std::vector<int32_t>& hostPids) {
  std::optional<int32_t> managed = agentReport ? HostRelaunchPlans::managedPid(*agentReport) : std::nullopt;
  RescueRestartPlan plan;
  for (auto pid : hostPids)
    if (!managed || pid != *managed) plan.quit.push_back(pid);
  plan.start = agentReport ? RescueStart::kickstart : RescueStart::open;
  return plan;
}

std::string Rescue::agentTarget(uint32_t uid) {
  return "gui/" + std::to_string(uid) + "/" + std::string(hostAgentLabel);
}

std::vector<std::string> Rescue::kickstartArguments(uint32_t uid) { return {"kickstart", "-k", agentTarget(uid)}; }

}  // namespace corvane
