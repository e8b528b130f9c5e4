#include "CorvaneQtBase/SymbolGlyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "CorvaneCore/Glyphs/BluetoothGlyph.h"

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

// The outline of a stroked path, so it can be cut out of a filled shape.
QPainterPath strokePath(const QPainterPath& path, double width) {
  QPainterPathStroker stroker;
  stroker.setWidth(width);
  stroker.setCapStyle(Qt::RoundCap);
  stroker.setJoinStyle(Qt::RoundJoin);
  return stroker.createStroke(path);
}

QPainterPath strokeOutline(std::initializer_list<QLineF> lines, double width) {
  QPainterPath path;
  for (const auto& line : lines) {
    path.moveTo(line.p1());
    path.lineTo(line.p2());
  }
  return strokePath(path, width);
}

// A cloud over the lower part of the square.
QPainterPath cloudPath(const QRectF& s) {
  const double u = s.width();
  auto at = [&](double fx, double fy) { return QPointF(s.x() + fx * u, s.y() + fy * u); };
  QPainterPath cloud;
  cloud.addEllipse(at(0.3, 0.58), 0.2 * u, 0.18 * u);
  cloud.addEllipse(at(0.55, 0.45), 0.25 * u, 0.24 * u);
  cloud.addEllipse(at(0.76, 0.6), 0.17 * u, 0.16 * u);
  QPainterPath base;
  base.addRoundedRect(QRectF(at(0.1, 0.5), at(0.93, 0.78)), 0.14 * u, 0.14 * u);
  return cloud.united(base).simplified();
}

// A four-pointed star of radius `d` about `c`, its sides curved in.
QPainterPath starPath(QPointF c, double d) {
  QPainterPath path;
  path.moveTo(c + QPointF(0, -d));
  path.quadTo(c, c + QPointF(d, 0));
  path.quadTo(c, c + QPointF(0, d));
  path.quadTo(c, c + QPointF(-d, 0));
  path.quadTo(c, c + QPointF(0, -d));
  return path;
}

// A head and shoulders inside the circle of radius `r` (fractions of the
// square) about (cx, cy), the shoulders cut off by that circle.
QPainterPath personPath(const QRectF& s, double cx, double cy, double r) {
  const double u = s.width();
  auto at = [&](double fx, double fy) { return QPointF(s.x() + fx * u, s.y() + fy * u); };
  const double k = r / 0.44;  // the shapes are drawn for a circle of radius 0.44
  QPainterPath person;
  person.addEllipse(at(cx, cy - 0.13 * k), 0.16 * u * k, 0.16 * u * k);
  QPainterPath shoulders;
  shoulders.addEllipse(at(cx, cy + 0.38 * k), 0.32 * u * k, 0.22 * u * k);
  QPainterPath circle;
  circle.addEllipse(at(cx, cy), r * u * 0.96, r * u * 0.96);
  return person.united(shoulders.intersected(circle));
}

// An exclamation mark's bar and dot around the centre x, from top to bottom (fractions of the square).
QPainterPath exclamationPath(const QRectF& s, double cx, double top, double bottom) {
  const double u = s.width();
  QPainterPath cut;
  const double h = bottom - top;
  cut.addRoundedRect(QRectF(s.x() + (cx - 0.045) * u, s.y() + top * u, 0.09 * u, 0.68 * h * u), 0.045 * u, 0.045 * u);
  cut.addEllipse(QPointF(s.x() + cx * u, s.y() + (bottom - 0.06 * h) * u), 0.055 * u, 0.055 * u);
  return cut;
}

// Every symbol with a shape of its own: the marks, the host window's and its
// pages' symbols, in one list.
constexpr std::string_view shapes[] = {
    // marks
    "exclamationmark.circle.fill", "checkmark.circle.fill", "checkmark", "xmark", "plus", "minus", "circle.fill",
    "circle",
    // the window's frame and home page
    "house.fill", "iphone", "globe", "sparkles", "hand.raised.fill", "gearshape.fill", "macwindow",
    "macwindow.on.rectangle", "icloud", "checkmark.icloud.fill", "exclamationmark.icloud.fill",
    "person.crop.circle.badge.exclamationmark", "wifi.exclamationmark", "qrcode", "link", "xmark.circle.fill",
    "chevron.right",
    // devices, permissions, remote access and settings
    "iphone.radiowaves.left.and.right", "ipad", "desktopcomputer", "laptopcomputer", "faceid", "info.circle.fill",
    "key.fill", "exclamationmark.triangle.fill", "accessibility", "record.circle", "mic.fill", "externaldrive.fill",
    "arrow.clockwise.circle.fill", "checkmark.shield.fill", "wifi", "power", "sun.max.fill", "lock.shield.fill",
    "arrow.down.circle.fill", "arrow.triangle.2.circlepath", "terminal.fill", "point.3.connected.trianglepath.dotted",
    // the onboarding pages
    "macbook.and.iphone", "icloud.fill", "sparkle", "bell.fill", "person.crop.circle.fill",
    "person.crop.circle.badge.questionmark",
    // the assistant's section
    "person.wave.2.fill", "scope", "brain", "wrench", "wrench.fill", "flag.checkered", "gauge.with.needle", "scale.3d",
    "bubble.left", "checkmark.circle", "exclamationmark.triangle"};

