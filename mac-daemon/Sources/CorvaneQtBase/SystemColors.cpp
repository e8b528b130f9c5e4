#include "CorvaneQtBase/SystemColors.h"

#include <QGuiApplication>
#include <QPalette>

namespace corvane::SystemColors {

bool isDark() {
  if (QGuiApplication::instance() == nullptr) return false;
  return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

QColor label() { return isDark() ? QColor(255, 255, 255) : QColor(0, 0, 0); }
QColor secondaryLabel() { return isDark() ? QColor(235, 235, 245, 153) : QColor(60, 60, 67, 153); }
QColor tertiaryLabel() { return isDark() ? QColor(235, 235, 245, 76) : QColor(60, 60, 67, 76); }
QColor controlBackground() { return isDark() ? QColor(30, 30, 30) : QColor(255, 255, 255); }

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
