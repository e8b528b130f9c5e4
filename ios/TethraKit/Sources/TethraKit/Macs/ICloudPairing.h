#pragma once
// The pairing entries Macs publish about themselves in the owner's iCloud
// key-value store, as a device reads them: one record per readable entry, the
// identity that tells one physical Mac from another, the verdict on which
// entries are current, and the device's own presence entry.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Link/StoredValue.h"
#include "TethraKit/Settings/MirrorConfig.h"

namespace boost::json {
class value;
}
namespace platform {
class KeyValueStore;
}

namespace tethra {

// What tells one physical Mac from another.
struct MacIdentity {
  std::optional<std::string> machine;
  std::optional<std::string> name;
  std::optional<std::string> model;
  std::optional<corvane::HostClock::WallTime> publishedAt;

  // Equal machine ids when both have one; otherwise both names and both
  // models present and equal (exact text).
  bool isSameMac(const MacIdentity& other) const;
  // Has a time the other lacks, or a strictly later one.
  bool isNewer(const MacIdentity& other) const;

  friend bool operator==(const MacIdentity&, const MacIdentity&) = default;
};

// One Mac as one pairing entry describes it.
struct ICloudMac {
  std::optional<std::string> name;         // never empty when present
  std::vector<std::string> hosts;          // never empty; no empty texts
  int64_t port = 0;                        // above 0
  std::string token;                       // never empty
  std::optional<std::string> fingerprint;
  std::optional<std::string> model;
  std::optional<std::string> tunnelAuth;   // the entry's "tunnel"
  std::optional<std::string> machine;      // 32 lower-case hexadecimal digits
  std::optional<corvane::HostClock::WallTime> publishedAt;

  MacIdentity identity() const { return {machine, name, model, publishedAt}; }
  // The saved connection setting for this Mac: the first address as host.
  MirrorConfig config() const;

  friend bool operator==(const ICloudMac&, const ICloudMac&) = default;
};

// Which entries are current, over one list of records.
class ICloudSelection {
 public:
  struct Replacement {
    ICloudMac old;
    ICloudMac new_;  // `new` is a keyword
    friend bool operator==(const Replacement&, const Replacement&) = default;
  };

  explicit ICloudSelection(const std::vector<ICloudMac>& macs);

  // The entries no newer entry of the same Mac supersedes, in input order.
  const std::vector<ICloudMac>& kept() const { return kept_; }
  // A superseded entry paired with its one kept successor (none when it has
  // no kept match, or more than one: sameness is not transitive).
  const std::vector<Replacement>& replaced() const { return replaced_; }
  int64_t dropped() const { return dropped_; }
  // Kept entries that describe the same Mac as another kept entry.
  const std::vector<ICloudMac>& undecided() const { return undecided_; }

  friend bool operator==(const ICloudSelection&, const ICloudSelection&) = default;

 private:
  std::vector<ICloudMac> kept_;
  std::vector<Replacement> replaced_;
  int64_t dropped_ = 0;
  std::vector<ICloudMac> undecided_;
};

namespace ICloudPairing {
inline constexpr std::string_view keyPrefix = "vorn.pair.";

// One entry's value (the bytes of a UTF-8 JSON object); nothing when it is not
// a usable entry.
std::optional<ICloudMac> decode(std::string_view data);
// A machine id: text, lower-cased, exactly 32 hexadecimal digits.
std::optional<std::string> machine(const boost::json::value* value);
// An internet date-time, without or with a fraction of seconds.
std::optional<corvane::HostClock::WallTime> publishedAt(const boost::json::value* value);

// Every readable entry of the snapshot none of whose addresses is in `excludingHosts`.
std::vector<ICloudMac> published(const corvane::StoredDictionary& store, const std::vector<std::string>& excludingHosts);
// The same over one snapshot of the store.
std::vector<ICloudMac> published(const platform::KeyValueStore& store, const std::vector<std::string>& excludingHosts);
// The kept entries of the selection over `published`.
std::vector<ICloudMac> macs(const corvane::StoredDictionary& store, const std::vector<std::string>& excludingHosts);
std::vector<ICloudMac> macs(const platform::KeyValueStore& store, const std::vector<std::string>& excludingHosts);
}  // namespace ICloudPairing

namespace ICloudDevicePresence {
inline constexpr std::string_view keyPrefix = "vorn.device.";

std::string key(std::string_view deviceId);
// {"model","name","seen"} with sorted keys, "seen" in UTC with a "Z".
std::optional<std::string> payload(std::string_view name, std::string_view model, corvane::HostClock::WallTime seen);
// Publishing presence is the device application's; the kit writes nothing.
void publish(corvane::HostClock::WallTime now);
}  // namespace ICloudDevicePresence

}  // namespace tethra
