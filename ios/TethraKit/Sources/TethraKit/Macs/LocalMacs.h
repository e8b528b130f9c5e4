#pragma once
// Macs seen on the local network, and the filters that keep a device from
// listing itself and pick the Mac to show first. This system browses nothing:
// the finder stays empty and the device knows none of its own addresses.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TethraKit/Connection/MacEntry.h"
#include "TethraKit/Macs/ICloudPairing.h"

namespace tethra {

struct FoundMac {
  std::string id;
  std::string name;
  std::string model;
  std::optional<std::string> version;
  std::optional<std::string> pairId;
  std::optional<ICloudMac> iCloud;
  friend bool operator==(const FoundMac&, const FoundMac&) = default;
};

// The observed list of found Macs. Never started here; a device that browses
// fills it and tells `onMacsChange`.
class LocalMacFinder {
 public:
  const std::vector<FoundMac>& macs() const { return macs_; }
  std::function<void()> onMacsChange;

 private:
  std::vector<FoundMac> macs_;
  std::map<std::string, std::string> endpoints_;
};

namespace LocalHosts {
// This device's own addresses: none in this system.
std::vector<std::string> addresses();
}  // namespace LocalHosts

namespace LocalMacFilter {
// The records that share no address with this device (all when it has none).
std::vector<MacEntry> remote(const std::vector<MacEntry>& macs, const std::vector<std::string>& ownHosts);
// The id when a record has it, else the first record's, else none.
std::optional<std::string> activeId(const std::optional<std::string>& id, const std::vector<MacEntry>& macs);
}  // namespace LocalMacFilter

}  // namespace tethra
