#pragma once
// Which relay servers a tunnel endpoint uses and which relay tokens go with
// them. Shared by the host and the rescue agent so that the same list of relay
// names always yields the same relay configuration of the endpoint.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// One relay server the endpoint may use.
struct IrohRelayEntry {
  std::string url;
  uint16_t quicPort = 7842;
  std::optional<std::string> token;
  friend bool operator==(const IrohRelayEntry&, const IrohRelayEntry&) = default;
};

// The relay configuration handed to the transport.
struct IrohRelayMode {
  enum class Kind { disabled, defaults, custom };
  Kind kind = Kind::defaults;
  std::vector<IrohRelayEntry> relays;  // custom only

  static constexpr uint16_t relayQuicPort = 7842;
  // The transport's built-in relay servers: the URLs of the build setting
  // VORN_DEFAULT_RELAYS (comma-separated), none unless the build names some.
  static std::vector<IrohRelayEntry> defaultRelays();
  // The relays the endpoint uses: the custom map, the defaults, or none.
  std::vector<IrohRelayEntry> inUse() const {
    return kind == Kind::custom ? relays : kind == Kind::defaults ? defaultRelays() : std::vector<IrohRelayEntry>{};
  }
  friend bool operator==(const IrohRelayMode&, const IrohRelayMode&) = default;
};

struct IrohRelaySetting {
  static constexpr std::string_view n0 = "n0";
  static constexpr std::string_view none = "none";

  std::vector<std::string> relays;            // never empty
  std::map<std::string, std::string> tokens;  // keys begin "https://", values non-empty

  IrohRelaySetting(std::vector<std::string> relays, const std::map<std::string, std::string>& tokens);
  IrohRelaySetting(std::vector<std::string> relays, const std::optional<std::string>& token,
                   const std::optional<std::string>& tokenRelay);

  // The first relay name, in list order, that has a token.
  std::optional<std::string> tokenRelay() const;
  std::optional<std::string> advertisedToken() const;
  std::optional<std::string> token() const { return advertisedToken(); }
  // The token pairs whose URL is one of the relays.
  std::map<std::string, std::string> advertisedTokens() const;
  // Never fails with the rules in force; callers still treat a failure as a
  // failure to open the endpoint.
  IrohRelayMode mode() const;

  friend bool operator==(const IrohRelaySetting&, const IrohRelaySetting&) = default;
};

}  // namespace corvane
