#pragma once
// Rounded rectangles with continuous corners: each corner's curvature grows
// smoothly from the straight edge into a circular arc and back, instead of
// jumping from zero to 1/radius where a plain rounded rectangle's arc meets
// its edge. The shape the cards, badges and capsules of the views draw.
#include <QPainterPath>
#include <QRectF>

namespace corvane::ContinuousCorners {

// How far past the arc each corner's easing reaches, as a share of the radius.
inline constexpr double smoothing = 0.6;

// The closed outline of `rect` with corners of `radius` (at most half the
// short side). Each corner's easing takes at most half of each edge it
// touches, so along an edge with no room for it (a capsule's ends) the
// corner is plainly circular.
QPainterPath roundedRect(const QRectF& rect, double radius);
// Each corner's own radius, for outlines whose corners differ (a pill whose
// corners swing as it turns).
struct Radii {
  double topLeft = 0, topRight = 0, bottomRight = 0, bottomLeft = 0;
};
// The closed outline of `rect` with each corner at its own radius (each at
// most half the short side; a corner of 0 is square), eased as above.
QPainterPath roundedRect(const QRectF& rect, const Radii& radii);
// The capsule of `rect`: round ends, eased into its long sides.
QPainterPath capsule(const QRectF& rect);

}  // namespace corvane::ContinuousCorners
