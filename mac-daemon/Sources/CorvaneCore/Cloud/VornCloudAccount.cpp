#include "CorvaneCore/Cloud/VornCloudAccount.h"

#include "CorvaneCore/Cloud/StrictJson.h"

namespace corvane {

namespace {

using boost::json::object;
using boost::json::value;

std::optional<VornCloudAccount::Account> readAccount(const value& v) {
  if (!v.is_object()) return std::nullopt;
  const object& o = v.get_object();
  VornCloudAccount::Account a;
  if (!StrictJson::read(o, "id", a.id) || !StrictJson::read(o, "email", a.email)) return std::nullopt;
  if (auto* apps = StrictJson::member(o, "nativeApps")) {
    if (!apps->is_object()) return std::nullopt;
    std::map<std::string, bool> map;
    for (const auto& [k, on] : apps->get_object()) {
      if (!on.is_bool()) return std::nullopt;
      map[std::string(k)] = on.get_bool();
    }
    a.nativeApps = std::move(map);
  }
  return a;
}

std::optional<VornCloudAccount::Token> readToken(const value& v) {
  if (!v.is_object()) return std::nullopt;
  VornCloudAccount::Token t;
  if (!StrictJson::read(v.get_object(), "id", t.id) || !StrictJson::read(v.get_object(), "label", t.label))
    return std::nullopt;
  return t;
}

std::optional<VornCloudAccount::Relay> readRelay(const value& v) {
  if (!v.is_object()) return std::nullopt;
  VornCloudAccount::Relay r;
  if (!StrictJson::read(v.get_object(), "url", r.url) || !StrictJson::read(v.get_object(), "token", r.token))
    return std::nullopt;
  return r;
}

}  // namespace

std::optional<VornCloudAccount> VornCloudAccount::from(const value& v) {
  if (!v.is_object()) return std::nullopt;
  const object& o = v.get_object();
  VornCloudAccount out;
  auto* account = StrictJson::member(o, "account");
  auto* token = StrictJson::member(o, "token");
  if (!account || !token) return std::nullopt;
  auto a = readAccount(*account);
  auto t = readToken(*token);
  if (!a || !t) return std::nullopt;
  out.account = std::move(*a);
  out.token = std::move(*t);
  if (!StrictJson::read(o, "model", out.model) || !StrictJson::read(o, "modelProvider", out.modelProvider))
    return std::nullopt;
  if (auto* r = StrictJson::member(o, "relay")) {
    out.relay = readRelay(*r);
    if (!out.relay) return std::nullopt;
  }
  if (auto* list = StrictJson::member(o, "relays")) {
    out.relays = StrictJson::list<TunnelRelay>(*list, [](const value& e) { return TunnelRelay::from(e); });
    if (!out.relays) return std::nullopt;
  }
  if (auto* list = StrictJson::member(o, "disabledDevices")) {
    out.disabledDevices = StrictJson::list<std::string>(*list, StrictJson::text);
    if (!out.disabledDevices) return std::nullopt;
  }
  return out;
}

std::vector<TunnelRelay> VornCloudAccount::tunnelRelays() const {
  if (relays) {
    auto usable = TunnelRelay::usable(*relays);
    if (!usable.empty()) return usable;
  }
  if (relay) return {TunnelRelay{relay->url, relay->token, "", ""}};
  return {};
}

}  // namespace corvane
