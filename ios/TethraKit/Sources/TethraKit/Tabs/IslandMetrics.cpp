#include "TethraKit/Tabs/IslandMetrics.h"

#include <algorithm>

namespace tethra {

std::optional<double> IslandMetrics::width(std::string_view model) {
  if (model == "iPhone19,2" || model == "iPhone19,3") return 94.67;
  return std::nullopt;
}

bool IslandMetrics::withoutIsland(std::string_view model) { return model == "iPhone19,4"; }

std::optional<FloatingLayout::Rect> IslandMetrics::frame(double topInset, double screenWidth, bool isPhone,
                                                         std::string_view model) {
  if (!isPhone || topInset < 59 || !(screenWidth > 0) || withoutIsland(model)) return std::nullopt;
  const double w = width(model).value_or(defaultWidth);
  return FloatingLayout::Rect{(screenWidth - w) * 0.5, topInset - 48, w, height};
}

double IslandMetrics::expandedWidth(double screenWidth) { return std::max(screenWidth - 32, 0.0); }

}  // namespace tethra
