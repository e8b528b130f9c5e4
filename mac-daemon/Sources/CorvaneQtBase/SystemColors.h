#pragma once
// The named system colours of the views. The hues are fixed in sRGB; the
// semantic ones (label, secondary and tertiary label, control background)
// follow the application's light or dark appearance, read from its palette
// each time they are asked for.
#include <QColor>

#include <optional>
#include <string_view>

namespace corvane::SystemColors {

inline QColor blue() { return QColor(0, 122, 255); }
inline QColor green() { return QColor(52, 199, 89); }
inline QColor red() { return QColor(255, 59, 48); }
inline QColor orange() { return QColor(255, 149, 0); }
inline QColor yellow() { return QColor(255, 204, 0); }
inline QColor gray() { return QColor(142, 142, 147); }
inline QColor teal() { return QColor(48, 176, 199); }
inline QColor indigo() { return QColor(88, 86, 214); }
inline QColor purple() { return QColor(175, 82, 222); }
inline QColor pink() { return QColor(255, 45, 85); }
inline QColor accent() { return blue(); }

// Whether the application looks dark: its palette's window colour is dark.
// Light when there is no application.
bool isDark();
QColor label();
QColor secondaryLabel();
// The tertiary text and glyph colour, and the surface of cards and controls.
QColor tertiaryLabel();
QColor controlBackground();

// By the system's name ("systemBlue", "secondaryLabel", ...); none for a name it does not know.
std::optional<QColor> named(std::string_view name);

}  // namespace corvane::SystemColors
