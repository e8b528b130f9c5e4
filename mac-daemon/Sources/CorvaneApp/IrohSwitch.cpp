#include "CorvaneApp/IrohSwitch.h"

#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "platform/UserDefaults.h"

namespace corvane {

namespace {

std::string_view trimmedOfBlanks(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The stored list, when it reads as a JSON array of relays.
std::optional<std::vector<TunnelRelay>> storedRelays(const platform::UserDefaults& defaults) {
  auto data = defaults.data(IrohSwitch::vornRelaysKey);
  if (!data) return std::nullopt;
  boost::system::error_code ec;
  auto parsed = boost::json::parse(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()), ec);
  if (ec || !parsed.is_array()) return std::nullopt;
  std::vector<TunnelRelay> out;
  for (const auto& v : parsed.as_array()) {
    auto relay = TunnelRelay::from(v);
    if (!relay) return std::nullopt;
    out.push_back(std::move(*relay));
  }
  return out;
}

}  // namespace

std::string IrohSwitch::vornRelay(const platform::UserDefaults& defaults) {
  auto stored = defaults.text(vornRelayKey);
  return stored && !stored->empty() ? *stored : std::string(defaultRelay);
}

std::vector<TunnelRelay> IrohSwitch::vornRelays(const platform::UserDefaults& defaults) {
  if (auto stored = storedRelays(defaults)) {
    auto usable = TunnelRelay::usable(*stored);
    if (!usable.empty()) return usable;
  }
  auto token = defaults.text(relayTokenKey);
  if (token && !token->empty()) return {TunnelRelay{vornRelay(defaults), *token, "", ""}};
  return {};
}

std::vector<std::string> IrohSwitch::pinned(const platform::UserDefaults& defaults) {
  std::vector<std::string> out;
  const auto text = defaults.text(relaysKey).value_or("");
  std::string_view rest = text;
  while (true) {
    const auto comma = rest.find(',');
    const auto piece = trimmedOfBlanks(rest.substr(0, comma));
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

std::optional<IrohRelaySetting> IrohSwitch::relay(const platform::UserDefaults& defaults, bool hasAccount) {
  const auto account = vornRelays(defaults);
  auto urls = TunnelRelayChoice::relays(pinned(defaults), hasAccount, account);
  if (!urls) return std::nullopt;
  auto tokens = TunnelRelayChoice::tokens(account, *urls);
  return IrohRelaySetting(std::move(*urls), tokens);
}

bool IrohSwitch::adopt(platform::UserDefaults& defaults, const std::vector<TunnelRelay>& relays) {
  const auto usable = TunnelRelay::usable(relays);
  const auto current = vornRelays(defaults);
  if (usable.empty() || usable == current) return false;
  boost::json::array list;
  for (const auto& r : usable) list.push_back(r.json());
  const auto encoded = boost::json::serialize(list);
  if (defaults.set(vornRelaysKey, StoredValue::Bytes(encoded.begin(), encoded.end()))) return false;
  defaults.set(vornRelayKey, usable.front().url);
  defaults.set(relayTokenKey, usable.front().token);
  return TunnelRelay::routing(usable) != TunnelRelay::routing(current);
}

}  // namespace corvane
