#pragma once
// Where a Mac shows the windows this device opens, with the texts a saved Mac
// record keeps for it.
#include <optional>
#include <string_view>

namespace tethra {

enum class WindowPlacement { virtualDisplay, realScreen };

inline std::string_view rawValue(WindowPlacement p) {
  return p == WindowPlacement::realScreen ? "realScreen" : "virtualDisplay";
}

inline std::optional<WindowPlacement> windowPlacementFromRaw(std::string_view raw) {
  if (raw == "virtualDisplay") return WindowPlacement::virtualDisplay;
  if (raw == "realScreen") return WindowPlacement::realScreen;
  return std::nullopt;
}

}  // namespace tethra
