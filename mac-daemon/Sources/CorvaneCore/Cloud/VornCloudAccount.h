#pragma once
// The cloud service's answer about the owner's account: who it is, the token
// this Mac presented, the assistant's model, the tunnel relays the account may
// use and the devices it has switched off. Read strictly: one bad field fails
// the whole record.
#include <boost/json/value.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/Pairing/TunnelRelay.h"

namespace corvane {

struct VornCloudAccount {
  struct Account {
    std::string id;
    std::optional<std::string> email;
    std::optional<std::map<std::string, bool>> nativeApps;
    bool operator==(const Account&) const = default;
  };
  struct Token {
    std::string id;
    std::string label;
    bool operator==(const Token&) const = default;
  };
  struct Relay {
    std::string url;
    std::string token;
    bool operator==(const Relay&) const = default;
  };

  Account account;
  Token token;
  std::optional<std::string> model;
  std::optional<std::string> modelProvider;
  std::optional<Relay> relay;
  std::optional<std::vector<TunnelRelay>> relays;
  std::optional<std::vector<std::string>> disabledDevices;

  static std::optional<VornCloudAccount> from(const boost::json::value& v);

  // The usable relays of `relays` when there are any, else `relay` taken as
  // it is, else none.
  std::vector<TunnelRelay> tunnelRelays() const;

  bool operator==(const VornCloudAccount&) const = default;
};

}  // namespace corvane
