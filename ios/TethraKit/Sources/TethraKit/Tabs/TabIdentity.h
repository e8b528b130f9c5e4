#pragma once
// Who else holds a tab, and the identity of one tab chip across holders. Neither
// travels on the wire: only the client gives a tab an owner.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tethra {

struct TabOwner {
  std::string id;  // the holder's UUID, in its text form
  std::string name;
  friend bool operator==(const TabOwner&, const TabOwner&) = default;
};

struct TabKey {
  std::optional<std::string> owner;  // the holder's UUID; none for the connected Mac's own list
  int64_t windowId = 0;
  friend bool operator==(const TabKey&, const TabKey&) = default;
};

}  // namespace tethra

template <>
struct std::hash<tethra::TabOwner> {
  size_t operator()(const tethra::TabOwner& o) const noexcept;
};

template <>
struct std::hash<tethra::TabKey> {
  size_t operator()(const tethra::TabKey& k) const noexcept;
};
