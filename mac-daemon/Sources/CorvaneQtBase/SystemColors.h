#pragma once
// The named system colours of the views, fixed in sRGB (the light
// appearance), so every view and test paints the same values.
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
inline QColor label() { return QColor(0, 0, 0); }
inline QColor secondaryLabel() { return QColor(60, 60, 67, 153); }
inline QColor accent() { return blue(); }
// The tertiary text and glyph colour, and the surface of cards and controls.
inline QColor tertiaryLabel() { return QColor(60, 60, 67, 76); }
inline QColor controlBackground() { return QColor(255, 255, 255); }

// By the system's name ("systemBlue", "secondaryLabel", ...); none for a name it does not know.
std::optional<QColor> named(std::string_view name);

}  // namespace corvane::SystemColors
