#include "CorvaneCore/Policies/TrafficLights.h"

#include <boost/json/object.hpp>

#include "CorvaneCore/Policies/PlainGeometry.h"

namespace corvane {

std::optional<TrafficLights> TrafficLights::of(std::optional<platform::Rect> close,
                                               std::optional<platform::Rect> minimize,
                                               std::optional<platform::Rect> zoom, const platform::Rect& window) {
  if (!close || !plain::usable(*close) || !plain::usable(window)) return std::nullopt;
  if (close->isEmpty() || !(window.width > 0) || !(window.height > 0)) return std::nullopt;
  platform::Rect all = *close;
  for (const auto& other : {minimize, zoom}) {
    if (other && plain::usable(*other) && !other->isEmpty()) all = plain::unite(all, *other);
  }
  platform::Rect cover = all.insetBy(-margin, -margin)
                             .offsetBy(-window.minX(), -window.minY())
                             .intersection({0, 0, window.width, window.height});
  platform::Point closeAt{(close->midX() - window.minX()) / window.width,
                          (close->midY() - window.minY()) / window.height};
  if (cover.isEmpty()) return std::nullopt;
  if (!(closeAt.x >= 0 && closeAt.x <= 1 && closeAt.y >= 0 && closeAt.y <= 1)) return std::nullopt;
  return TrafficLights{cover, closeAt};
}

boost::json::object TrafficLights::closeAtFields() const {
  boost::json::object o;
  o["x"] = closeAt.x;
  o["y"] = closeAt.y;
  return o;
}

}  // namespace corvane
