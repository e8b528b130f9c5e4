#pragma once
// The device Dock's folder tile: the owner's switch and folder, the tile's
// label, the stack built from the first page of the folder (newest additions
// first), how many items the stack's fan has room for, the request that asks
// the Mac for that page, and what a failed request becomes. Plain values.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TethraKit/Files/FindChannel.h"

namespace platform {
class UserDefaults;
}

namespace tethra {

struct DockFolderPreference {
  static constexpr std::string_view key = "mirror.dockShowsFolder";
  static constexpr std::string_view pathKey = "mirror.dockFolderPath";
  static constexpr bool defaultValue = false;
  static constexpr std::string_view defaultPath = "~/Downloads";

  // False when nothing is stored; otherwise the store's boolean reading.
  static bool shows(const platform::UserDefaults& defaults);
  // The stored text when present and not empty, else "~/Downloads".
  static std::string path(const platform::UserDefaults& defaults);
  // The tile's label: "Home" for "~", "Macintosh HD" for "/", else the last component.
  static std::string title(std::string_view path);
};

struct DockFolderStack {
  static constexpr int64_t limit = 6;
  static constexpr int64_t headerSlots = 1;

  std::string path;
  std::string name;
  std::vector<FindItem> items;
  int64_t more = 0;
  std::optional<std::string> iconKey;

  DockFolderStack() = default;
  DockFolderStack(const FindPage& page, int64_t capacity);

  // "Open in Finder", or "<more> More in Finder".
  std::string headerTitle() const;
  // The paths of the items that have a thumbnail, in item order.
  std::vector<std::string> thumbnailPaths() const;
  // The items a fan of `room` points with a place every `step` points holds,
  // the header's place taken off, between 0 and `limit`. Computed in double:
  // a step that is not positive (or not a number) gives 0, a quotient past the
  // integer range (an infinite room) gives `limit`, a NaN quotient gives 0.
  static int64_t capacity(double room, double step);
  // The Mac's first page of the folder, newest additions first, not watched.
  static boost::json::object request(const std::string& id, const std::string& path);
  friend bool operator==(const DockFolderStack&, const DockFolderStack&) = default;
};

struct DockFolderFailure {
  enum class Kind { other, missing };
  static constexpr std::string_view missingTitle = "Folder not found";

  Kind kind = Kind::other;
  std::string text;  // for `other`

  static DockFolderFailure other(std::string text) { return {Kind::other, std::move(text)}; }
  static DockFolderFailure missing() { return {Kind::missing, {}}; }
  // A text beginning "no such folder" or "not a folder" is `missing`; any other is `other`.
  static DockFolderFailure from(const FindError& error);
  static DockFolderFailure fromText(std::string text);
  std::string title() const { return kind == Kind::missing ? std::string(missingTitle) : text; }
  friend bool operator==(const DockFolderFailure&, const DockFolderFailure&) = default;
};

}  // namespace tethra
