#include "CorvaneQtBase/PageGlyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

namespace corvane::PageGlyphs {

namespace {
constexpr std::string_view pageShapes[] = {"iphone.radiowaves.left.and.right",
                                           "ipad",
                                           "desktopcomputer",
                                           "laptopcomputer",
                                           "faceid",
                                           "info.circle.fill",
                                           "key.fill",
                                           "exclamationmark.triangle.fill",
                                           "accessibility",
                                           "record.circle",
                                           "mic.fill",
                                           "externaldrive.fill",
                                           "arrow.clockwise.circle.fill",
                                           "checkmark.shield.fill",
                                           "wifi",
                                           "power",
                                           "sun.max.fill",
                                           "lock.shield.fill",
                                           "arrow.down.circle.fill",
                                           "arrow.triangle.2.circlepath",
                                           "terminal.fill",
                                           "point.3.connected.trianglepath.dotted",
                                           // The assistant's section.
                                           "sparkle",
                                           "person.wave.2.fill",
                                           "scope",
                                           "brain",
                                           "wrench",
                                           "wrench.fill",
                                           "flag.checkered",
                                           "gauge.with.needle",
                                           "scale.3d",
                                           "bubble.left",
                                           "checkmark.circle",
                                           "exclamationmark.triangle"};

// The outline of stroked lines, to cut out of a filled shape.
QPainterPath pageStroke(const QPainterPath& path, double width) {
  QPainterPathStroker stroker;
  stroker.setWidth(width);
  stroker.setCapStyle(Qt::RoundCap);
  stroker.setJoinStyle(Qt::RoundJoin);
  return stroker.createStroke(path);
}
}  // namespace

bool knows(std::string_view name) {
  return std::find(std::begin(pageShapes), std::end(pageShapes), name) != std::end(pageShapes);
}

bool paint(QPainter& p, std::string_view name, const QRectF& s, const QColor& color) {
  if (!knows(name)) return false;
  const double u = s.width();
  auto at = [&](double fx, double fy) { return QPointF(s.x() + fx * u, s.y() + fy * u); };
  auto box = [&](double x0, double y0, double x1, double y1) { return QRectF(at(x0, y0), at(x1, y1)); };
  auto fill = [&](const QPainterPath& path) { p.fillPath(path, color); };
  auto outline = [&](double width) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, width * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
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
  if (name == "iphone.radiowaves.left.and.right") {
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
    fill(disc().subtracted(pageStroke(arc, 0.08 * u).united(head)));
  } else if (name == "checkmark.shield.fill" || name == "lock.shield.fill") {
    QPainterPath shield;
    shield.moveTo(at(0.5, 0.06));
    shield.lineTo(at(0.88, 0.2));
    shield.cubicTo(at(0.88, 0.62), at(0.7, 0.82), at(0.5, 0.94));
    shield.cubicTo(at(0.3, 0.82), at(0.12, 0.62), at(0.12, 0.2));
    shield.closeSubpath();
    QPainterPath cut;
    if (name == "checkmark.shield.fill") {
      cut = pageStroke(lines({{at(0.33, 0.5), at(0.46, 0.63)}, {at(0.46, 0.63), at(0.68, 0.38)}}), 0.09 * u);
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
    outline(0.08);
    for (double r : {0.2, 0.36, 0.52}) {
      const QRectF arc(at(0.5, 0.82) - QPointF(r * u, r * u), QSizeF(2 * r * u, 2 * r * u));
      p.drawArc(arc, 45 * 16, 90 * 16);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(at(0.5, 0.8), 0.07 * u, 0.07 * u);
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
      const double a = i * M_PI / 4;
      p.drawLine(at(0.5 + 0.3 * std::cos(a), 0.5 + 0.3 * std::sin(a)),
                 at(0.5 + 0.42 * std::cos(a), 0.5 + 0.42 * std::sin(a)));
    }
  } else if (name == "arrow.down.circle.fill") {
    QPainterPath arrow = pageStroke(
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
    QPainterPath prompt = pageStroke(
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
  } else if (name == "sparkle") {
    // One four-pointed star.
    QPainterPath star;
    star.moveTo(at(0.5, 0.06));
    star.quadTo(at(0.56, 0.44), at(0.94, 0.5));
    star.quadTo(at(0.56, 0.56), at(0.5, 0.94));
    star.quadTo(at(0.44, 0.56), at(0.06, 0.5));
    star.quadTo(at(0.44, 0.44), at(0.5, 0.06));
    fill(star);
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
    QPainterPath handle = pageStroke(lines({{at(0.62, 0.38), at(0.14, 0.86)}}), 0.16 * u);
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
  return true;
}

}  // namespace corvane::PageGlyphs
