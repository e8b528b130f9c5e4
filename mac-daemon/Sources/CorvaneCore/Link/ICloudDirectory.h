#pragma once
// The owner's other Macs, read from the iCloud key-value store's pairing entries.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Link/ICloudSameMac.h"
#include "CorvaneCore/Link/StoredValue.h"

namespace corvane {

struct ICloudPeer {
  std::string id;
  std::optional<std::string> name;
  std::vector<std::string> hosts;  // never empty, no empty element
  int64_t port = 0;                // greater than 0

  // The name when present and not empty, else the first host, else the id.
  std::string displayName() const;
  // First host ":" port; empty when there is no host.
  std::string address() const;
  bool operator==(const ICloudPeer&) const = default;
};

struct ICloudDirectory {
  static constexpr std::string_view keyPrefix = ICloudSameMac::keyPrefix;

  static std::optional<ICloudPeer> peer(std::string_view id, std::span<const uint8_t> data);
  // The other Macs to list: newest entry per Mac, not this Mac (by id, by same-Mac
  // rule, or by sharing one of its addresses), sorted by display name ignoring case.
  static std::vector<ICloudPeer> peers(const StoredDictionary& store, std::optional<std::string_view> excluding,
                                       std::span<const std::string> ownHosts,
                                       const std::optional<ICloudMacEntry>& own);
  // Case-insensitive, locale-aware ordering of display names.
  static bool namesAscending(std::string_view a, std::string_view b);
};

}  // namespace corvane
