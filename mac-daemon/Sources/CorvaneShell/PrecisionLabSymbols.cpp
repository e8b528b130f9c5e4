#include "CorvaneShell/PrecisionLabSymbols.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace corvane::PrecisionLabSymbols {

namespace {

constexpr std::array<std::string_view, 20> labSymbolNames = {
    "plus",          "ellipsis",         "bubble.left.and.bubble.right", "folder",
    "square.on.square", "sidebar.left",  "star",                         "doc.text",
    "xmark",         "pencil",           "doc.on.doc",                   "arrow.down.to.line",
    "arrow.up.left.and.arrow.down.right", "arrow.clockwise",             "hand.thumbsup",
    "hand.thumbsdown", "slider.horizontal.3", "clock",                   "arrow.up",
    "chevron.down"};

}  // namespace

bool knows(std::string_view name) {
  return std::find(labSymbolNames.begin(), labSymbolNames.end(), name) != labSymbolNames.end();
}

void paint(QPainter& p, std::string_view name, QPointF centre, double size, double weight, const QColor& color) {
  if (!knows(name) || !(size > 0)) return;
  const double u = size;
  // Unit coordinates: (0, 0) is the top-left of the symbol's square, (1, 1) its bottom-right.
  auto at = [&](double fx, double fy) { return QPointF(centre.x() + (fx - 0.5) * u, centre.y() + (fy - 0.5) * u); };
  auto box = [&](double x0, double y0, double x1, double y1) { return QRectF(at(x0, y0), at(x1, y1)); };
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(color, std::max(1.0, u * 0.09 * weight), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  auto line = [&](double x0, double y0, double x1, double y1) { p.drawLine(at(x0, y0), at(x1, y1)); };
  auto dot = [&](double x, double y, double r) {
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(at(x, y), r * u, r * u);
    p.restore();
  };
  auto page = [&](double x0, double y0, double x1, double y1) { p.drawRoundedRect(box(x0, y0, x1, y1), 0.08 * u, 0.08 * u); };

  if (name == "plus") {
    line(0.5, 0.1, 0.5, 0.9);
    line(0.1, 0.5, 0.9, 0.5);
  } else if (name == "xmark") {
    line(0.15, 0.15, 0.85, 0.85);
    line(0.85, 0.15, 0.15, 0.85);
  } else if (name == "ellipsis") {
    for (double x : {0.15, 0.5, 0.85}) dot(x, 0.5, 0.09);
  } else if (name == "bubble.left.and.bubble.right") {
    p.drawRoundedRect(box(0.05, 0.15, 0.65, 0.6), 0.12 * u, 0.12 * u);
    p.drawRoundedRect(box(0.35, 0.45, 0.95, 0.88), 0.12 * u, 0.12 * u);
  } else if (name == "folder") {
    QPainterPath path(at(0.05, 0.25));
    path.lineTo(at(0.4, 0.25));
    path.lineTo(at(0.48, 0.35));
    path.lineTo(at(0.95, 0.35));
    path.lineTo(at(0.95, 0.85));
    path.lineTo(at(0.05, 0.85));
    path.closeSubpath();
    p.drawPath(path);
  } else if (name == "square.on.square") {
    page(0.3, 0.05, 0.95, 0.7);
    page(0.05, 0.3, 0.7, 0.95);
  } else if (name == "sidebar.left") {
    page(0.05, 0.15, 0.95, 0.85);
    line(0.38, 0.15, 0.38, 0.85);
  } else if (name == "star") {
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
      const double r = i % 2 == 0 ? 0.48 : 0.2, a = -M_PI / 2 + i * M_PI / 5;
      const QPointF pt = at(0.5 + r * std::cos(a), 0.53 + r * std::sin(a));
      if (i == 0)
        path.moveTo(pt);
      else
        path.lineTo(pt);
    }
    path.closeSubpath();
    p.drawPath(path);
  } else if (name == "doc.text") {
    page(0.18, 0.05, 0.82, 0.95);
    for (double y : {0.35, 0.55, 0.75}) line(0.32, y, 0.68, y);
  } else if (name == "pencil") {
    line(0.2, 0.8, 0.8, 0.2);
    line(0.12, 0.88, 0.2, 0.8);
  } else if (name == "doc.on.doc") {
    page(0.32, 0.05, 0.9, 0.72);
    page(0.1, 0.28, 0.68, 0.95);
  } else if (name == "arrow.down.to.line") {
    line(0.5, 0.08, 0.5, 0.7);
    line(0.25, 0.45, 0.5, 0.7);
    line(0.75, 0.45, 0.5, 0.7);
    line(0.15, 0.9, 0.85, 0.9);
  } else if (name == "arrow.up.left.and.arrow.down.right") {
    line(0.1, 0.1, 0.9, 0.9);
    line(0.1, 0.1, 0.42, 0.1);
    line(0.1, 0.1, 0.1, 0.42);
    line(0.9, 0.9, 0.58, 0.9);
    line(0.9, 0.9, 0.9, 0.58);
  } else if (name == "arrow.clockwise") {
    p.drawArc(box(0.12, 0.12, 0.88, 0.88), 60 * 16, 300 * 16);
    line(0.69, 0.17, 0.72, 0.0);
    line(0.69, 0.17, 0.88, 0.22);
  } else if (name == "hand.thumbsup" || name == "hand.thumbsdown") {
    const bool up = name == "hand.thumbsup";
    auto y = [&](double v) { return up ? v : 1 - v; };
    page(0.08, y(0.45), 0.28, y(0.92));
    QPainterPath path(at(0.34, y(0.48)));
    path.lineTo(at(0.5, y(0.1)));
    path.lineTo(at(0.6, y(0.14)));
    path.lineTo(at(0.56, y(0.42)));
    path.lineTo(at(0.9, y(0.42)));
    path.lineTo(at(0.82, y(0.9)));
    path.lineTo(at(0.34, y(0.9)));
    p.drawPath(path);
  } else if (name == "slider.horizontal.3") {
    const double ys[] = {0.2, 0.5, 0.8}, knobs[] = {0.3, 0.7, 0.45};
    for (int i = 0; i < 3; ++i) {
      line(0.05, ys[i], 0.95, ys[i]);
      dot(knobs[i], ys[i], 0.1);
    }
  } else if (name == "clock") {
    p.drawEllipse(box(0.06, 0.06, 0.94, 0.94));
    line(0.5, 0.5, 0.5, 0.22);
    line(0.5, 0.5, 0.7, 0.62);
  } else if (name == "arrow.up") {
    line(0.5, 0.9, 0.5, 0.1);
    line(0.2, 0.4, 0.5, 0.1);
    line(0.8, 0.4, 0.5, 0.1);
  } else if (name == "chevron.down") {
    line(0.15, 0.32, 0.5, 0.68);
    line(0.85, 0.32, 0.5, 0.68);
  }
  p.restore();
}

}  // namespace corvane::PrecisionLabSymbols
