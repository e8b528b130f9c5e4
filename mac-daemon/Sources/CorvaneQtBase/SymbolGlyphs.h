#pragma once
// The views' symbols, painted by name with simple shapes of our own. A name
// without a shape here gets a neutral rounded square, so a view never misses
// a glyph; content keeps the symbol names as text.
#include <QColor>
#include <QRectF>

#include <string_view>

class QPainter;

namespace corvane::SymbolGlyphs {

// Whether `name` has a shape of its own.
bool knows(std::string_view name);
// Paints the symbol into `box` (its largest centred square) in `color`;
// `weight` thickens the lines of the drawn-line symbols (1: regular).
void paint(QPainter& painter, std::string_view name, const QRectF& box, const QColor& color, double weight = 1);

}  // namespace corvane::SymbolGlyphs
