#pragma once
// The host's paired devices in its user defaults: "vorn.pairedDevices" holds
// the UTF-8 bytes of one JSON array (a data value, which the rescue agent also
// reads), most recently seen first. Each change reads the whole list, applies
// one list operation and writes the whole list back. Devices that never proved
// their key pass through (see PairedDeviceList); the owner forgets the others.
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

// Where the digest of the token the list was kept under is stored.
inline constexpr std::string_view tokenKey = "vorn.pairedDevices.token";

// The stored list, newest first; empty when nothing or nothing readable is
// stored. Passing devices leave it with the next change (`noteToken` at launch).
List load(const platform::UserDefaults& defaults);

// A device authenticated with its id, and with `proven` proved its key (an
// empty id changes nothing; a new proven id finds no room past
// `PairedDeviceList::maxDevices` proven ones). The list is written only when
// it changed.
List seeing(platform::UserDefaults& defaults, std::string_view id, std::optional<std::string_view> name,
            HostClock::WallTime at, bool proven = false);
// The owner removed a device.
List forgetting(platform::UserDefaults& defaults, std::string_view id);
// Once at launch (after `noteOldGrants`), with the Mac's token: the passing
// devices that are gone by now leave the list, and when it was kept under
// another token, only the devices that proved their key stay, their places
// given way to new devices until each connects again. The token itself is
// never stored, only its digest.
List noteToken(platform::UserDefaults& defaults, std::string_view token);
// Grants (a key) or withdraws (no key, or an empty one) a device's right to
// unlock the Mac. A grant first clears "vorn.unlockGrantsReset".
List allowingUnlock(platform::UserDefaults& defaults, std::string_view id, std::optional<std::string_view> key);

// Once at launch: an element with "canUnlock" true and no "unlockKey" is a grant
// of the old kind that no longer counts; the flag tells the dashboard to say so.
void noteOldGrants(platform::UserDefaults& defaults);

}  // namespace corvane::DeviceRegistry
