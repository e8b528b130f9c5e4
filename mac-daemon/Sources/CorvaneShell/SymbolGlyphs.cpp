#include "CorvaneShell/SymbolGlyphs.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace corvane::SymbolGlyphs {

namespace {

QRectF squareIn(const QRectF& box) {
  const double side = std::min(box.width(), box.height());
  return {box.center().x() - side / 2, box.center().y() - side / 2, side, side};
}

// A filled circle with a shape cut out of it (odd-even fill), so what lies
// under the symbol shows through the cut.
void circleWithCut(QPainter& p, const QRectF& s, const QPainterPath& cut, const QColor& color) {
  QPainterPath path;
  path.addEllipse(s);
  path.addPath(cut);
  path.setFillRule(Qt::OddEvenFill);
  p.fillPath(path, color);
}

void stroke(QPainter& p, const QColor& color, double width, std::initializer_list<QLineF> lines) {
  QPen pen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  for (const auto& line : lines) p.drawLine(line);
}

}  // namespace

bool knows(std::string_view name) {
  static constexpr std::string_view names[] = {"exclamationmark.circle.fill", "checkmark", "xmark", "plus",
                                               "minus", "circle.fill", "circle"};
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

void paint(QPainter& p, std::string_view name, const QRectF& box, const QColor& color) {
  const QRectF s = squareIn(box);
  const double u = s.width();
  auto at = [&](double fx, double fy) { return QPointF(s.x() + fx * u, s.y() + fy * u); };
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(Qt::NoBrush);
  if (name == "exclamationmark.circle.fill") {
    QPainterPath cut;
    cut.addRoundedRect(QRectF(at(0.43, 0.2), at(0.57, 0.6)), 0.07 * u, 0.07 * u);
    cut.addEllipse(at(0.5, 0.74), 0.08 * u, 0.08 * u);
    circleWithCut(p, s, cut, color);
  } else if (name == "circle.fill") {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(s);
  } else if (name == "circle") {
    p.setPen(QPen(color, 0.1 * u));
    p.drawEllipse(s.adjusted(0.05 * u, 0.05 * u, -0.05 * u, -0.05 * u));
  } else if (name == "checkmark") {
    stroke(p, color, 0.12 * u, {QLineF(at(0.15, 0.55), at(0.4, 0.8)), QLineF(at(0.4, 0.8), at(0.85, 0.2))});
  } else if (name == "xmark") {
    stroke(p, color, 0.12 * u, {QLineF(at(0.2, 0.2), at(0.8, 0.8)), QLineF(at(0.8, 0.2), at(0.2, 0.8))});
  } else if (name == "plus") {
    stroke(p, color, 0.12 * u, {QLineF(at(0.5, 0.15), at(0.5, 0.85)), QLineF(at(0.15, 0.5), at(0.85, 0.5))});
  } else if (name == "minus") {
    stroke(p, color, 0.12 * u, {QLineF(at(0.15, 0.5), at(0.85, 0.5))});
  } else {
    p.setPen(QPen(color, 0.08 * u));
    p.drawRoundedRect(s.adjusted(0.1 * u, 0.1 * u, -0.1 * u, -0.1 * u), 0.2 * u, 0.2 * u);
  }
  p.restore();
}

}  // namespace corvane::SymbolGlyphs
