#pragma once
// The pill-shaped camera cutout at the top of some phone screens, in screen
// points with y growing downwards.
#include <optional>
#include <string_view>

#include "TethraKit/Tabs/FloatingLayout.h"

namespace tethra::IslandMetrics {

inline constexpr double height = 36.67;
inline constexpr double defaultWidth = 125.33;
// Models whose cutout is narrower than the default; nothing for the others.
std::optional<double> width(std::string_view model);
// Models without a cutout.
bool withoutIsland(std::string_view model);

// Nothing on a pad, below a top inset of 59, for a screen width that is not positive, or on a model without one.
std::optional<FloatingLayout::Rect> frame(double topInset, double screenWidth, bool isPhone, std::string_view model);
// The screen width less 32, never below 0.
double expandedWidth(double screenWidth);

}  // namespace tethra::IslandMetrics
