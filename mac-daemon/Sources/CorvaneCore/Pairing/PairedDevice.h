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
  // Proven on one link only: the device never came back. Stored as
  // "fresh": true; absent on records that came back (and on older records).
  bool fresh = false;
  // Not connected since the Mac's token changed. Stored as "oldToken": true.
  bool beforeToken = false;

  PairedDevice() = default;
  PairedDevice(std::string id, std::optional<std::string> name, HostClock::WallTime lastSeen,
               std::optional<std::string> unlockKey);

  bool canUnlock() const { return unlockKey.has_value(); }
  bool keepsItsPlace() const { return proven || unlockKey.has_value(); }
  // A place a new device may take when the list is full: held by a device
  // that never came back or has not connected since the token changed. A
  // device the owner let unlock the Mac never gives way.
  bool givesWay() const { return keepsItsPlace() && !unlockKey && (fresh || beforeToken); }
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
// name is kept to its first `maxNameCharacters` user-perceived characters
// and `maxNameBytes` bytes (one character may hold any number of combining
// marks); `maxDevices` proven devices hold places, and a new one past them
// takes the place of the device that gives way first (not connected since the
// token changed, then never came back, oldest first) or finds no room; a
// device that never proved its key is kept only `unprovenLifetime` after it
// was last seen, the newest `maxUnproven` of them at most, so made-up ids
// neither fill the list nor keep the owner's next device out; and an id
// longer than `maxIdCharacters` or `maxIdBytes` is never recorded: cutting it
// would give two devices one record.
inline constexpr std::size_t maxNameCharacters = 64;
inline constexpr std::size_t maxNameBytes = 1024;
inline constexpr std::size_t maxIdCharacters = 64;
inline constexpr std::size_t maxIdBytes = 1024;
inline constexpr std::size_t maxDevices = 256;
inline constexpr std::size_t maxUnproven = 16;
inline constexpr std::chrono::minutes unprovenLifetime{10};
std::size_t provenCount(const List& list);
// The places that may be given to a new device: `maxDevices` and one more for each that gives way.
std::size_t placesFor(const List& list);
bool hasRoom(const List& list, std::string_view id);
// Whether an id may be recorded (not empty, within both bounds).
bool idFits(std::string_view id);
// A name as it is kept: without its hidden characters (HiddenCharacters.h: line
// breaks, tabs, bidirectional controls, zero-width characters, the byte-order
// mark and stray tags, which would make it show as something else), cut to whole
// characters within both bounds (a first character past the byte bound alone
// is cut at a code point).
std::string keptName(std::string_view name);

// Notes that a device was seen with the Mac's present token, and with
// `proven` that it proved its key (a second proof of a proven device means it
// came back). A new proven device past `maxDevices` takes the place of the
// device that gives way first, or, with none, is not made proven (nor added);
// an empty or too long id leaves the list as it was; the result is pruned as of `at`.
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
// The list after the Mac's token changed: the proven devices, each marked as
// not connected since, so that their places give way to the owner's new devices.
List afterTokenChange(const List& list);
List allowingUnlock(const List& list, std::string_view id, std::optional<std::string_view> key);
std::map<std::string, std::string> unlockers(const List& list);
}  // namespace PairedDeviceList

}  // namespace corvane
