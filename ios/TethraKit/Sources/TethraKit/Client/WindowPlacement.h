#pragma once
// Where a Mac shows the windows this device opens, with the texts a saved Mac
// record keeps for it.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tethra {

enum class WindowPlacement { virtualDisplay, realScreen };

// The choice of a Mac for which none was saved.
inline constexpr WindowPlacement standardWindowPlacement = WindowPlacement::virtualDisplay;
inline constexpr std::string_view windowPlacementMessageType = "window_place";
inline constexpr std::string_view windowPlacementVirtualKey = "virtual";

inline constexpr bool usesVirtualDisplay(WindowPlacement p) { return p == WindowPlacement::virtualDisplay; }
inline constexpr WindowPlacement windowPlacement(bool usesVirtualDisplay) {
  return usesVirtualDisplay ? WindowPlacement::virtualDisplay : WindowPlacement::realScreen;
}

inline std::string_view rawValue(WindowPlacement p) {
  return p == WindowPlacement::realScreen ? "realScreen" : "virtualDisplay";
}

inline std::optional<WindowPlacement> windowPlacementFromRaw(std::string_view raw) {
  if (raw == "virtualDisplay") return WindowPlacement::virtualDisplay;
  if (raw == "realScreen") return WindowPlacement::realScreen;
  return std::nullopt;
}

// {"type": "window_place", "virtual": true for the virtual display, false for the real screen}.
boost::json::object windowPlacementMessage(WindowPlacement p);

// Which way picking a Mac window on the device goes.
enum class WindowOpenRoute { activateExisting, focusOwnWindow, spectate, takeOver, open };

namespace WindowOpen {
// The first that holds: the device already has the window as a tab; it has a
// scene of its own; it is the assistant's (watched, not taken); another viewer
// mirrors it (taken over); else it opens.
WindowOpenRoute route(int64_t windowId, const std::set<int64_t>& ownTabWindowIds, const std::set<int64_t>& mirrored,
                      bool hasOwnScene, const std::set<int64_t>& rodazi);
}  // namespace WindowOpen

// One window of one saved Mac, as a value to keep and hand around.
struct WindowTarget {
  std::string mac;  // the saved Mac's id, the UUID in its text form
  std::string bundleId;
  int64_t windowId = 0;
  // {"mac", "bundleId", "windowId"}; reading needs all three.
  boost::json::value toJson() const;
  static std::optional<WindowTarget> fromJson(const boost::json::value& v);
  friend bool operator==(const WindowTarget&, const WindowTarget&) = default;
  friend auto operator<=>(const WindowTarget&, const WindowTarget&) = default;
};

}  // namespace tethra
