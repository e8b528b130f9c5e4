#include "CorvaneApp/Widget/WidgetFrame.h"

#include "CorvaneCore/Box.h"

namespace corvane::WidgetFrame {

namespace {
Box<std::optional<Shown>>& published() {
  static Box<std::optional<Shown>> box;
  return box;
}
}  // namespace

void publish(std::optional<Shown> shown) { published().set(std::move(shown)); }

std::optional<Shown> shown() { return published().get(); }

bool contains(platform::Point point) {
  return published().with([&](const std::optional<Shown>& s) { return s && s->frame.contains(point); });
}

bool isExpanded() {
  return published().with([](const std::optional<Shown>& s) { return s && s->expanded; });
}

}  // namespace corvane::WidgetFrame
