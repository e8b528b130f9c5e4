#pragma once
// An app's other windows (its siblings) sized like a new tab's window and
// parked with it: which still need to move, where each goes, how a window that
// refused a width is refitted, and, in memory only, where each sibling was
// before the host first moved it.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "CorvaneCore/Policies/AdaptedWindows.h"
#include "CorvaneCore/Records/WindowInfo.h"
#include "CorvaneCore/Geometry.h"

namespace corvane {

struct SiblingSizing {
  static constexpr double tolerance = 4;

  // In list order, the windows of `pid` not in `tabbed` whose wanted frame is
  // usable and more than 4 points off their current frame in some value.
  static std::vector<WindowInfo> targets(const std::vector<WindowInfo>& in, int64_t pid,
                                         const std::set<int64_t>& tabbed,
                                         const std::function<platform::Rect(const WindowInfo&)>& frames);
  // The window's own origin with the given size.
  static platform::Rect frame(const WindowInfo& window, const platform::Size& sizedTo);
  // The size in the bottom-right corner of the area.
  static platform::Rect parked(const platform::Size& size, const platform::Rect& area);
  // The area's bottom-right corner when the size fits there without touching a
  // rectangle to avoid; otherwise the window resized where it stands.
  static platform::Rect placing(const WindowInfo& window, const platform::Size& size,
                                const platform::Rect& virtualArea, const std::vector<platform::Rect>& avoiding);
  // The landed width with the asked proportions, for a window that landed more
  // than 4 points wider than asked.
  static std::optional<platform::Size> refitted(const platform::Size& asked, const platform::Size& landed);
  // The current frames of the listed windows whose id is in `ids`, in list order.
  static std::vector<platform::Rect> frames(const std::vector<WindowInfo>& windows, const std::set<int64_t>& ids);
  // The list with the mapped windows moved to their rectangles, rounded to
  // whole points; every window keeps its other fields, its bundle id included.
  static std::vector<WindowInfo> placed(std::vector<WindowInfo> windows, const std::map<int64_t, platform::Rect>& at);
};

class SiblingHomes {
 public:
  struct Taken;

  SiblingHomes() = default;
  // Of two entries for one window, the first wins.
  explicit SiblingHomes(const std::vector<AdaptedWindow>& homes);

  // By window id ascending.
  std::vector<AdaptedWindow> all() const;
  std::optional<AdaptedWindow> home(int64_t windowId) const;
  // The windows of the process that have a home, ascending.
  std::vector<int64_t> windowIds(int64_t pid) const;
  // A window keeps the first home noted for it.
  SiblingHomes noting(const WindowInfo& window) const;
  Taken taking(int64_t pid) const;
  Taken takingAll() const;

  const std::map<int64_t, AdaptedWindow>& entries() const { return entries_; }
  bool operator==(const SiblingHomes&) const = default;

 private:
  std::map<int64_t, AdaptedWindow> entries_;
};

struct SiblingHomes::Taken {
  std::vector<AdaptedWindow> homes;  // ascending window id
  SiblingHomes rest;
};

}  // namespace corvane
