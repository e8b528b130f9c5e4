#include "TethraKitUI/PictureFit.h"

#include <algorithm>
#include <cmath>

namespace tethra::ui {

PictureFit::Rect PictureFit::fit(double viewW, double viewH, double pictureW, double pictureH) {
  const bool usable = std::isfinite(viewW) && std::isfinite(viewH) && std::isfinite(pictureW) &&
                      std::isfinite(pictureH) && viewW > 0 && viewH > 0 && pictureW > 0 && pictureH > 0;
  if (!usable) return {};
  const double scale = std::min(viewW / pictureW, viewH / pictureH);
  const double w = pictureW * scale;
  const double h = pictureH * scale;
  return Rect{(viewW - w) / 2, (viewH - h) / 2, w, h};
}

std::optional<PictureFit::TabPoint> PictureFit::tabPoint(const Rect& picture, double x, double y) {
  if (picture.empty() || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  const double fx = (x - picture.x) / picture.width;
  const double fy = (y - picture.y) / picture.height;
  if (fx < 0 || fx > 1 || fy < 0 || fy > 1) return std::nullopt;
  return TabPoint{fx, fy};
}

std::optional<PictureFit::TabPoint> PictureFit::clampedTabPoint(const Rect& picture, double x, double y) {
  if (picture.empty() || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  return TabPoint{std::clamp((x - picture.x) / picture.width, 0.0, 1.0),
                  std::clamp((y - picture.y) / picture.height, 0.0, 1.0)};
}

}  // namespace tethra::ui
