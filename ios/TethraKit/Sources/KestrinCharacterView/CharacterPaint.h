#pragma once
// The drawing helpers of the character view: outlines as Qt paths, the
// engine's colour texts as colours, and the two filters the canvas needs and
// QPainter lacks, a Gaussian blur and an alpha threshold, as passes over
// offscreen layers.
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPoint>
#include <QSize>
#include <QTransform>

#include <string_view>

#include "KestrinCharacter/CharacterEngine/Types.h"

namespace kestrin::ui {

// One closed subpath per contour, filled with non-zero winding. An absent
// outline or one without contours is an empty path; a contour whose end is
// out of order or beyond the points is cut to what exists.
QPainterPath makePath(const Outline* outline);
// The same with the subpaths left open, for strokes.
QPainterPath makeOpenPath(const Outline* outline);

// "#rrggbb" read as one signed hexadecimal number (an optional "+" or "-"),
// red from bits 16-23, green 8-15, blue 0-7; text that does not read is black.
// The opacity is limited to 0-1.
QColor srgbHex(std::string_view hex, double opacity);

// A Gaussian blur of standard deviation `sigma` pixels over an Alpha8 layer, in place.
void blurAlpha(QImage& alpha, double sigma);
// The pixels of `alpha` whose alpha lies within [minimum, 1] in `ink` (opaque),
// the rest clear, as a premultiplied picture.
QImage thresholdAlpha(const QImage& alpha, double minimum, const QColor& ink);
// The layer's alpha as `color` at `opacity`, premultiplied.
QImage tintAlpha(const QImage& alpha, const QColor& color, double opacity);

// The antialiased coverage of an outline under non-zero winding, as an Alpha8
// picture of `size` whose pixel (0, 0) lies at `origin` in device pixels;
// `toDevice` maps outline units to device pixels. The body's tens of
// contours overlap everywhere, which QPainter's rasterizer handles slowly;
// this one accumulates signed area per cell, so inside it is exact and only
// edges that several contours share are approximated.
QImage outlineCoverage(const Outline& outline, const QTransform& toDevice, QPoint origin, QSize size);
// Grows a coverage picture as a round pen would: by the ellipse of semi-axes
// `radiusX`, `radiusY` outline units that `toDevice` (its linear part) maps to
// device pixels. What the outer half of a stroke with round joins covers.
QImage growAlpha(const QImage& alpha, const QTransform& toDevice, double radiusX, double radiusY);
// The most device pixels one outline unit spans in any direction under `toDevice`.
double largestStretch(const QTransform& toDevice);
// Multiplies a premultiplied picture by a coverage picture of the same size.
void maskBy(QImage& image, const QImage& alpha);

}  // namespace kestrin::ui
