#include "CorvaneCore/Policies/ViewportGeometry.h"

#include <cmath>

#include "CorvaneCore/Policies/GeometryRounding.h"
#include "CorvaneCore/Policies/VirtualLayout.h"

namespace corvane {

namespace {

// max(rounded(width / d), 1), capped by `maxWidth` when 0 < maxWidth < it.
// fmax keeps a width that is not a number at 1.
double viewportCappedWidth(double width, double d, double maxWidth) {
  const double c = std::fmax(std::round(width / d), 1);
  return (maxWidth > 0 && maxWidth < c) ? maxWidth : c;
}

}  // namespace

double ViewportGeometry::divisor(int64_t scale) {
  if (scale == sixfoldScale) return sixfoldDivisor;
  if (scale < 2) return 1;
  return double(scale);
}

int64_t ViewportGeometry::legacyScale(int64_t scale) { return scale < legacyScales.upper ? scale : legacyScales.upper; }

double ViewportGeometry::windowWidth(AreaPixels area, int64_t scale, double maxWidth) {
  return viewportCappedWidth(area.value, scale < 2 ? 1 : double(scale), maxWidth);
}

double ViewportGeometry::windowWidth(BasePixels base, int64_t scale, double maxWidth) {
  return viewportCappedWidth(base.value, divisor(scale), maxWidth);
}

double ViewportGeometry::fitted(double width, double maxHeight, double aspect) {
  if (maxHeight > 0 && aspect > 0) return std::fmin(width, std::floor(maxHeight / aspect));
  return width;
}

double ViewportGeometry::scaledWidth(double basePixels, int64_t scale, const platform::Rect& display, int64_t slot,
                                     std::optional<double> aspect) {
  const double offset = VirtualLayout::slotOffset(slot).width;
  double room = display.width - offset;
  if (!(room >= 0)) room = 0;  // negative or not a number
  const double wanted = std::fmax(std::round(basePixels / divisor(scale)), 1);
  double width = (room > 0 && room < wanted) ? room : wanted;
  if (aspect) {
    const double heightRoom = display.maxY() - (display.minY() + offset);
    if (heightRoom > 0 && *aspect > 0) width = std::fmin(width, std::floor(heightRoom / *aspect));
  }
  return width;
}

ViewportGeometry::LandedWidths ViewportGeometry::landedWidths(double basePixels, const platform::Rect& display,
                                                              int64_t slot, std::optional<double> aspect,
                                                              std::optional<int64_t> minWidth) {
  LandedWidths out{};
  for (int64_t step = 1; step <= offeredSteps; ++step) {
    int64_t w = geometry::roundedWhole(scaledWidth(basePixels, step, display, slot, aspect));
    if (minWidth && *minWidth > w) w = *minWidth;
    out[std::size_t(step - 1)] = w;
  }
  return out;
}

bool ViewportGeometry::reshapes(std::optional<double> from, double to) {
  return !from || std::abs(*from - to) > aspectTolerance;
}

bool ViewportGeometry::stepsMoved(double basePixels, const platform::Rect& display, int64_t slot,
                                  std::optional<int64_t> minWidth, std::optional<double> from, double to) {
  if (!from) return true;
  if (std::abs(*from - to) <= aspectTolerance) return false;
  return landedWidths(basePixels, display, slot, from, minWidth) !=
         landedWidths(basePixels, display, slot, to, minWidth);
}

double ViewportGeometry::scrollGain(double windowPoints, double streamPixels) {
  return (windowPoints > 0 && streamPixels > 0) ? windowPoints / streamPixels : 1;
}

bool ViewportGeometry::needsWidthChange(double current, double wanted) {
  return std::abs(current - wanted) > widthTolerance;
}

}  // namespace corvane
