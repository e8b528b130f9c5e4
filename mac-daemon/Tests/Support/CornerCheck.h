#pragma once
// Whether a widget (the host shell's or the kit's) draws its top-left corner as a continuous corner of a
// radius, not a plain circular one: drawn 40 times its size on a clear
// ground, the pixel of the top edge where a circular arc of that radius meets
// the edge stays clear (the eased curve has left the edge by then, 0.0096 of
// the radius deep), while the edge past the easing (1.7 radii along) is inked.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QWidget>

#include <cmath>

namespace corvane::cornercheck {

inline constexpr double scale = 40;

// The square of `side` points at `at` in `widget`, drawn `pixels` pixels a point on a clear ground.
inline QImage drawnLarge(QWidget& widget, QPoint at, int side, double pixels = scale) {
  QImage image(int(side * pixels), int(side * pixels), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.scale(pixels, pixels);
  // The region's top-left lands at the picture's.
  widget.render(&p, QPoint(0, 0), QRegion(QRect(at, QSize(side, side))), QWidget::DrawChildren);
  return image;
}

// The corner of `widget` whose top-left point is `at` (points, in the widget), of a shape drawn
// `inset` points inside that point (a shape inset by half a point for its rim). A radius under 3
// points is drawn at `pixels` of more than 40 a point, so its easing spans whole pixels.
inline ::testing::AssertionResult continuousTopLeft(QWidget& widget, double radius, QPoint at = {}, double inset = 0,
                                                    double pixels = scale) {
  const int side = int(std::ceil(inset + radius * 1.8)) + 1;
  const QImage drawn = drawnLarge(widget, at, side, pixels);
  const int row = int(inset * pixels);
  const int meets = qAlpha(drawn.pixel(int((inset + radius) * pixels), row));
  const int past = qAlpha(drawn.pixel(int((inset + radius * 1.7) * pixels), row));
  if (past == 0) return ::testing::AssertionFailure() << "the top edge is not drawn 1.7 radii along";
  if (meets != 0)
    return ::testing::AssertionFailure() << "the top edge is still drawn where a circular corner meets it (alpha "
                                         << meets << "): a plain rounded corner";
  return ::testing::AssertionSuccess();
}

}  // namespace corvane::cornercheck
