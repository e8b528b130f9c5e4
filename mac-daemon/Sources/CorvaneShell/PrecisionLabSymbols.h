#pragma once
// The precision lab's symbols: small line icons of our own for the names its
// page uses. An unknown name draws nothing, as a missing system symbol would.
#include <QColor>
#include <QPointF>

#include <string_view>

class QPainter;

namespace corvane::PrecisionLabSymbols {

bool knows(std::string_view name);
// Draws the symbol `size` points high, centred on `centre`; `bold` thickens its lines.
void paint(QPainter& painter, std::string_view name, QPointF centre, double size, double weight, const QColor& color);

}  // namespace corvane::PrecisionLabSymbols
