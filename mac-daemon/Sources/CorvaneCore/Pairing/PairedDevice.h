#pragma once
// The phones and tablets that have connected to this Mac, kept as one JSON
// array under the user-defaults key "vorn.pairedDevices", with the device key
// each may unlock the Mac with.
#include <boost/json/value.hpp>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace corvane {

struct PairedDevice {
  static constexpr std::string_view defaultsKey = "vorn.pairedDevices";

  std::string id;
  std::optional<std::string> name;
  HostClock::WallTime lastSeen;
  std::optional<std::string> unlockKey;  // never an empty text
  // The device signed the Mac's key challenge (or came through the tunnel
  // with its key) at least once: only such a device keeps a lasting place.
  // Stored as "proven": true; a record with an unlock key counts as proven,
  // since unlocking is granted only to a proven key.
  bool proven = false;

  PairedDevice() = default;
  PairedDevice(std::string id, std::optional<std::string> name, HostClock::WallTime lastSeen,
               std::optional<std::string> unlockKey);

  bool canUnlock() const { return unlockKey.has_value(); }
  bool keepsItsPlace() const { return proven || unlockKey.has_value(); }
  std::string displayName() const { return name && !name->empty() ? *name : std::string("Device"); }

  friend bool operator==(const PairedDevice&, const PairedDevice&) = default;

  static std::optional<PairedDevice> from(const boost::json::value& v);
  boost::json::object json() const;
};

namespace PairedDeviceList {
using List = std::vector<PairedDevice>;

// The whole stored list; nothing when any record fails to read.
std::optional<List> from(const boost::json::value& v);
std::optional<List> fromBytes(std::string_view bytes);
std::string serialized(const List& list);

// Bounds of the list, so that a token holder cannot grow it without end: a
// name is kept to its first `maxNameCharacters` user-perceived characters;
// a new device finds no room once `maxDevices` proven devices are known (a
// known proven device's record is never dropped to make room); a device
// that never proved its key is kept only `unprovenLifetime` after it was last
// seen, the newest `maxUnproven` of them at most, so made-up ids neither fill
// the list nor keep the owner's next device out; and an id longer than
// `maxIdCharacters` is never recorded: cutting it would give two devices one record.
inline constexpr std::size_t maxNameCharacters = 64;
inline constexpr std::size_t maxIdCharacters = 64;
inline constexpr std::size_t maxDevices = 256;
inline constexpr std::size_t maxUnproven = 16;
inline constexpr std::chrono::minutes unprovenLifetime{10};
std::size_t provenCount(const List& list);
bool hasRoom(const List& list, std::string_view id);

// Notes that a device was seen, and with `proven` that it proved its key. A
// device past `maxDevices` proven ones is not made proven (nor added when
// proven), and an empty or too long id leaves the list as it was; the result
// is pruned as of `at`.
List upserting(const List& list, std::string_view id, std::optional<std::string_view> name, HostClock::WallTime at,
               bool proven = false);
// Without the unproven records last seen more than `unprovenLifetime` before
// `now`, and without all but the newest `maxUnproven` unproven ones.
List pruned(const List& list, HostClock::WallTime now);
// Without the record of `id`.
List forgetting(const List& list, std::string_view id);
// Only the devices that keep their place: after the Mac's token changed, a
// device that never proved its key holds nothing the new token respects.
List keepingProven(const List& list);
List allowingUnlock(const List& list, std::string_view id, std::optional<std::string_view> key);
std::map<std::string, std::string> unlockers(const List& list);
}  // namespace PairedDeviceList

}  // namespace corvane
