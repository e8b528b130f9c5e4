#pragma once
// The small rules behind the device's touches, pencil, pointer and hardware
// keys: modifier and navigation key names, taps counted into clicks, what
// each kind of input allows, and a flicked finger's speed and landing.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tethra {

namespace touch_rules {
struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
}  // namespace touch_rules

namespace KeyChord {
inline constexpr std::string_view command = "cmd";
inline constexpr std::string_view control = "ctrl";
inline constexpr std::string_view option = "option";
inline constexpr std::string_view shift = "shift";
// Keyboard usage codes (USB HID keyboard page) to the Mac's key names.
const std::map<int64_t, std::string_view>& navigationKeys();
// "cmd", "ctrl", "option", "shift", in that order, for the device's modifier flag bits 20, 18, 19 and 17.
std::vector<std::string> modifierNames(int64_t rawFlags);
// Any modifier but shift makes a shortcut.
bool isShortcut(const std::vector<std::string>& modifiers);
std::optional<std::string_view> navigationName(int64_t keyCode);
}  // namespace KeyChord

struct TapClickCounter {
  static constexpr double interval = 0.35;  // seconds, exclusive
  static constexpr double distance = 12;    // points, exclusive
  static constexpr int maximumClicks = 3;

  double lastTime = -1;
  touch_rules::Point lastPoint{};
  int lastClicks = 0;

  struct Registered;
  Registered registering(touch_rules::Point point, double at) const;
  // Whether a press not yet lifted would continue the sequence.
  bool continues(touch_rules::Point point, double pressedAt) const;
  static TapClickCounter reset() { return {}; }
  friend bool operator==(const TapClickCounter&, const TapClickCounter&) = default;
};

struct TapClickCounter::Registered {
  TapClickCounter counter;
  int clicks = 1;
};

enum class InputSource { finger, pencil, pointer };

namespace InputSources {
inline constexpr bool runsOnMac = false;
inline bool hoversTheMac(InputSource s) { return s != InputSource::finger; }
inline bool showsMacPointer(InputSource s) { return s != InputSource::finger; }
inline bool showsMacPointer(InputSource s, bool onMac) { return showsMacPointer(s) && !onMac; }
inline bool asksForMenuOnSelection(InputSource s, bool onMac, int clicks, bool allowsSelectionMenu) {
  return s != InputSource::pointer && !onMac && clicks == 1 && allowsSelectionMenu;
}
}  // namespace InputSources

struct FingerFling {
  static constexpr double minSpeed = 250;     // points per second
  static constexpr double carry = 0.04;       // seconds of the velocity a fling carries on
  static constexpr double glide = 0.2;        // seconds of the pointer's slide to the landing
  static constexpr double stillAfter = 0.05;  // seconds between the last move and the lift

  touch_rules::Point point{};
  double time = 0;
  touch_rules::Point velocity{};  // points per second

  FingerFling moved(touch_rules::Point to, double at) const;
  // Where a flick lands, or nothing when the finger had stopped or moved too slowly.
  std::optional<touch_rules::Point> landing(double liftedAt) const;
  friend bool operator==(const FingerFling&, const FingerFling&) = default;
};

}  // namespace tethra
