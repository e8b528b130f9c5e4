#pragma once
// Where the floating widget is, for other threads: its frame in global display coordinates (origin
// at the top left of the primary screen, y downwards) and whether its card is expanded, as one value
// behind one lock. Only the widget's controller publishes it; the engine runner's hooks read it to
// hold a device's tap under the widget and to make way for the assistant's pointer.
#include <optional>

#include "CorvaneCore/Geometry.h"

namespace corvane::WidgetFrame {

struct Shown {
  platform::Rect frame;
  bool expanded = false;
  friend bool operator==(const Shown&, const Shown&) = default;
};

void publish(std::optional<Shown> shown);
std::optional<Shown> shown();
// False when nothing is published.
bool contains(platform::Point point);
bool isExpanded();

}  // namespace corvane::WidgetFrame
