#pragma once
// The value-level state of dragging browser and desktop items, and the move
// of iCloud-only items that waits for the owner's answer. Pure values.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <string>
#include <vector>

namespace tethra {

struct FindPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const FindPoint&, const FindPoint&) = default;
};
struct FindSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const FindSize&, const FindSize&) = default;
};
struct FindRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const FindRect&, const FindRect&) = default;
};

// Items hidden from their places while dragged and, after an accepted drop,
// until the listing changes.
struct DragHiding {
  std::set<std::string> ids;
  bool isLanded = false;
  // How long landed items stay hidden when the listing does not change.
  static constexpr std::chrono::seconds landingWait{4};
  struct Stage {
    enum class Kind { landed, lifting, moving, finished };
    Kind kind = Kind::lifting;
    bool accepted = false;  // for landed
    static Stage landed(bool accepted) { return {Kind::landed, accepted}; }
    static Stage lifting() { return {Kind::lifting, false}; }
    static Stage moving() { return {Kind::moving, false}; }
    static Stage finished() { return {Kind::finished, false}; }
    friend bool operator==(const Stage&, const Stage&) = default;
  };
  DragHiding updated(Stage stage, const std::vector<std::string>& ids) const;
  DragHiding itemsChanged() const;
  DragHiding expired() const { return itemsChanged(); }
  bool hides(const std::string& id) const { return ids.count(id) != 0; }
  friend bool operator==(const DragHiding&, const DragHiding&) = default;
};

// Items flying back to their places from where a refused drag ended.
struct DragReturn {
  std::set<std::string> ids;
  FindPoint from;
  static FindPoint inSpace(FindPoint point, FindPoint containerOnScreen, FindPoint containerInSpace);
  FindSize offset(const std::string& id, const std::optional<FindRect>& frame) const;
  friend bool operator==(const DragReturn&, const DragReturn&) = default;
};

// A drag over an empty area that takes no drop, and whether it was let go there.
struct EmptyDrop {
  bool isOver = false;
  struct Step {
    enum class Kind { ended, over, left };
    Kind kind = Kind::over;
    bool cancelled = false;  // for ended: no drop target took the drag
    static Step ended(bool cancelled) { return {Kind::ended, cancelled}; }
    static Step over() { return {Kind::over, false}; }
    static Step left() { return {Kind::left, false}; }
    friend bool operator==(const Step&, const Step&) = default;
  };
  struct After;
  After after(Step step) const;
  friend bool operator==(const EmptyDrop&, const EmptyDrop&) = default;
};
struct EmptyDrop::After {
  EmptyDrop next;
  bool released = false;
  friend bool operator==(const After&, const After&) = default;
};

// The layered look of a drag preview standing for several items.
namespace DragStackLayout {
inline constexpr std::size_t visible = 3;
struct Layer {
  FindSize offset;
  double angle = 0;
  friend bool operator==(const Layer&, const Layer&) = default;
};
// The held item first, then the others in their order; at most `visible` of them.
template <class T, class Id, class IdOf>
std::vector<T> shown(const std::vector<T>& items, const Id& held, IdOf idOf) {
  std::vector<T> out;
  for (const auto& item : items)
    if (idOf(item) == held) out.push_back(item);
  for (const auto& item : items)
    if (!(idOf(item) == held)) out.push_back(item);
  if (out.size() > visible) out.resize(visible);
  return out;
}
Layer layer(int64_t index);
// The count as a badge from two items on.
std::optional<std::string> badge(int64_t count);
}  // namespace DragStackLayout

// A move of items of which some live only in iCloud, waiting for the owner's answer.
struct FindCloudMove {
  std::vector<std::string> paths;
  std::string destination;
  std::vector<std::string> cloudPaths;
  bool askedMac = false;
  static constexpr std::string_view title = "Download from iCloud first?";
  static constexpr std::string_view confirmTitle = "Download and Move";
  std::vector<std::string> cloudNames() const;
  std::string message() const;
  friend bool operator==(const FindCloudMove&, const FindCloudMove&) = default;
};

}  // namespace tethra