// Paints one of the larger `shapes` into the square `s`; `weight` thickens its outlined lines.
void paintShape(QPainter& p, std::string_view name, const QRectF& s, const QColor& color, double weight) {
  const double u = s.width();
  auto at = [&](double fx, double fy) { return QPointF(s.x() + fx * u, s.y() + fy * u); };
  auto box = [&](double x0, double y0, double x1, double y1) { return QRectF(at(x0, y0), at(x1, y1)); };
  auto fill = [&](const QPainterPath& path) { p.fillPath(path, color); };
  auto outline = [&](double width) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, width * u * weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  };
  auto disc = [&] {
    QPainterPath d;
    d.addEllipse(box(0.06, 0.06, 0.94, 0.94));
    return d;
  };
  auto lines = [&](std::initializer_list<std::pair<QPointF, QPointF>> segments) {
    QPainterPath path;
    for (const auto& [a, b] : segments) {
      path.moveTo(a);
      path.lineTo(b);
    }
    return path;
  };
  // The Wi-Fi fan: three arcs about (cx, cy), the first of radius r0 and each `step` wider, over a dot.
  auto wifiFan = [&](double cx, double cy, double r0, double step, double width, double dot) {
    outline(width);
    for (int i = 0; i < 3; ++i) {
      const double r = r0 + step * i;
      p.drawArc(QRectF(at(cx, cy) - QPointF(r * u, r * u), QSizeF(2 * r * u, 2 * r * u)), 45 * 16, 90 * 16);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(at(cx, cy - 0.02), dot * u, dot * u);
  };
  if (name == "house.fill") {
    QPainterPath house;
    house.moveTo(at(0.08, 0.5));
    house.lineTo(at(0.5, 0.12));
    house.lineTo(at(0.92, 0.5));
    house.lineTo(at(0.8, 0.5));
    house.lineTo(at(0.8, 0.88));
    house.lineTo(at(0.2, 0.88));
    house.lineTo(at(0.2, 0.5));
    house.closeSubpath();
    QPainterPath door;
    door.addRect(box(0.42, 0.62, 0.58, 0.88));
    fill(house.subtracted(door));
  } else if (name == "iphone") {
    outline(0.07);
    p.drawRoundedRect(box(0.3, 0.08, 0.7, 0.92), 0.09 * u, 0.09 * u);
    p.drawLine(at(0.45, 0.16), at(0.55, 0.16));
  } else if (name == "globe") {
    outline(0.06);
    p.drawEllipse(box(0.1, 0.1, 0.9, 0.9));
    p.drawEllipse(box(0.32, 0.1, 0.68, 0.9));
    p.drawLine(at(0.1, 0.5), at(0.9, 0.5));
    p.drawLine(at(0.2, 0.3), at(0.8, 0.3));
    p.drawLine(at(0.2, 0.7), at(0.8, 0.7));
  } else if (name == "sparkles") {
    auto star = [&](double cx, double cy, double r) { fill(starPath(at(cx, cy), r * u)); };
    star(0.42, 0.56, 0.36);
    star(0.78, 0.22, 0.16);
    star(0.8, 0.8, 0.1);
  } else if (name == "hand.raised.fill") {
    QPainterPath hand;
    hand.addRoundedRect(box(0.24, 0.44, 0.76, 0.92), 0.16 * u, 0.16 * u);
    for (double x : {0.25, 0.37, 0.49, 0.61}) hand.addRoundedRect(box(x, 0.14, x + 0.11, 0.6), 0.055 * u, 0.055 * u);
    hand.addRoundedRect(box(0.7, 0.4, 0.81, 0.72), 0.055 * u, 0.055 * u);
    fill(hand.simplified());
  } else if (name == "gearshape.fill") {
    QPainterPath gear;
    gear.addEllipse(at(0.5, 0.5), 0.31 * u, 0.31 * u);
    for (int i = 0; i < 8; ++i) {
      QPainterPath tooth;
      tooth.addRoundedRect(QRectF(-0.07 * u, -0.43 * u, 0.14 * u, 0.2 * u), 0.03 * u, 0.03 * u);
      QTransform t;
      t.translate(at(0.5, 0.5).x(), at(0.5, 0.5).y());
      t.rotate(45.0 * i);
      gear.addPath(t.map(tooth));
    }
    QPainterPath hole;
    hole.addEllipse(at(0.5, 0.5), 0.12 * u, 0.12 * u);
    fill(gear.simplified().subtracted(hole));
  } else if (name == "macwindow" || name == "macwindow.on.rectangle") {
    const bool stacked = name == "macwindow.on.rectangle";
    const QRectF front = stacked ? box(0.06, 0.3, 0.78, 0.86) : box(0.08, 0.16, 0.92, 0.84);
    outline(0.065);
    if (stacked) {
      p.drawLine(at(0.24, 0.16), at(0.94, 0.16));
      p.drawLine(at(0.94, 0.16), at(0.94, 0.7));
    }
    p.drawRoundedRect(front, 0.08 * u, 0.08 * u);
    p.drawLine(QPointF(front.left(), front.top() + 0.16 * u), QPointF(front.right(), front.top() + 0.16 * u));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (int i = 0; i < 3; ++i)
      p.drawEllipse(QPointF(front.left() + (0.1 + 0.08 * i) * u, front.top() + 0.08 * u), 0.025 * u, 0.025 * u);
  } else if (name == "icloud") {
    outline(0.065);
    p.drawPath(cloudPath(s));
  } else if (name == "checkmark.icloud.fill") {
    fill(cloudPath(s).subtracted(
        strokeOutline({QLineF(at(0.38, 0.6), at(0.48, 0.7)), QLineF(at(0.48, 0.7), at(0.66, 0.48))}, 0.08 * u)));
  } else if (name == "exclamationmark.icloud.fill") {
    fill(cloudPath(s).subtracted(exclamationPath(s, 0.53, 0.38, 0.74)));
  } else if (name == "person.crop.circle.badge.exclamationmark") {
    outline(0.06);
    p.drawEllipse(box(0.06, 0.06, 0.8, 0.8));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(at(0.43, 0.34), 0.12 * u, 0.12 * u);
    QPainterPath shoulders;
    shoulders.moveTo(at(0.18, 0.68));
    shoulders.quadTo(at(0.43, 0.42), at(0.68, 0.68));
    shoulders.closeSubpath();
    fill(shoulders);
    QPainterPath badge;
    badge.addEllipse(at(0.76, 0.76), 0.2 * u, 0.2 * u);
    fill(badge.subtracted(exclamationPath(s, 0.76, 0.63, 0.9)));
  } else if (name == "wifi.exclamationmark") {
    wifiFan(0.42, 0.78, 0.18, 0.14, 0.07, 0.06);
    fill(exclamationPath(s, 0.88, 0.3, 0.82));
  } else if (name == "qrcode") {
    QPainterPath code;
    for (QPointF corner : {at(0.1, 0.1), at(0.6, 0.1), at(0.1, 0.6)}) {
      QPainterPath finder;
      finder.addRect(QRectF(corner, QSizeF(0.3 * u, 0.3 * u)));
      QPainterPath inside;
      inside.addRect(QRectF(corner + QPointF(0.07 * u, 0.07 * u), QSizeF(0.16 * u, 0.16 * u)));
      QPainterPath eye;
      eye.addRect(QRectF(corner + QPointF(0.11 * u, 0.11 * u), QSizeF(0.08 * u, 0.08 * u)));
      code.addPath(finder.subtracted(inside).united(eye));
    }
    for (QPointF m : {at(0.6, 0.6), at(0.74, 0.6), at(0.6, 0.74), at(0.82, 0.82), at(0.68, 0.68)})
      code.addRect(QRectF(m, QSizeF(0.1 * u, 0.1 * u)));
    fill(code);
  } else if (name == "link") {
    outline(0.08);
    p.save();
    p.translate(at(0.5, 0.5));
    p.rotate(-45);
    p.drawRoundedRect(QRectF(-0.42 * u, -0.12 * u, 0.46 * u, 0.24 * u), 0.12 * u, 0.12 * u);
    p.drawRoundedRect(QRectF(-0.04 * u, -0.12 * u, 0.46 * u, 0.24 * u), 0.12 * u, 0.12 * u);
    p.restore();
  } else if (name == "xmark.circle.fill") {
    QPainterPath disc;
    disc.addEllipse(s);
    fill(disc.subtracted(
        strokeOutline({QLineF(at(0.34, 0.34), at(0.66, 0.66)), QLineF(at(0.66, 0.34), at(0.34, 0.66))}, 0.09 * u)));
  } else if (name == "chevron.right") {
    outline(0.12);
    p.drawPolyline(QPolygonF({at(0.36, 0.16), at(0.66, 0.5), at(0.36, 0.84)}));
  } else if (name == "iphone.radiowaves.left.and.right") {
    outline(0.06);
    p.drawRoundedRect(box(0.38, 0.18, 0.62, 0.82), 0.06 * u, 0.06 * u);
    for (double r : {0.2, 0.32}) {
      const QRectF arc(at(0.5, 0.5) - QPointF(r * u, r * u), QSizeF(2 * r * u, 2 * r * u));
      p.drawArc(arc, 150 * 16, 60 * 16);
      p.drawArc(arc, -30 * 16, 60 * 16);
    }
  } else if (name == "ipad") {
    outline(0.07);
    p.drawRoundedRect(box(0.18, 0.1, 0.82, 0.9), 0.08 * u, 0.08 * u);
    p.drawPoint(at(0.5, 0.82));
  } else if (name == "desktopcomputer") {
    outline(0.065);
    p.drawRoundedRect(box(0.08, 0.14, 0.92, 0.7), 0.06 * u, 0.06 * u);
    p.drawLine(at(0.4, 0.7), at(0.36, 0.86));
    p.drawLine(at(0.6, 0.7), at(0.64, 0.86));
    p.drawLine(at(0.3, 0.86), at(0.7, 0.86));
  } else if (name == "laptopcomputer") {
    outline(0.065);
    p.drawRoundedRect(box(0.18, 0.2, 0.82, 0.68), 0.05 * u, 0.05 * u);
    p.drawLine(at(0.06, 0.8), at(0.94, 0.8));
  } else if (name == "faceid") {
    outline(0.065);
    for (auto [x, y, dx, dy] : {std::array{0.1, 0.1, 1.0, 1.0}, std::array{0.9, 0.1, -1.0, 1.0},
                                std::array{0.1, 0.9, 1.0, -1.0}, std::array{0.9, 0.9, -1.0, -1.0}}) {
      QPainterPath corner;
      corner.moveTo(at(x, y + 0.22 * dy));
      corner.lineTo(at(x, y + 0.06 * dy));
      corner.quadTo(at(x, y), at(x + 0.06 * dx, y));
      corner.lineTo(at(x + 0.22 * dx, y));
      p.drawPath(corner);
    }
    p.drawLine(at(0.36, 0.36), at(0.36, 0.44));
    p.drawLine(at(0.64, 0.36), at(0.64, 0.44));
    p.drawPolyline(QPolygonF({at(0.52, 0.36), at(0.52, 0.56), at(0.46, 0.56)}));
    QPainterPath smile;
    smile.moveTo(at(0.36, 0.66));
    smile.quadTo(at(0.5, 0.76), at(0.64, 0.66));
    p.drawPath(smile);
  } else if (name == "info.circle.fill") {
    QPainterPath cut;
    cut.addEllipse(at(0.5, 0.3), 0.065 * u, 0.065 * u);
    cut.addRoundedRect(box(0.44, 0.42, 0.56, 0.76), 0.05 * u, 0.05 * u);
    fill(disc().subtracted(cut));
  } else if (name == "key.fill") {
    QPainterPath key;
    key.addEllipse(at(0.3, 0.5), 0.22 * u, 0.22 * u);
    key.addRect(box(0.45, 0.44, 0.94, 0.56));
    key.addRect(box(0.72, 0.56, 0.8, 0.7));
    key.addRect(box(0.84, 0.56, 0.92, 0.66));
    QPainterPath hole;
    hole.addEllipse(at(0.24, 0.5), 0.07 * u, 0.07 * u);
    fill(key.simplified().subtracted(hole));
  } else if (name == "exclamationmark.triangle.fill") {
    QPainterPath tri;
    tri.moveTo(at(0.5, 0.08));
    tri.lineTo(at(0.95, 0.88));
    tri.lineTo(at(0.05, 0.88));
    tri.closeSubpath();
    QPainterPath cut;
    cut.addRoundedRect(box(0.45, 0.34, 0.55, 0.64), 0.05 * u, 0.05 * u);
    cut.addEllipse(at(0.5, 0.76), 0.055 * u, 0.055 * u);
    fill(tri.subtracted(cut));
  } else if (name == "accessibility") {
    outline(0.065);
    p.drawEllipse(box(0.06, 0.06, 0.94, 0.94));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(at(0.5, 0.26), 0.07 * u, 0.07 * u);
    outline(0.08);
    p.drawLine(at(0.26, 0.4), at(0.74, 0.4));
    p.drawLine(at(0.5, 0.4), at(0.5, 0.58));
    p.drawLine(at(0.5, 0.58), at(0.38, 0.78));
    p.drawLine(at(0.5, 0.58), at(0.62, 0.78));
  } else if (name == "record.circle") {
    outline(0.07);
    p.drawEllipse(box(0.08, 0.08, 0.92, 0.92));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(at(0.5, 0.5), 0.2 * u, 0.2 * u);
  } else if (name == "mic.fill") {
    QPainterPath capsule;
    capsule.addRoundedRect(box(0.36, 0.06, 0.64, 0.6), 0.14 * u, 0.14 * u);
    fill(capsule);
    outline(0.065);
    QPainterPath cup;
    cup.moveTo(at(0.24, 0.42));
    cup.cubicTo(at(0.24, 0.8), at(0.76, 0.8), at(0.76, 0.42));
    p.drawPath(cup);
    p.drawLine(at(0.5, 0.74), at(0.5, 0.9));
  } else if (name == "externaldrive.fill") {
    QPainterPath drive;
    drive.addRoundedRect(box(0.06, 0.3, 0.94, 0.72), 0.1 * u, 0.1 * u);
    QPainterPath light;
    light.addEllipse(at(0.78, 0.56), 0.05 * u, 0.05 * u);
    fill(drive.subtracted(light));
  } else if (name == "arrow.clockwise.circle.fill") {
    QPainterPath arc;
    arc.arcMoveTo(box(0.28, 0.28, 0.72, 0.72), 80);
    arc.arcTo(box(0.28, 0.28, 0.72, 0.72), 80, -300);
    QPainterPath head;
    head.moveTo(at(0.5, 0.18));
    head.lineTo(at(0.66, 0.28));
    head.lineTo(at(0.5, 0.38));
    head.closeSubpath();
    fill(disc().subtracted(strokePath(arc, 0.08 * u).united(head)));
  } else if (name == "checkmark.shield.fill" || name == "lock.shield.fill") {
    QPainterPath shield;
    shield.moveTo(at(0.5, 0.06));
    shield.lineTo(at(0.88, 0.2));
    shield.cubicTo(at(0.88, 0.62), at(0.7, 0.82), at(0.5, 0.94));
    shield.cubicTo(at(0.3, 0.82), at(0.12, 0.62), at(0.12, 0.2));
    shield.closeSubpath();
    QPainterPath cut;
    if (name == "checkmark.shield.fill") {
      cut = strokePath(lines({{at(0.33, 0.5), at(0.46, 0.63)}, {at(0.46, 0.63), at(0.68, 0.38)}}), 0.09 * u);
    } else {
      cut.addRoundedRect(box(0.34, 0.44, 0.66, 0.7), 0.04 * u, 0.04 * u);
      QPainterPath hoop;
      hoop.addRoundedRect(box(0.4, 0.26, 0.6, 0.5), 0.1 * u, 0.1 * u);
      QPainterPath inner;
      inner.addRoundedRect(box(0.45, 0.31, 0.55, 0.5), 0.05 * u, 0.05 * u);
      cut = cut.united(hoop.subtracted(inner));
    }
    fill(shield.subtracted(cut));
  } else if (name == "wifi") {
    wifiFan(0.5, 0.82, 0.2, 0.16, 0.08, 0.07);
  } else if (name == "power") {
    outline(0.08);
    p.drawArc(box(0.14, 0.16, 0.86, 0.88), 120 * 16, -240 * 16);
    p.drawLine(at(0.5, 0.08), at(0.5, 0.48));
  } else if (name == "sun.max.fill") {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(at(0.5, 0.5), 0.2 * u, 0.2 * u);
    outline(0.07);
    for (int i = 0; i < 8; ++i) {
      const double a = i * std::numbers::pi / 4;
      p.drawLine(at(0.5 + 0.3 * std::cos(a), 0.5 + 0.3 * std::sin(a)),
                 at(0.5 + 0.42 * std::cos(a), 0.5 + 0.42 * std::sin(a)));
    }
  } else if (name == "arrow.down.circle.fill") {
    QPainterPath arrow = strokePath(
        lines({{at(0.5, 0.26), at(0.5, 0.72)}, {at(0.32, 0.54), at(0.5, 0.72)}, {at(0.68, 0.54), at(0.5, 0.72)}}),
        0.09 * u);
    fill(disc().subtracted(arrow));
  } else if (name == "arrow.triangle.2.circlepath") {
    outline(0.08);
    p.drawArc(box(0.14, 0.14, 0.86, 0.86), 30 * 16, 140 * 16);
    p.drawArc(box(0.14, 0.14, 0.86, 0.86), 210 * 16, 140 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(QPolygonF({at(0.9, 0.22), at(0.9, 0.46), at(0.68, 0.36)}));
    p.drawPolygon(QPolygonF({at(0.1, 0.78), at(0.1, 0.54), at(0.32, 0.64)}));
  } else if (name == "terminal.fill") {
    QPainterPath screen;
    screen.addRoundedRect(box(0.06, 0.14, 0.94, 0.86), 0.12 * u, 0.12 * u);
    QPainterPath prompt = strokePath(
        lines({{at(0.24, 0.36), at(0.4, 0.5)}, {at(0.4, 0.5), at(0.24, 0.64)}, {at(0.48, 0.66), at(0.7, 0.66)}}),
        0.07 * u);
    fill(screen.subtracted(prompt));
  } else if (name == "point.3.connected.trianglepath.dotted") {
    QPen dotted(color, 0.05 * u, Qt::DotLine, Qt::RoundCap);
    p.setPen(dotted);
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygonF({at(0.5, 0.16), at(0.84, 0.78), at(0.16, 0.78)}));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (QPointF c : {at(0.5, 0.16), at(0.84, 0.78), at(0.16, 0.78)}) p.drawEllipse(c, 0.12 * u, 0.12 * u);
  } else if (name == "macbook.and.iphone") {
    // The laptop behind, the phone in front of its right end with a gap cut around it.
    QPainterPath phone;
    phone.addRoundedRect(box(0.66, 0.34, 0.92, 0.86), 0.06 * u, 0.06 * u);
    QPainterPath around;
    around.addRoundedRect(box(0.6, 0.28, 0.98, 0.92), 0.1 * u, 0.1 * u);
    p.save();
    QPainterPath keep;
    keep.addRect(s.adjusted(-u, -u, u, u));
    p.setClipPath(keep.subtracted(around));
    outline(0.055);
    p.drawRoundedRect(box(0.12, 0.18, 0.78, 0.62), 0.04 * u, 0.04 * u);
    p.drawLine(at(0.02, 0.72), at(0.86, 0.72));
    p.restore();
    outline(0.055);
    p.drawPath(phone);
    p.drawLine(at(0.76, 0.4), at(0.82, 0.4));
  } else if (name == "icloud.fill") {
    fill(cloudPath(s));
  } else if (name == "sparkle") {
    fill(starPath(at(0.5, 0.5), 0.44 * u));
  } else if (name == "bell.fill") {
    QPainterPath bell;
    bell.moveTo(at(0.5, 0.12));
    bell.cubicTo(at(0.28, 0.12), at(0.24, 0.3), at(0.24, 0.46));
    bell.lineTo(at(0.24, 0.62));
    bell.lineTo(at(0.12, 0.76));
    bell.lineTo(at(0.88, 0.76));
    bell.lineTo(at(0.76, 0.62));
    bell.lineTo(at(0.76, 0.46));
    bell.cubicTo(at(0.76, 0.3), at(0.72, 0.12), at(0.5, 0.12));
    bell.closeSubpath();
    bell.addEllipse(at(0.5, 0.1), 0.06 * u, 0.06 * u);
    bell.addEllipse(at(0.5, 0.82), 0.1 * u, 0.08 * u);
    fill(bell.simplified());
  } else if (name == "person.crop.circle.fill") {
    fill(disc().subtracted(personPath(s, 0.5, 0.5, 0.44)));
  } else if (name == "person.crop.circle.badge.questionmark") {
    // The person's disc with a notch cut for the badge, and the badge with a question mark.
    QPainterPath notch;
    notch.addEllipse(at(0.76, 0.76), 0.26 * u, 0.26 * u);
    QPainterPath person;
    person.addEllipse(box(0.04, 0.04, 0.8, 0.8));
    fill(person.subtracted(personPath(s, 0.42, 0.42, 0.38)).subtracted(notch));
    QPainterPath question;
    question.moveTo(at(0.7, 0.7));
    question.cubicTo(at(0.7, 0.6), at(0.84, 0.6), at(0.84, 0.68));
    question.cubicTo(at(0.84, 0.75), at(0.77, 0.75), at(0.77, 0.81));
    QPainterPath badge;
    badge.addEllipse(at(0.76, 0.76), 0.2 * u, 0.2 * u);
    QPainterPath cut = strokePath(question, 0.06 * u);
    cut.addEllipse(at(0.77, 0.89), 0.035 * u, 0.035 * u);
    fill(badge.subtracted(cut));
  } else if (name == "person.wave.2.fill") {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(at(0.36, 0.3), 0.14 * u, 0.14 * u);
    QPainterPath body;
    body.addRoundedRect(box(0.12, 0.52, 0.6, 0.9), 0.16 * u, 0.16 * u);
    fill(body);
    outline(0.07);
    p.drawArc(box(0.56, 0.2, 0.8, 0.6), -50 * 16, 100 * 16);
    p.drawArc(box(0.6, 0.1, 0.96, 0.7), -50 * 16, 100 * 16);
  } else if (name == "scope") {
    outline(0.08);
    p.drawEllipse(box(0.16, 0.16, 0.84, 0.84));
    p.drawLine(at(0.5, 0.04), at(0.5, 0.3));
    p.drawLine(at(0.5, 0.7), at(0.5, 0.96));
    p.drawLine(at(0.04, 0.5), at(0.3, 0.5));
    p.drawLine(at(0.7, 0.5), at(0.96, 0.5));
  } else if (name == "brain") {
    outline(0.08);
    p.drawEllipse(box(0.1, 0.16, 0.56, 0.84));
    p.drawEllipse(box(0.44, 0.16, 0.9, 0.84));
    p.drawLine(at(0.5, 0.2), at(0.5, 0.8));
  } else if (name == "wrench" || name == "wrench.fill") {
    const bool solid = name == "wrench.fill";
    QPainterPath head;
    head.addEllipse(box(0.5, 0.08, 0.92, 0.5));
    QPainterPath jaw;
    jaw.addRect(box(0.66, 0.04, 0.78, 0.3));
    QPainterPath handle = strokePath(lines({{at(0.62, 0.38), at(0.14, 0.86)}}), 0.16 * u);
    QPainterPath wrench = head.subtracted(jaw).united(handle);
    if (solid) {
      fill(wrench);
    } else {
      outline(0.06);
      p.drawPath(wrench.simplified());
    }
  } else if (name == "flag.checkered") {
    outline(0.07);
    p.drawLine(at(0.16, 0.08), at(0.16, 0.94));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c)
        if ((r + c) % 2 == 0) p.drawRect(box(0.2 + c * 0.18, 0.1 + r * 0.16, 0.38 + c * 0.18, 0.26 + r * 0.16));
  } else if (name == "gauge.with.needle") {
    outline(0.08);
    p.drawArc(box(0.08, 0.16, 0.92, 1.0), 0, 180 * 16);
    p.drawLine(at(0.5, 0.62), at(0.72, 0.36));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(at(0.5, 0.62), 0.07 * u, 0.07 * u);
  } else if (name == "scale.3d") {
    outline(0.07);
    p.drawLine(at(0.5, 0.1), at(0.5, 0.88));
    p.drawLine(at(0.16, 0.24), at(0.84, 0.24));
    p.drawLine(at(0.3, 0.88), at(0.7, 0.88));
    p.drawArc(box(0.04, 0.36, 0.36, 0.64), 180 * 16, 180 * 16);
    p.drawArc(box(0.64, 0.36, 0.96, 0.64), 180 * 16, 180 * 16);
  } else if (name == "bubble.left") {
    outline(0.08);
    QPainterPath bubble;
    bubble.addRoundedRect(box(0.08, 0.14, 0.92, 0.7), 0.2 * u, 0.2 * u);
    bubble.moveTo(at(0.22, 0.68));
    bubble.lineTo(at(0.16, 0.9));
    bubble.lineTo(at(0.42, 0.7));
    p.drawPath(bubble);
  } else if (name == "checkmark.circle") {
    outline(0.08);
    p.drawEllipse(box(0.08, 0.08, 0.92, 0.92));
    p.drawPolyline(QPolygonF({at(0.3, 0.52), at(0.45, 0.66), at(0.72, 0.36)}));
  } else if (name == "exclamationmark.triangle") {
    outline(0.08);
    p.drawPolygon(QPolygonF({at(0.5, 0.08), at(0.94, 0.88), at(0.06, 0.88)}));
    p.drawLine(at(0.5, 0.36), at(0.5, 0.6));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(at(0.5, 0.74), 0.05 * u, 0.05 * u);
  }
}

