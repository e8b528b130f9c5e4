#pragma once
// The browser draws the Mac's folders in the Mac's look, not the device's:
// its colours for the light and the dark look, which look applies, and the
// measures of its header bar with the two rules that share the bar's width.
#include <cstdint>
#include <optional>
#include <string>

namespace tethra {

// A colour in sRGB with its opacity, components from 0 to 1.
struct SrgbColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double opacity = 1;
  friend bool operator==(const SrgbColor&, const SrgbColor&) = default;
};

struct FindTone {
  uint32_t hex = 0;  // 0xRRGGBB; the top byte is not used
  double opacity = 1;

  double red() const { return static_cast<double>((hex >> 16) & 0xFF) / 255; }
  double green() const { return static_cast<double>((hex >> 8) & 0xFF) / 255; }
  double blue() const { return static_cast<double>(hex & 0xFF) / 255; }
  SrgbColor color() const { return {red(), green(), blue(), opacity}; }
  FindTone withOpacity(double value) const { return {hex, value}; }
  friend bool operator==(const FindTone&, const FindTone&) = default;
};

struct FindTheme {
  enum class ColorScheme { light, dark };

  bool isDark = false;
  FindTone content;
  FindTone chrome;
  FindTone primary;
  FindTone secondary;
  FindTone selection;
  FindTone selectedLabel;
  FindTone iconSelection;
  FindTone separator;

  static const FindTheme light;
  static const FindTheme dark;

  ColorScheme colorScheme() const { return isDark ? ColorScheme::dark : ColorScheme::light; }
  // The Mac's look when known, else the device's.
  static const FindTheme& resolve(std::optional<bool> macIsDark, bool deviceDark);
  // The appearance of the icons the Mac sent decides ("dark" or "light",
  // exactly); otherwise the control centre's dark mode, when known.
  static std::optional<bool> macIsDark(const std::optional<std::string>& appearance,
                                       std::optional<bool> controlCenterDark);
  friend bool operator==(const FindTheme&, const FindTheme&) = default;
};

struct FindHeaderLayout {
  static constexpr double buttonSide = 40;
  static constexpr double navigationHalf = 44;
  static constexpr double spacing = 8;
  static constexpr double edgeInset = 12;
  static constexpr double titleMinimum = 60;
  static constexpr double titleMaximum = 320;
  static constexpr double titleFontSize = 17;
  static constexpr double reservedWidth = 264;
  static constexpr double trailingMinimum = 184;

  // Between 60 and 320: what the bar leaves after its reserved width.
  static double titleLimit(double available);
  static double leadingWidth(double region, double trailing, double available);
};

}  // namespace tethra
