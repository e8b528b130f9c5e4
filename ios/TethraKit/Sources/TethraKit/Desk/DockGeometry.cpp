#include "TethraKit/Desk/DockGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tethra {

DockFolderFan::Slot DockFolderFan::slot(int64_t index) const {
  const double d = lift + static_cast<double>(index) * step();
  if (direction == Direction::left) return {{-d, 0}, 0};
  const double theta = d * rowBend;
  return {{(1 - std::cos(theta)) / rowBend, -std::sin(theta) / rowBend}, theta * 180 / std::numbers::pi};
}

std::vector<DockFolderFan::Slot> DockFolderFan::slots(int64_t count) const {
  std::vector<Slot> out;
  for (int64_t i = 0; i < count; ++i) out.push_back(slot(i));
  return out;
}

double DockMath::boxWidth(double content, double fixed, double available) {
  return std::max(0.0, std::min(available, content + fixed));
}

double DockMath::scrollWidth(double content, double fixed, double available) {
  return std::max(0.0, std::min(available - fixed, content));
}

double DockMath::contentWidth(int64_t count, double iconSide, double spacing, double inset) {
  if (count < 1) return 0;
  const auto n = static_cast<double>(count);
  return iconSide * n + spacing * (n - 1) + 2 * inset;
}

DockMath::Stack DockMath::stack(double progress, double side) {
  const double a = std::abs(std::clamp(progress, -1.0, 0.0));
  return {1 - stackShrink * a, 1 - a, stackBlur * a, a * side};
}

}  // namespace tethra