// The line symbols of the precision lab's page and of the assistant's bar.
constexpr std::string_view lineShapes[] = {
    "ellipsis", "bubble.left.and.bubble.right", "folder", "square.on.square", "sidebar.left", "star", "doc.text",
    "pencil", "doc.on.doc", "arrow.down.to.line", "arrow.up.left.and.arrow.down.right", "arrow.clockwise",
    "hand.thumbsup", "hand.thumbsdown", "slider.horizontal.3", "clock", "arrow.up", "chevron.down", "paperclip",
    "keyboard", "stop.fill", "questionmark",
    // the assistant's result cards
    "play.fill", "pause.fill", "play.circle.fill", "eye", "square.and.arrow.up", "square.and.arrow.down", "photo",
    "photo.on.rectangle", "waveform", "film", "doc", "rectangle.on.rectangle", "envelope", "music.note", "switch.2",
    "rectangle.3.group", "chevron.left.forwardslash.chevron.right",
    // the assistant's conversation and the card of her window
    "bolt", "bolt.fill", "square.and.pencil", "square.grid.2x2", "arrow.down.right.and.arrow.up.left"};

bool isLineShape(std::string_view name) {
  return std::find(std::begin(lineShapes), std::end(lineShapes), name) != std::end(lineShapes);
}

