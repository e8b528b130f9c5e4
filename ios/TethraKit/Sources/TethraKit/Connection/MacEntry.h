#pragma once
// A Mac the device has saved, the app's link schemes, and how a saved Mac is
// recognised in new connection settings.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TethraKit/Settings/MirrorConfig.h"

namespace tethra {

struct MacEntry {
  std::string host;
  int64_t port = MirrorConfig::defaultPort;
  std::string token;
  std::optional<std::string> name;
  std::vector<std::string> hosts;
  std::optional<std::string> fingerprint;
  std::string id;           // the entry's UUID, as text
  bool fromICloud = false;  // the entry came from the iCloud pairing records

  // The host alone on the default port, else host + ":" + port.
  std::string address() const;
  // The name when present and not empty, else the host.
  std::string displayName() const;
  // Same port, and the same token or both fingerprints present and equal ignoring case.
  bool isSameMac(const MirrorConfig& config) const;

  friend bool operator==(const MacEntry&, const MacEntry&) = default;
};

namespace AppLinkScheme {
inline constexpr std::string_view current = "wendrel";
// A scheme that, lower-cased, is "wendrel" or "tethra".
bool accepts(std::string_view scheme);
}  // namespace AppLinkScheme

}  // namespace tethra
