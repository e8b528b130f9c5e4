#pragma once
// Relay servers of the peer-to-peer tunnel (pinned by the owner or granted by
// the cloud service with a token), the choice of relays for the endpoint, and
// the tunnel route the host tells devices and the cloud service about.
#include <boost/json/value.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Pairing/Rescue.h"

namespace corvane {

struct TunnelRelay {
  std::string url;
  std::string token;
  std::string region;
  std::string name;

  bool isUsable() const;
  // Reading needs "url" and "token" as text; "region" and "name" default to "".
  static std::optional<TunnelRelay> from(const boost::json::value& v);
  boost::json::object json() const;
  friend bool operator==(const TunnelRelay&, const TunnelRelay&) = default;

  static std::vector<TunnelRelay> usable(const std::vector<TunnelRelay>& relays);
  static std::vector<std::string> routing(const std::vector<TunnelRelay>& relays);
};

namespace TunnelRelayChoice {
std::optional<std::vector<std::string>> relays(const std::vector<std::string>& pinned, bool hasAccount,
                                               const std::vector<TunnelRelay>& vornRelays);
std::map<std::string, std::string> tokens(const std::vector<TunnelRelay>& relays, const std::vector<std::string>& urls);
}  // namespace TunnelRelayChoice

struct IrohAdvert {
  std::string node;
  std::optional<std::string> relay;
  std::vector<std::string> relays;
  int64_t port = 0;
  std::optional<std::string> relayToken;
  std::optional<RescueRoute> rescue;
  std::vector<TunnelRelay> relayInfo;

  // The full route for an authenticated viewer, relay tokens included.
  boost::json::object json() const;
  // The route published to the cloud service: never a relay token.
  boost::json::object cloudRoute() const;
  friend bool operator==(const IrohAdvert&, const IrohAdvert&) = default;
};

}  // namespace corvane
