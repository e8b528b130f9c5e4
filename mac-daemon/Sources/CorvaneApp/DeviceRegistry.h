#pragma once
// The host's paired devices in its user defaults: "vorn.pairedDevices" holds
// the UTF-8 bytes of one JSON array (a data value, which the rescue agent also
// reads), most recently seen first. Each change reads the whole list, applies
// one list operation and writes the whole list back; entries are never removed.
#include <optional>
#include <string_view>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Pairing/PairedDevice.h"
#include "platform/UserDefaults.h"

namespace corvane::DeviceRegistry {

using List = PairedDeviceList::List;

inline constexpr std::string_view devicesKey = PairedDevice::defaultsKey;
inline constexpr std::string_view grantsResetKey = "vorn.unlockGrantsReset";
// Where a stored list that cannot be read is kept when a change replaces it.
inline constexpr std::string_view unreadableKey = "vorn.pairedDevices.unreadable";

// The stored list, newest first; empty when nothing or nothing readable is stored.
List load(const platform::UserDefaults& defaults);

// A device authenticated with its id (an empty id changes nothing; a new id
// finds no room past `PairedDeviceList::maxDevices`). The list is written only
// when it changed.
List seeing(platform::UserDefaults& defaults, std::string_view id, std::optional<std::string_view> name,
            HostClock::WallTime at);
// Grants (a key) or withdraws (no key, or an empty one) a device's right to
// unlock the Mac. A grant first clears "vorn.unlockGrantsReset".
List allowingUnlock(platform::UserDefaults& defaults, std::string_view id, std::optional<std::string_view> key);

// Once at launch: an element with "canUnlock" true and no "unlockKey" is a grant
// of the old kind that no longer counts; the flag tells the dashboard to say so.
void noteOldGrants(platform::UserDefaults& defaults);

}  // namespace corvane::DeviceRegistry