// Paints one of `lineShapes` into the square `s`; `weight` thickens its lines.
void paintLineShape(QPainter& p, std::string_view name, const QRectF& s, const QColor& color, double weight) {
  const double u = s.width();
  // Unit coordinates: (0, 0) is the top-left of the square, (1, 1) its bottom-right.
  auto at = [&](double fx, double fy) { return QPointF(s.x() + fx * u, s.y() + fy * u); };
  auto box = [&](double x0, double y0, double x1, double y1) { return QRectF(at(x0, y0), at(x1, y1)); };
  p.setPen(QPen(color, std::max(1.0, u * 0.09 * weight), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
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

  if (name == "ellipsis") {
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
  } else if (name == "arrow.down.right.and.arrow.up.left") {
    line(0.1, 0.1, 0.9, 0.9);
    line(0.42, 0.42, 0.12, 0.42);
    line(0.42, 0.42, 0.42, 0.12);
    line(0.58, 0.58, 0.88, 0.58);
    line(0.58, 0.58, 0.58, 0.88);
  } else if (name == "bolt" || name == "bolt.fill") {
    const QPolygonF bolt({at(0.6, 0.04), at(0.18, 0.56), at(0.48, 0.56), at(0.4, 0.96), at(0.82, 0.42), at(0.52, 0.42)});
    if (name == "bolt.fill") {
      p.save();
      p.setBrush(color);
      p.drawPolygon(bolt);
      p.restore();
    } else {
      p.drawPolygon(bolt);
    }
  } else if (name == "square.and.pencil") {
    QPainterPath frame(at(0.5, 0.14));
    frame.lineTo(at(0.12, 0.14));
    frame.lineTo(at(0.12, 0.88));
    frame.lineTo(at(0.86, 0.88));
    frame.lineTo(at(0.86, 0.5));
    p.drawPath(frame);
    line(0.42, 0.58, 0.86, 0.14);
    line(0.42, 0.58, 0.38, 0.62);
  } else if (name == "square.grid.2x2") {
    for (double x : {0.1, 0.56})
      for (double y : {0.1, 0.56}) p.drawRoundedRect(box(x, y, x + 0.34, y + 0.34), 0.06 * u, 0.06 * u);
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
  } else if (name == "paperclip") {
    QPainterPath clip(at(0.62, 0.3));
    clip.lineTo(at(0.62, 0.72));
    clip.arcTo(box(0.36, 0.58, 0.62, 0.86), 0, -180);
    clip.lineTo(at(0.36, 0.2));
    clip.arcTo(box(0.36, 0.06, 0.8, 0.34), 180, -180);
    clip.lineTo(at(0.8, 0.74));
    p.drawPath(clip);
  } else if (name == "keyboard") {
    page(0.03, 0.22, 0.97, 0.78);
    for (double y : {0.37, 0.5})
      for (double x : {0.18, 0.34, 0.5, 0.66, 0.82}) dot(x, y, 0.04);
    line(0.3, 0.64, 0.7, 0.64);
  } else if (name == "stop.fill") {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(box(0.16, 0.16, 0.84, 0.84), 0.1 * u, 0.1 * u);
  } else if (name == "play.fill") {
    QPainterPath tri(at(0.22, 0.1));
    tri.lineTo(at(0.88, 0.5));
    tri.lineTo(at(0.22, 0.9));
    tri.closeSubpath();
    p.fillPath(tri, color);
  } else if (name == "pause.fill") {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(box(0.2, 0.1, 0.4, 0.9), 0.05 * u, 0.05 * u);
    p.drawRoundedRect(box(0.6, 0.1, 0.8, 0.9), 0.05 * u, 0.05 * u);
  } else if (name == "play.circle.fill") {
    QPainterPath cut(at(0.4, 0.3));
    cut.lineTo(at(0.72, 0.5));
    cut.lineTo(at(0.4, 0.7));
    cut.closeSubpath();
    circleWithCut(p, s, cut, color);
  } else if (name == "eye") {
    QPainterPath lid(at(0.05, 0.5));
    lid.quadTo(at(0.5, 0.05), at(0.95, 0.5));
    lid.quadTo(at(0.5, 0.95), at(0.05, 0.5));
    p.drawPath(lid);
    dot(0.5, 0.5, 0.13);
  } else if (name == "square.and.arrow.up" || name == "square.and.arrow.down") {
    QPainterPath tray(at(0.32, 0.42));
    tray.lineTo(at(0.15, 0.42));
    tray.lineTo(at(0.15, 0.92));
    tray.lineTo(at(0.85, 0.92));
    tray.lineTo(at(0.85, 0.42));
    tray.lineTo(at(0.68, 0.42));
    p.drawPath(tray);
    const bool up = name == "square.and.arrow.up";
    line(0.5, 0.06, 0.5, 0.66);
    const double tip = up ? 0.06 : 0.66, back = up ? 0.24 : 0.48;
    line(0.33, back, 0.5, tip);
    line(0.67, back, 0.5, tip);
  } else if (name == "photo" || name == "photo.on.rectangle") {
    if (name == "photo.on.rectangle") page(0.25, 0.08, 0.95, 0.7);
    const double x0 = name == "photo" ? 0.06 : 0.05, y0 = name == "photo" ? 0.16 : 0.3;
    const double x1 = name == "photo" ? 0.94 : 0.75, y1 = name == "photo" ? 0.84 : 0.92;
    page(x0, y0, x1, y1);
    QPainterPath hills(at(x0, y1 - 0.05));
    hills.lineTo(at(x0 + (x1 - x0) * 0.35, y0 + (y1 - y0) * 0.5));
    hills.lineTo(at(x0 + (x1 - x0) * 0.6, y0 + (y1 - y0) * 0.75));
    hills.lineTo(at(x0 + (x1 - x0) * 0.75, y0 + (y1 - y0) * 0.6));
    hills.lineTo(at(x1, y1 - 0.05));
    p.drawPath(hills);
    dot(x0 + (x1 - x0) * 0.72, y0 + (y1 - y0) * 0.3, 0.06);
  } else if (name == "waveform") {
    const double heights[] = {0.2, 0.5, 0.8, 0.45, 0.65, 0.3, 0.15};
    for (int i = 0; i < 7; ++i) {
      const double x = 0.1 + i * (0.8 / 6), h = heights[i] / 2;
      line(x, 0.5 - h, x, 0.5 + h);
    }
  } else if (name == "film") {
    page(0.08, 0.05, 0.92, 0.95);
    line(0.3, 0.05, 0.3, 0.95);
    line(0.7, 0.05, 0.7, 0.95);
    for (double y : {0.3, 0.5, 0.7}) {
      line(0.08, y, 0.3, y);
      line(0.7, y, 0.92, y);
    }
  } else if (name == "doc") {
    page(0.18, 0.05, 0.82, 0.95);
  } else if (name == "rectangle.on.rectangle") {
    page(0.28, 0.1, 0.95, 0.65);
    page(0.05, 0.35, 0.72, 0.9);
  } else if (name == "envelope") {
    page(0.05, 0.18, 0.95, 0.82);
    line(0.07, 0.22, 0.5, 0.55);
    line(0.93, 0.22, 0.5, 0.55);
  } else if (name == "music.note") {
    line(0.62, 0.1, 0.62, 0.75);
    line(0.62, 0.1, 0.85, 0.22);
    dot(0.48, 0.76, 0.15);
  } else if (name == "switch.2") {
    p.drawRoundedRect(box(0.08, 0.12, 0.92, 0.42), 0.15 * u, 0.15 * u);
    p.drawRoundedRect(box(0.08, 0.58, 0.92, 0.88), 0.15 * u, 0.15 * u);
    dot(0.77, 0.27, 0.09);
    dot(0.23, 0.73, 0.09);
  } else if (name == "rectangle.3.group") {
    page(0.05, 0.1, 0.95, 0.45);
    page(0.05, 0.55, 0.45, 0.9);
    page(0.55, 0.55, 0.95, 0.9);
  } else if (name == "chevron.left.forwardslash.chevron.right") {
    line(0.28, 0.25, 0.05, 0.5);
    line(0.05, 0.5, 0.28, 0.75);
    line(0.72, 0.25, 0.95, 0.5);
    line(0.95, 0.5, 0.72, 0.75);
    line(0.58, 0.15, 0.42, 0.85);
  } else if (name == "questionmark") {
    QPainterPath hook(at(0.27, 0.3));
    hook.arcTo(box(0.27, 0.06, 0.73, 0.5), 180, -250);
    hook.quadTo(at(0.5, 0.5), at(0.5, 0.66));
    p.drawPath(hook);
    dot(0.5, 0.86, 0.07);
  }
}

// The result cards' symbols: switches, transport, mail, code and the structured card's marks.
constexpr std::string_view cardShapes[] = {
    "bluetooth", "wifi.slash", "circle.lefthalf.filled", "forward.fill", "backward.fill", "arrow.right",
    "exclamationmark", "star.fill"};

bool isCardShape(std::string_view name) {
  return std::find(std::begin(cardShapes), std::end(cardShapes), name) != std::end(cardShapes);
}

// Paints one of `cardShapes` into the square `s`.
void paintCardShape(QPainter& p, std::string_view name, const QRectF& s, const QColor& color, double weight) {
  const double u = s.width();
  auto at = [&](double fx, double fy) { return QPointF(s.x() + fx * u, s.y() + fy * u); };
  auto pen = [&](double width) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, std::max(1.0, width * u * weight), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  };
  auto solid = [&](std::initializer_list<QPointF> points) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(QPolygonF(QList<QPointF>(points)));
  };
  if (name == "bluetooth") {
    // The rune keeps its own proportions (8.1 wide for 15 high), centred in the square.
    const double height = u, width = u * BluetoothGlyph::pillWidth / BluetoothGlyph::pillHeight;
    const auto points = BluetoothGlyph::path({s.center().x() - width / 2, s.y(), width, height});
    QPen stroke(color, BluetoothGlyph::pillStroke * u / BluetoothGlyph::pillHeight * weight, Qt::SolidLine,
                Qt::RoundCap, Qt::RoundJoin);
    stroke.setMiterLimit(BluetoothGlyph::pillMiterLimit);
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    QPolygonF line;
    for (const auto& point : points) line << QPointF(point.x, point.y);
    p.drawPolyline(line);
  } else if (name == "wifi.slash") {
    pen(0.08);
    for (int i = 0; i < 3; ++i) {
      const double r = 0.2 + 0.16 * i;
      p.drawArc(QRectF(at(0.5, 0.82) - QPointF(r * u, r * u), QSizeF(2 * r * u, 2 * r * u)), 45 * 16, 90 * 16);
    }
    p.drawLine(at(0.14, 0.12), at(0.86, 0.88));
  } else if (name == "circle.lefthalf.filled") {
    pen(0.08);
    const QRectF disc(at(0.1, 0.1), at(0.9, 0.9));
    p.drawEllipse(disc);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPie(disc, 90 * 16, 180 * 16);
  } else if (name == "forward.fill") {
    solid({at(0.04, 0.22), at(0.5, 0.5), at(0.04, 0.78)});
    solid({at(0.5, 0.22), at(0.96, 0.5), at(0.5, 0.78)});
  } else if (name == "backward.fill") {
    solid({at(0.96, 0.22), at(0.5, 0.5), at(0.96, 0.78)});
    solid({at(0.5, 0.22), at(0.04, 0.5), at(0.5, 0.78)});
  } else if (name == "arrow.right") {
    pen(0.1);
    p.drawLine(at(0.12, 0.5), at(0.86, 0.5));
    p.drawPolyline(QPolygonF({at(0.56, 0.2), at(0.86, 0.5), at(0.56, 0.8)}));
  } else if (name == "exclamationmark") {
    pen(0.14);
    p.drawLine(at(0.5, 0.14), at(0.5, 0.6));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(at(0.5, 0.84), 0.08 * u, 0.08 * u);
  } else if (name == "star.fill") {
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
      const double a = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
      const double r = i % 2 == 0 ? 0.46 : 0.19;
      star << at(0.5 + r * std::cos(a), 0.53 + r * std::sin(a));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(star);
  }
}

}  // namespace

