#include "TethraKit/Input/TouchRules.h"

#include <algorithm>
#include <cmath>

namespace tethra {

using touch_rules::Point;

const std::map<int64_t, std::string_view>& KeyChord::navigationKeys() {
  static const std::map<int64_t, std::string_view> keys{
      {79, "right"}, {80, "left"}, {81, "down"},   {82, "up"},       {41, "escape"},
      {74, "home"},  {77, "end"},  {75, "pageup"}, {78, "pagedown"}, {76, "forwarddelete"}};
  return keys;
}

std::vector<std::string> KeyChord::modifierNames(int64_t rawFlags) {
  static constexpr std::pair<int64_t, std::string_view> bits[] = {
      {0x100000, command}, {0x40000, control}, {0x80000, option}, {0x20000, shift}};
  std::vector<std::string> out;
  for (const auto& [bit, name] : bits)
    if (rawFlags & bit) out.emplace_back(name);
  return out;
}

bool KeyChord::isShortcut(const std::vector<std::string>& modifiers) {
  return std::any_of(modifiers.begin(), modifiers.end(),
                     [](const std::string& m) { return m == command || m == control || m == option; });
}

std::optional<std::string_view> KeyChord::navigationName(int64_t keyCode) {
  auto it = navigationKeys().find(keyCode);
  if (it == navigationKeys().end()) return std::nullopt;
  return it->second;
}

bool TapClickCounter::continues(Point point, double pressedAt) const {
  const double since = pressedAt - lastTime;
  return lastClicks > 0 && since >= 0 && since < interval &&
         std::hypot(point.x - lastPoint.x, point.y - lastPoint.y) < distance;
}

TapClickCounter::Registered TapClickCounter::registering(Point point, double at) const {
  const int clicks = continues(point, at) ? std::min(lastClicks + 1, maximumClicks) : 1;
  return {TapClickCounter{at, point, clicks}, clicks};
}

FingerFling FingerFling::moved(Point to, double at) const {
  const double dt = at - time;
  if (dt <= 0) return {to, time, velocity};
  return {to, at,
          {0.6 * (to.x - point.x) / dt + 0.4 * velocity.x, 0.6 * (to.y - point.y) / dt + 0.4 * velocity.y}};
}

std::optional<Point> FingerFling::landing(double liftedAt) const {
  if (liftedAt - time > stillAfter || std::hypot(velocity.x, velocity.y) < minSpeed) return std::nullopt;
  return Point{point.x + carry * velocity.x, point.y + carry * velocity.y};
}

}  // namespace tethra
