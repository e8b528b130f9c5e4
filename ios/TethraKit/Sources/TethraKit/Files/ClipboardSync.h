#pragma once
// The per-Mac clipboard counters a device keeps, so that after a restart it
// knows which side changed its clipboard last.
#include <cstdint>
#include <optional>
#include <string>

namespace tethra {

struct ClipboardSync {
  int64_t mac = 0;
  int64_t phone = 0;
  friend bool operator==(const ClipboardSync&, const ClipboardSync&) = default;
};

// Kept in the standard user defaults under "clipboardSync." + the Mac's key.
struct ClipboardSyncStore {
  std::string key;
  static ClipboardSyncStore forMac(const std::string& clipboardKey) { return {"clipboardSync." + clipboardKey}; }
  // Nothing when nothing is stored or the stored text does not read.
  std::optional<ClipboardSync> load() const;
  void save(const ClipboardSync& sync) const;
  friend bool operator==(const ClipboardSyncStore&, const ClipboardSyncStore&) = default;
};

}  // namespace tethra
