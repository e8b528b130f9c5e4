#pragma once
// Where a mirrored window is shown: on a virtual display shaped like the viewer's screen, or on the
// Mac's real screen. Viewers choose with the "window_place" message; some roles may not choose.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace boost::json {
class object;
}  // namespace boost::json

namespace corvane {

struct WindowPlace {
  enum Value : uint8_t { virtualDisplay, realScreen };
  static constexpr std::array<Value, 2> allCases{virtualDisplay, realScreen};
  static constexpr std::string_view messageType = "window_place";
  static constexpr std::string_view virtualKey = "virtual";
  static constexpr Value standard = virtualDisplay;
  // Hello roles whose windows always go to the standard place.
  static constexpr std::array<std::string_view, 2> fixedRoles{"agent", "local"};

  constexpr WindowPlace(Value v = standard) : value(v) {}
  constexpr operator Value() const { return value; }

  // The case whose name is `raw` ("virtualDisplay", "realScreen"); nothing for any other text.
  static std::optional<WindowPlace> fromRaw(std::string_view raw);
  std::string_view raw() const;
  // The place's name in log lines.
  std::string_view label() const;

  // "virtual" as a JSON boolean: true gives the virtual display, false the real screen;
  // absent or of another type gives nothing.
  static std::optional<WindowPlace> decode(const boost::json::object& message);
  // Whether a viewer with this hello role may choose a place.
  static bool choosable(std::optional<std::string_view> role);
  // The place a viewer's windows go to, given its recorded choice and role.
  static WindowPlace chosen(std::optional<WindowPlace> asked, std::optional<std::string_view> role);

  Value value;
};

}  // namespace corvane
