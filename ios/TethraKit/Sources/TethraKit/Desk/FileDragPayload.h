#pragma once
// The plain-text payload of a drag of desktop or browser items: a marker line, one path
// per line, then an "icloud:" line per item that lives only in iCloud. The
// receiver reads back the paths, where the drag came from and which items are
// iCloud-only; text dragged in from another app carries no marker, and only a
// marked payload may send items to the Trash.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "TethraKit/Desk/DeskSnapshot.h"
#include "TethraKit/Files/FindChannel.h"

namespace tethra {

struct FileDragItem {
  std::string id;    // the dragged item's path
  std::string line;  // the payload text of that one item
  friend bool operator==(const FileDragItem&, const FileDragItem&) = default;
};

// What a gesture on the desktop acts on, and the item a confirmation names.
namespace DeskSelection {
inline constexpr std::string_view selectionName = "the selection";
inline constexpr std::string_view selectionPath = "stack:selection";
// The selected items, stack members included; the first of two with one path wins.
std::vector<DeskItem> resolve(const std::set<std::string>& selected, const std::vector<DeskItem>& desk);
std::vector<DeskItem> targets(const DeskItem& item, const std::set<std::string>& selected,
                              const std::vector<DeskItem>& desk);
// The files and folders the items stand for: stacks give their members, volumes nothing.
std::vector<DeskItem> files(const std::vector<DeskItem>& items);
std::optional<DeskItem> confirmation(const std::vector<DeskItem>& items);
DeskItem confirmation(const std::vector<std::string>& paths, const std::vector<DeskItem>& desk);
}  // namespace DeskSelection

namespace FileDragPayload {

inline constexpr std::size_t limit = 500;
inline constexpr std::string_view deskMarker = "desk:";
inline constexpr std::string_view deskStackMarker = "desk:stack";
inline constexpr std::string_view findMarker = "find:";
inline constexpr std::string_view cloudPrefix = "icloud:";

// Where a payload dropped on the Trash came from.
struct TrashRoute {
  enum class Kind { desk, files };
  Kind kind = Kind::files;
  std::vector<std::string> paths;
  bool confirm = false;  // desk: a stack was dragged, so the removal asks first
  friend bool operator==(const TrashRoute&, const TrashRoute&) = default;
};

struct CloudHints {
  // The payload carries one of this system's markers: its iCloud lines are complete.
  bool known = false;
  std::set<std::string> cloud;
  friend bool operator==(const CloudHints&, const CloudHints&) = default;
};

// A line that names a Mac item: absolute or home-relative.
bool isPath(std::string_view line);
// The path lines of the payloads, in order.
std::vector<std::string> paths(const std::vector<std::string>& payloads);
// Whether some line is exactly one of this system's markers.
bool isMarked(const std::vector<std::string>& payloads);

// A desk drag carries the files its stacks stand for; volumes carry nothing.
std::string desk(const std::vector<DeskItem>& items);
std::vector<FileDragItem> deskItems(const std::vector<std::string>& ids, const std::vector<DeskItem>& desk);
std::string find(const std::vector<FindItem>& items);
std::vector<FileDragItem> findItems(const std::vector<std::string>& ids, const std::vector<FindItem>& items);
// None for a payload without paths, and for one without a marker: text from
// another app never reaches the Trash.
std::optional<TrashRoute> trashRoute(const std::vector<std::string>& payloads);
CloudHints cloudHints(const std::vector<std::string>& payloads);
std::vector<std::vector<std::string>> batches(const std::vector<std::string>& paths);

}  // namespace FileDragPayload

}  // namespace tethra
