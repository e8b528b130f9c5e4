#pragma once
// A window's close, minimize and zoom buttons reduced to the area they cover (window-local points,
// origin at the window's top-left corner) and where the close button sits, as fractions of the
// window's size. Its close point travels on the wire as "closeAt".
#include <optional>

#include "CorvaneCore/Geometry.h"

namespace boost::json {
class object;
}  // namespace boost::json

namespace corvane {

struct TrafficLights {
  // Points added on every side of the buttons.
  static constexpr double margin = 4;

  platform::Rect cover;
  platform::Point closeAt;

  // From the buttons' frames and the window's frame, all in the same screen coordinates. Nothing
  // without a non-empty close button, for a window without area, for unusable geometry, or when the
  // close button's centre lies outside the window (a frame read mid-move).
  static std::optional<TrafficLights> of(std::optional<platform::Rect> close, std::optional<platform::Rect> minimize,
                                         std::optional<platform::Rect> zoom, const platform::Rect& window);
  // {"x": closeAt.x, "y": closeAt.y}
  boost::json::object closeAtFields() const;

  friend bool operator==(const TrafficLights&, const TrafficLights&) = default;
};

}  // namespace corvane
