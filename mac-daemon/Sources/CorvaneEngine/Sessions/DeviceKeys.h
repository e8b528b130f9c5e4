#pragma once
// Device keys on the engine: a device that named its signing key in its hello
// proves it holds the key by signing the challenge of its hello answer; the
// owner's grants say which key may unlock the Mac for each paired device; and
// a device's first entry over the tunnel is noted in the trust book.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "CorvaneCore/Box.h"
#include "CorvaneEngine/Core/EngineCore.h"

namespace corvane {

class DeviceKeys {
 public:
  struct Services {
    // The screen's lock flag as last known; unset: unlocked.
    std::function<bool()> locked;
    // Whether an unlock password is kept; unset: none.
    std::function<bool()> secretStored;
    // Every viewer learns again whether it may unlock; unset: skipped.
    std::function<void()> announceLockState;
    // The key of this viewer was proven (the hello's pending trust is recorded).
    std::function<void(ViewerId)> proven;
  };

  // Routes `deviceProof` (persons only) on the core.
  DeviceKeys(EngineCore& core, Services services);
  DeviceKeys(const DeviceKeys&) = delete;
  DeviceKeys& operator=(const DeviceKeys&) = delete;

  void checkDeviceProof(const std::string& signature, ViewerId viewer);
  bool holdsUnlockKey(ViewerId viewer) const;
  std::set<std::string> provenKeys(const std::string& deviceId) const;
  void setUnlockDevices(std::map<std::string, std::string> grants);
  // The owner's grants: which key may unlock the Mac for each paired device.
  std::map<std::string, std::string> unlockDevices() const { return unlockDevices_.get(); }
  void noteTunnelEntry(const std::optional<std::string>& client, const std::optional<std::string>& device);

 private:
  EngineCore& core_;
  const Services services_;
  Box<std::map<std::string, std::string>> unlockDevices_;
};

}  // namespace corvane
