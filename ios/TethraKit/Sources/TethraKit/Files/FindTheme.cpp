#include "TethraKit/Files/FindTheme.h"

#include <algorithm>

namespace tethra {

const FindTheme FindTheme::light{false,          {0xFFFFFF, 1.0}, {0xF0F0F2, 0.9}, {0x000000, 0.85}, {0x6E6E73, 1.0},
                                 {0x0A60FF, 1.0}, {0xFFFFFF, 1.0}, {0x000000, 0.12}, {0x000000, 0.1}};
const FindTheme FindTheme::dark{true,           {0x1E1E1E, 1.0}, {0x2A2A2C, 0.9}, {0xFFFFFF, 0.85}, {0x98989D, 1.0},
                                {0x0A84FF, 1.0}, {0xFFFFFF, 1.0}, {0xFFFFFF, 0.12}, {0xFFFFFF, 0.1}};

const FindTheme& FindTheme::resolve(std::optional<bool> macIsDark, bool deviceDark) {
  return macIsDark.value_or(deviceDark) ? dark : light;
}

std::optional<bool> FindTheme::macIsDark(const std::optional<std::string>& appearance,
                                         std::optional<bool> controlCenterDark) {
  if (appearance == "dark") return true;
  if (appearance == "light") return false;
  return controlCenterDark;
}

double FindHeaderLayout::titleLimit(double available) {
  return std::min(std::max(available - reservedWidth, titleMinimum), titleMaximum);
}

double FindHeaderLayout::leadingWidth(double region, double trailing, double available) {
  return std::max(titleLimit(available) + 48, region - 24 - 8 - trailing);
}

}  // namespace tethra
