#pragma once
// The value-level state of dragging browser and desktop items, and the move
// of iCloud-only items that waits for the owner's answer. Pure values.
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
  static constexpr double landingWaitSeconds = 4;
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