bool knows(std::string_view name) {
  return std::find(std::begin(shapes), std::end(shapes), name) != std::end(shapes) || isLineShape(name) ||
         isCardShape(name);
}

void paint(QPainter& p, std::string_view name, const QRectF& box, const QColor& color, double weight) {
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
  } else if (name == "checkmark.circle.fill") {
    QPainterPath tick;
    tick.moveTo(at(0.28, 0.52));
    tick.lineTo(at(0.44, 0.68));
    tick.lineTo(at(0.73, 0.34));
    circleWithCut(p, s, strokePath(tick, 0.11 * u).simplified(), color);
  } else if (name == "circle.fill") {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(s);
  } else if (name == "circle") {
    p.setPen(QPen(color, 0.1 * u));
    p.drawEllipse(s.adjusted(0.05 * u, 0.05 * u, -0.05 * u, -0.05 * u));
  } else if (name == "checkmark") {
    stroke(p, color, 0.12 * u * weight, {QLineF(at(0.15, 0.55), at(0.4, 0.8)), QLineF(at(0.4, 0.8), at(0.85, 0.2))});
  } else if (name == "xmark") {
    stroke(p, color, 0.12 * u * weight, {QLineF(at(0.2, 0.2), at(0.8, 0.8)), QLineF(at(0.8, 0.2), at(0.2, 0.8))});
  } else if (name == "plus") {
    stroke(p, color, 0.12 * u * weight, {QLineF(at(0.5, 0.15), at(0.5, 0.85)), QLineF(at(0.15, 0.5), at(0.85, 0.5))});
  } else if (name == "minus") {
    stroke(p, color, 0.12 * u * weight, {QLineF(at(0.15, 0.5), at(0.85, 0.5))});
  } else if (isLineShape(name)) {
    paintLineShape(p, name, s, color, weight);
  } else if (isCardShape(name)) {
    paintCardShape(p, name, s, color, weight);
  } else if (knows(name)) {
    paintShape(p, name, s, color, weight);
  } else {
    p.setPen(QPen(color, 0.08 * u));
    p.drawRoundedRect(s.adjusted(0.1 * u, 0.1 * u, -0.1 * u, -0.1 * u), 0.2 * u, 0.2 * u);
  }
  p.restore();
}

}  // namespace corvane::SymbolGlyphs
