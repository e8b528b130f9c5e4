#include "TethraKitUI/KitStyle.h"

#include <QColorSpace>
#include <QColorTransform>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tethra::ui {

namespace {

double pointsOf(TextStyle style) {
  switch (style) {
    case TextStyle::body:
    case TextStyle::headline: return 17;
    case TextStyle::subheadline: return 15;
    case TextStyle::footnote: return 13;
    case TextStyle::caption: return 12;
    case TextStyle::caption2: return 11;
    case TextStyle::title3: return 20;
    case TextStyle::title2: return 22;
  }
  return 17;
}

const QColorTransform& p3ToSrgb() {
  static const QColorTransform t =
      QColorSpace(QColorSpace::DisplayP3).transformationToColorSpace(QColorSpace(QColorSpace::SRgb));
  return t;
}

// One box pass of width 2 × half + 1 along a line of `n` pixels `stride` apart, edges clamped,
// into `dst` side by side.
void boxLine(const uint32_t* src, int stride, uint32_t* dst, int n, int half) {
  const int width = 2 * half + 1;
  int sum[4] = {0, 0, 0, 0};
  auto channel = [](uint32_t p, int c) { return static_cast<int>((p >> (c * 8)) & 0xff); };
  auto at = [&](int i) { return src[std::clamp(i, 0, n - 1) * stride]; };
  for (int i = -half; i <= half; ++i)
    for (int c = 0; c < 4; ++c) sum[c] += channel(at(i), c);
  for (int i = 0; i < n; ++i) {
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c) out |= static_cast<uint32_t>((sum[c] + width / 2) / width) << (c * 8);
    dst[i] = out;
    const uint32_t leaving = at(i - half), entering = at(i + half + 1);
    for (int c = 0; c < 4; ++c) sum[c] += channel(entering, c) - channel(leaving, c);
  }
}

}  // namespace

QFont systemFont(double points, QFont::Weight weight, bool monospaced) {
  QFont f(monospaced ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans"));
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(points))));
  f.setWeight(weight);
  return f;
}

QFont font(TextStyle style, bool monospaced) {
  return systemFont(pointsOf(style), style == TextStyle::headline ? QFont::DemiBold : QFont::Normal, monospaced);
}

QColor displayP3(double red, double green, double blue, double alpha) {
  QColor c = p3ToSrgb().map(QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green),
                                             static_cast<float>(blue)));
  c = c.toRgb();
  c.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
  return c;
}

QImage wrap(const KitImage& image) {
  if (!image || image->width <= 0 || image->height <= 0) return {};
  auto* keep = new KitImage(image);
  return QImage(image->rgba.data(), image->width, image->height, image->width * 4, QImage::Format_RGBA8888,
                [](void* p) { delete static_cast<KitImage*>(p); }, keep);
}

void boxBlur(QImage& image, double radius) {
  if (radius <= 0 || image.isNull()) return;
  if (image.format() != QImage::Format_ARGB32_Premultiplied)
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // Three boxes of width w have the variance of a Gaussian of σ when w² = 4σ² + 1.
  const int half = std::max(1, static_cast<int>(std::lround((std::sqrt(4 * radius * radius + 1) - 1) / 2)));
  const int w = image.width(), h = image.height();
  const int stride = static_cast<int>(image.bytesPerLine() / 4);
  auto* px = reinterpret_cast<uint32_t*>(image.bits());
  std::vector<uint32_t> line(static_cast<size_t>(std::max(w, h)));
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < h; ++y) {
      uint32_t* row = px + static_cast<ptrdiff_t>(y) * stride;
      boxLine(row, 1, line.data(), w, half);
      std::copy_n(line.data(), w, row);
    }
    for (int x = 0; x < w; ++x) {
      boxLine(px + x, stride, line.data(), h, half);
      for (int y = 0; y < h; ++y) px[static_cast<ptrdiff_t>(y) * stride + x] = line[static_cast<size_t>(y)];
    }
  }
}

QImage layerImage(double w, double h, double scale) {
  QImage img(std::max(1, static_cast<int>(std::ceil(w * scale))), std::max(1, static_cast<int>(std::ceil(h * scale))),
             QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

}  // namespace tethra::ui
