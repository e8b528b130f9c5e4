#pragma once
// The pairing entries that Macs publish in the owner's iCloud key-value store
// ("vorn.pair." + macId), and the rules that recognise several entries as one
// physical Mac: which entries a newer one supersedes, and which stale entries
// of this very Mac ("ghosts") must be deleted.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Link/StoredValue.h"

namespace corvane {

struct ICloudMacEntry {
  std::string macId;  // from the key, never empty
  std::optional<std::string> machine;
  std::optional<std::string> name;
  std::optional<std::string> model;
  std::optional<HostClock::WallTime> publishedAt;
  bool operator==(const ICloudMacEntry&) const = default;
};

struct ICloudSameMac {
  static constexpr std::string_view keyPrefix = "vorn.pair.";

  enum class Rule { sameMachine, legacyNameAndModel };
  static std::string_view raw(Rule r) { return r == Rule::sameMachine ? "sameMachine" : "legacyNameAndModel"; }

  struct Ghost {
    std::string macId;
    Rule rule;
    bool operator==(const Ghost&) const = default;
  };

  // A stable, non-reversible id of the physical Mac: the first 32 lower-case hex
  // characters of SHA-256("vorn.machine." + trimmed UUID); nothing for a blank UUID.
  static std::optional<std::string> machine(std::string_view platformUUID);
  // "yyyy-MM-ddTHH:mm:ssZ" in UTC.
  static std::string stamp(HostClock::WallTime t);

  static std::optional<ICloudMacEntry> entry(std::string_view macId, std::span<const uint8_t> data);
  // Every "vorn.pair." key with a non-empty id whose value is bytes and parses, sorted by macId.
  static std::vector<ICloudMacEntry> entries(const StoredDictionary& store);

  static bool isSameMac(const ICloudMacEntry& a, const ICloudMacEntry& b);
  static bool sameNameAndModel(const ICloudMacEntry& a, const ICloudMacEntry& b);
  static bool isNewer(const ICloudMacEntry& a, const ICloudMacEntry& than);
  // The entries no other entry of the same Mac supersedes, in input order.
  static std::vector<ICloudMacEntry> newestPerMac(const std::vector<ICloudMacEntry>& entries);
  // Whether `entry` is another entry of the Mac that published `own`.
  static std::optional<Rule> rule(const ICloudMacEntry& entry, const ICloudMacEntry& own);
  static std::vector<Ghost> ghosts(const ICloudMacEntry& own, const StoredDictionary& store);
};

}  // namespace corvane
