#pragma once
// The phones and tablets that have connected to this Mac, kept as one JSON
// array under the user-defaults key "vorn.pairedDevices", with the device key
// each may unlock the Mac with.
#include <boost/json/value.hpp>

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

  PairedDevice() = default;
  PairedDevice(std::string id, std::optional<std::string> name, HostClock::WallTime lastSeen,
               std::optional<std::string> unlockKey);

  bool canUnlock() const { return unlockKey.has_value(); }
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
// name is kept to its first `maxNameCharacters` user-perceived characters, and
// a new device finds no room once `maxDevices` are known (a known device's
// record is never dropped to make room). An id longer than `maxIdCharacters`
// is never recorded: cutting it would give two devices one record.
inline constexpr std::size_t maxNameCharacters = 64;
inline constexpr std::size_t maxIdCharacters = 64;
inline constexpr std::size_t maxDevices = 256;
bool hasRoom(const List& list, std::string_view id);

// A new id past `maxDevices`, and an empty or too long id, leave the list as it was.
List upserting(const List& list, std::string_view id, std::optional<std::string_view> name, HostClock::WallTime at);
List allowingUnlock(const List& list, std::string_view id, std::optional<std::string_view> key);
std::map<std::string, std::string> unlockers(const List& list);
}  // namespace PairedDeviceList

}  // namespace corvane
