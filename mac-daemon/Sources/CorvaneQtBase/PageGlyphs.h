#pragma once
// The symbols of the dashboard's Devices, Permissions, Remote access and
// Settings pages, in simple shapes of our own; `SymbolGlyphs` draws them.
#include <QColor>
#include <QRectF>

#include <string_view>

class QPainter;

namespace corvane::PageGlyphs {

bool knows(std::string_view name);
// Paints `name` into the square `s`; false for a name without a shape here.
bool paint(QPainter& p, std::string_view name, const QRectF& s, const QColor& color);

}  // namespace corvane::PageGlyphs
