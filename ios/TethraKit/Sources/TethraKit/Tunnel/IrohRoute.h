#pragma once
// The tunnel route a Mac announces in the "iroh" object of its auth_ok (and
// that the cloud route lookup returns): how to reach its tunnel endpoint, the
// relays it uses with their tokens, and its rescue agent.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Pairing/Rescue.h"
#include "TethraKit/Relays/TunnelRelayInfo.h"

namespace tethra {

using corvane::RescueRoute;

struct IrohRoute {
  std::string node;                    // never empty
  std::optional<std::string> relay;    // never empty when present
  std::vector<std::string> relays;
  int64_t port = 0;                    // 0 when not announced
  std::optional<std::string> relayToken;
  std::optional<std::string> auth;     // "hmac1" for the proofs of TunnelProof
  std::optional<RescueRoute> rescue;
  std::optional<std::vector<TunnelRelayInfo>> relayInfo;  // never an empty list

  // Reads the "iroh" object of an auth_ok message; nothing without a usable route.
  static std::optional<IrohRoute> fromAuthOk(const boost::json::object& authOk);
  // Persisted form: "node", "relays" and "port" always; the others when present.
  boost::json::object json() const;
  static std::optional<IrohRoute> fromStored(const boost::json::value& v);

  bool speaksProof() const;
  // A copy with the given proof scheme, or this one's when none is given.
  IrohRoute announcing(const std::optional<std::string>& scheme) const;
  // Relay URL to the token the device may present there (only HTTPS relays in the relay domain).
  std::map<std::string, std::string> relayTokens() const;
  std::map<std::string, std::string> relayTokens(std::string_view relayDomain) const;
  // "a.b.c.d:port" or "[v6]:port" of an address literal; nothing for a name.
  static std::optional<std::string> socketAddress(std::string_view host, int64_t port);
  std::vector<std::string> directAddresses(const std::vector<std::string>& hosts) const;
  std::vector<std::string> rescueAddresses(const std::vector<std::string>& hosts) const;

  friend bool operator==(const IrohRoute&, const IrohRoute&) = default;
};

}  // namespace tethra
