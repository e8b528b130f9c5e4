#pragma once
// What the owner sees at the Mac of the mirrored windows: the summary behind the floating widget's
// app tiles and title, the menu-bar item's state and badge, and the settings that make the widget's
// glass background sharp.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Records/TabInfo.h"

namespace corvane {

struct MirrorSummary {
  std::vector<std::string> apps;  // distinct app names in tab order
  int64_t windows = 0;

  struct Tiles {
    std::vector<std::string> shown;  // apps with a tile of their own
    int64_t overflow = 0;            // further apps the last tile stands for
    static const Tiles none;
    int64_t count() const { return int64_t(shown.size()) + (overflow > 0 ? 1 : 0); }
    bool operator==(const Tiles&) const = default;
  };

  static const MirrorSummary none;
  bool isEmpty() const { return windows == 0; }

  // The tabs with a window (the desktop tab and others without one are not counted).
  static MirrorSummary from(const std::vector<TabInfo>& tabs);
  // At most `limit` tiles (a limit below 1 counts as 1); when the apps do not fit, the last tile
  // stands for the rest.
  Tiles tiles(int64_t limit) const;
  // Rows for that many tiles in that many columns; at least 1 (fewer than 1 column counts as 1).
  static int64_t rows(int64_t tiles, int64_t columns);
  // "<n> opened app(s) on <device>", the trimmed device name or "your device".
  std::string title(std::optional<std::string_view> device) const;

  bool operator==(const MirrorSummary&) const = default;
};

inline const MirrorSummary::Tiles MirrorSummary::Tiles::none{};
inline const MirrorSummary MirrorSummary::none{};

struct MenuBarState {
  enum class Case { open, free, streaming };

  Case state = Case::free;
  int64_t devices = 0;  // for `open`: the connected devices

  static constexpr int64_t countedFrom = 2;

  static MenuBarState open(int64_t devices) { return {Case::open, devices}; }
  static MenuBarState free() { return {Case::free, 0}; }
  static MenuBarState streaming() { return {Case::streaming, 0}; }

  static MenuBarState of(const MirrorSummary& summary, bool agentInControl, int64_t devices);
  // The device count from two devices on, for `open` only.
  std::optional<std::string> badge() const;

  friend bool operator==(const MenuBarState& a, const MenuBarState& b) {
    return a.state == b.state && (a.state != Case::open || a.devices == b.devices);
  }
};

namespace GlassSharpening {

inline constexpr std::string_view filterName = "glassBackground";
inline constexpr std::string_view radiusKeys[] = {"inputBlurRadius", "inputBlurFillBlurRadius"};

// 0 for each blur setting the filter reports; settings it does not report are left out.
std::map<std::string, double> overrides(const std::vector<std::string>& keys);

}  // namespace GlassSharpening

}  // namespace corvane
