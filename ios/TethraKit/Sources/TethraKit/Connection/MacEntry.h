#pragma once
// A Mac the device has saved: how to reach it, how the device streams from
// it, where the record came from and what tells the physical Mac apart. Every
// operation returns a changed copy and keeps the record's rules: `hosts`
// starts with `host` (trimmed, no empties, no repeats), an empty fingerprint
// is none, and `tunnelAuth` is "hmac1" or nothing. The app's link schemes too.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Client/WindowPlacement.h"
#include "TethraKit/Macs/ICloudPairing.h"
#include "TethraKit/Settings/MirrorConfig.h"
#include "TethraKit/Stream/StreamSettings.h"
#include "TethraKit/Tunnel/IrohRoute.h"

namespace tethra {

struct MacEntry {
  static constexpr std::string_view hmac1 = "hmac1";

  std::string id;  // the record's UUID in upper-case text; never changed by the operations
  std::string host;
  int64_t port = MirrorConfig::defaultPort;
  std::string token;
  std::optional<std::string> name;
  std::vector<std::string> hosts;
  bool fromICloud = false;
  StreamQuality quality = StreamQuality::automatic;
  StreamLimits limits = StreamLimits::standard;
  WindowPlacement windowPlacement = standardWindowPlacement;
  std::optional<std::string> fingerprint;
  std::optional<IrohRoute> iroh;
  std::optional<std::string> tunnelAuth;
  bool addedByLink = false;
  std::optional<std::string> machine;
  std::optional<std::string> model;
  std::optional<corvane::HostClock::WallTime> publishedAt;
  // Absent when a stored record was written without it.
  std::optional<bool> hasConnected = false;

  MacEntry() = default;
  MacEntry(std::string id, std::string host, int64_t port, std::string token,
           std::optional<std::string> name = std::nullopt, std::vector<std::string> hosts = {},
           bool fromICloud = false, StreamQuality quality = StreamQuality::automatic,
           StreamLimits limits = StreamLimits::standard, std::optional<std::string> fingerprint = std::nullopt,
           std::optional<IrohRoute> iroh = std::nullopt, std::optional<std::string> tunnelAuth = std::nullopt,
           WindowPlacement windowPlacement = standardWindowPlacement);
  MacEntry(std::string id, const MirrorConfig& config, std::optional<std::string> name = std::nullopt,
           bool fromICloud = false);

  // Reads a stored record; nothing when a required key is missing or a key is
  // unreadable ("iroh" and "windowPlacement" are read leniently).
  static std::optional<MacEntry> from(const boost::json::value& v);
  // The stored form, keys in a fixed order.
  boost::json::object json() const;

  MirrorConfig config() const;
  // The host alone on the default port, else host + ":" + port.
  std::string address() const;
  // The name when present and not empty, else the host.
  std::string displayName() const;
  MacIdentity identity() const { return {machine, name, model, publishedAt}; }
  // The tunnel route with the proof scheme the Mac is known to accept.
  std::optional<IrohRoute> dialRoute() const;

  // Equal tokens and equal ports.
  bool matches(const MirrorConfig& config) const;
  // Same port, and the same token or both fingerprints present and equal ignoring case.
  bool isSameMac(const MirrorConfig& config) const;

  // Fills in a missing or empty name; never overwrites one.
  MacEntry naming(const std::optional<std::string>& name) const;
  // Raises `tunnelAuth` to "hmac1" when the scheme is exactly that; never clears it.
  MacEntry announcing(const std::optional<std::string>& scheme) const;
  // Takes a newer setting from the Mac's iCloud entry (and its name, even none).
  MacEntry refreshed(const MirrorConfig& config, const std::optional<std::string>& name) const;
  // Takes the identity fields the iCloud entry carries.
  MacEntry stamped(const ICloudMac& mac) const;
  MacEntry connectedOnce() const;
  // Merges a newer pairing of the same Mac: its host, port, token and
  // addresses first, the addresses learnt earlier after them.
  MacEntry absorbing(const MirrorConfig& config) const;
  // Still added by link only when both pairings were made by a link.
  MacEntry pairedAgain(bool byLink) const;

  friend bool operator==(const MacEntry&, const MacEntry&) = default;
};

namespace MacUuid {
// The upper-case text of a UUID given in either case; nothing for other text.
std::optional<std::string> canonical(std::string_view text);
// A fresh random (version 4) UUID.
std::string random();
}  // namespace MacUuid

}  // namespace tethra
