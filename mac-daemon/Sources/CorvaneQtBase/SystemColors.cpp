#include "CorvaneQtBase/SystemColors.h"

namespace corvane::SystemColors {

std::optional<QColor> named(std::string_view name) {
  struct Entry {
    std::string_view name;
    QColor (*color)();
  };
  static const Entry table[] = {
      {"systemBlue", blue},   {"systemGreen", green},   {"systemRed", red},
      {"systemOrange", orange}, {"systemYellow", yellow}, {"systemGray", gray},
      {"systemTeal", teal},   {"systemIndigo", indigo}, {"systemPurple", purple}, {"systemPink", pink},
      {"labelColor", label},  {"secondaryLabelColor", secondaryLabel}, {"controlAccentColor", accent},
      {"tertiaryLabelColor", tertiaryLabel}, {"controlBackgroundColor", controlBackground},
  };
  for (const auto& e : table)
    if (e.name == name) return e.color();
  return std::nullopt;
}

}  // namespace corvane::SystemColors
