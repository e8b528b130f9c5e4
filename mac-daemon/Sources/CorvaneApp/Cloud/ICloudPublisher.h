#pragma once
// This Mac's pairing entry in the owner's iCloud key-value store, so that the
// owner's devices on the same account find the Mac (name, addresses, port,
// host token, certificate fingerprint) without scanning a code; and the
// clean-up of the stale entries this same Mac left under other identities.
// `ICloudPublication` is the publication state the application keeps for the
// run: an attempt writes only when the hosts, token or fingerprint changed,
// and each failure kind is logged once until the outcome changes.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Link/ICloudSameMac.h"

namespace platform {
class KeyValueStore;
}

namespace corvane {

namespace ICloudPublisher {

enum class Outcome { noAccount, handedOver, rejected };

inline constexpr std::string_view rejectedLine =
    "iCloud recusou a publicação · synchronize devolveu false (entitlement ou store indisponível)";
inline constexpr std::string_view noAccountLine =
    "iCloud indisponível · sem conta ou iCloud Drive desligado · os outros Macs só chegam pelo QR";

// Deletes the other entries of this same Mac from the store (synchronised
// once when any went) and returns them.
std::vector<ICloudSameMac::Ghost> removeGhosts(platform::KeyValueStore& store, const ICloudMacEntry& own);

}  // namespace ICloudPublisher

struct ICloudPublication {
  using Log = std::function<void(const std::string&)>;

  // What one attempt publishes.
  struct Entry {
    std::string macId;
    std::string name;
    std::vector<std::string> hosts;
    int64_t port = 0;
    std::string token;  // a secret: never logged
    std::optional<std::string> fingerprint;
    std::string model;
    std::optional<std::string> machine;
  };

  std::optional<std::vector<std::string>> lastHosts;
  std::optional<std::string> lastToken;
  std::optional<std::string> lastFingerprint;
  std::optional<ICloudPublisher::Outcome> lastOutcome;
  std::optional<ICloudMacEntry> lastEntry;

  // The compact JSON object stored under "vorn.pair." + macId.
  static std::string encoded(const Entry& entry, HostClock::WallTime now);

  // Whether this entry would change what was last handed over.
  bool unchanged(const Entry& entry) const;
  // One attempt (`store` none: no iCloud account); nothing when unchanged.
  std::optional<ICloudPublisher::Outcome> publish(platform::KeyValueStore* store, const Entry& entry,
                                                  HostClock::WallTime now, const Log& log);
  // The ghosts of the last handed-over entry, when it is this Mac's (`macId`).
  void removeGhosts(platform::KeyValueStore& store, const std::optional<std::string>& macId,
                    std::optional<std::string_view> trigger, const Log& log) const;
};

}  // namespace corvane
