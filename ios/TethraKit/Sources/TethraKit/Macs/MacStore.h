#pragma once
// The device's saved Macs in user defaults: the list as one JSON array (a
// data value) and the active Mac's id. The first load turns the single
// connection setting of earlier versions into a one-record list.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TethraKit/Connection/MacEntry.h"
#include "platform/UserDefaults.h"

namespace tethra::MacStore {

inline constexpr std::string_view listKey = "vorn.macs";
inline constexpr std::string_view activeKey = "vorn.macs.active";
// Where a stored list that no longer reads is kept before anything is saved
// over it, so the owner's Macs are never silently lost.
inline constexpr std::string_view unreadableKey = "vorn.macs.unreadable";

// The stored list; else the record made from the older setting (saved and
// made active); else nothing, writing nothing.
std::vector<MacEntry> load(platform::UserDefaults& defaults);
// Stores the list; an error text when it could not be kept.
std::optional<std::string> save(platform::UserDefaults& defaults, const std::vector<MacEntry>& macs);
void setActive(platform::UserDefaults& defaults, const std::optional<std::string>& id);
// The stored active id when it is a UUID (not checked against the list).
std::optional<std::string> activeId(const platform::UserDefaults& defaults);
// Forgets the list, the active id, a list kept aside and the older setting.
void clear(platform::UserDefaults& defaults);

// The list as stored (one JSON array), and its reading: nothing when any record fails.
std::string encoded(const std::vector<MacEntry>& macs);
std::optional<std::vector<MacEntry>> decoded(std::string_view data);

// The same over the application's standard defaults.
std::vector<MacEntry> load();
std::optional<std::string> save(const std::vector<MacEntry>& macs);
void setActive(const std::optional<std::string>& id);
std::optional<std::string> activeId();
void clear();

}  // namespace tethra::MacStore
