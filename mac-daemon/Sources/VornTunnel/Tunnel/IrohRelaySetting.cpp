#include "VornTunnel/Tunnel/IrohRelaySetting.h"

#include <boost/url/parse.hpp>

#include <algorithm>

namespace corvane {
namespace {

bool startsWithHttps(std::string_view s) { return s.rfind("https://", 0) == 0; }

// A relay entry the transport can take: an absolute URL with a host.
bool acceptableRelayUrl(std::string_view url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  return parsed && parsed->has_authority() && !parsed->host().empty();
}

}  // namespace

#ifndef VORN_DEFAULT_RELAYS
#define VORN_DEFAULT_RELAYS ""
#endif

std::vector<IrohRelayEntry> IrohRelayMode::defaultRelays() {
  std::vector<IrohRelayEntry> out;
  std::string_view list = VORN_DEFAULT_RELAYS;
  while (!list.empty()) {
    auto comma = list.find(',');
    auto url = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    while (!url.empty() && url.front() == ' ') url.remove_prefix(1);
    while (!url.empty() && url.back() == ' ') url.remove_suffix(1);
    if (startsWithHttps(url) && acceptableRelayUrl(url)) out.push_back({std::string(url), relayQuicPort, std::nullopt});
  }
  return out;
}

IrohRelaySetting::IrohRelaySetting(std::vector<std::string> relays, const std::map<std::string, std::string>& tokens)
    : relays(relays.empty() ? std::vector<std::string>{std::string(n0)} : std::move(relays)) {
  for (const auto& [url, token] : tokens) {
    if (startsWithHttps(url) && !token.empty()) this->tokens.emplace(url, token);
  }
}

IrohRelaySetting::IrohRelaySetting(std::vector<std::string> relays, const std::optional<std::string>& token,
                                   const std::optional<std::string>& tokenRelay)
    : IrohRelaySetting(std::move(relays), token && tokenRelay ? std::map<std::string, std::string>{{*tokenRelay, *token}}
                                                              : std::map<std::string, std::string>{}) {}

std::optional<std::string> IrohRelaySetting::tokenRelay() const {
  for (const auto& r : relays) {
    if (tokens.count(r)) return r;
  }
  return std::nullopt;
}

std::optional<std::string> IrohRelaySetting::advertisedToken() const {
  auto relay = tokenRelay();
  if (!relay) return std::nullopt;
  return tokens.at(*relay);
}

std::map<std::string, std::string> IrohRelaySetting::advertisedTokens() const {
  std::map<std::string, std::string> out;
  for (const auto& [url, token] : tokens) {
    if (std::find(relays.begin(), relays.end(), url) != relays.end()) out.emplace(url, token);
  }
  return out;
}

IrohRelayMode IrohRelaySetting::mode() const {
  if (relays.size() == 1 && relays.front() == none) return {IrohRelayMode::Kind::disabled, {}};
  std::vector<std::string> custom;
  for (const auto& r : relays) {
    if (r != n0 && r != none) custom.push_back(r);
  }
  if (custom.empty()) return {IrohRelayMode::Kind::defaults, {}};
  IrohRelayMode mode{IrohRelayMode::Kind::custom, {}};
  if (std::find(relays.begin(), relays.end(), n0) != relays.end()) mode.relays = IrohRelayMode::defaultRelays();
  for (const auto& url : custom) {
    if (!acceptableRelayUrl(url)) continue;
    IrohRelayEntry entry{url, IrohRelayMode::relayQuicPort, std::nullopt};
    if (auto it = tokens.find(url); it != tokens.end()) entry.token = it->second;
    mode.relays.push_back(std::move(entry));
  }
  return mode;
}

}  // namespace corvane
