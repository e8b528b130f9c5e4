#include "KestrinCharacterView/CharacterPaint.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kestrin::ui {

namespace {

QPainterPath outlinePath(const Outline* outline, bool close) {
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  if (!outline) return path;
  const int points = static_cast<int>(outline->pts.size() / 2);
  int start = 0;
  for (int end : outline->ends) {
    end = std::min(end, points);
    if (end > start) {
      path.moveTo(outline->pts[2 * start], outline->pts[2 * start + 1]);
      for (int k = start + 1; k < end; ++k) path.lineTo(outline->pts[2 * k], outline->pts[2 * k + 1]);
      if (close) path.closeSubpath();
    }
    start = std::max(start, end);
  }
  return path;
}

}  // namespace

QPainterPath makePath(const Outline* outline) { return outlinePath(outline, true); }
QPainterPath makeOpenPath(const Outline* outline) { return outlinePath(outline, false); }

QColor srgbHex(std::string_view hex, double opacity) {
  if (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
  bool negative = false;
  if (!hex.empty() && (hex.front() == '+' || hex.front() == '-')) {
    negative = hex.front() == '-';
    hex.remove_prefix(1);
  }
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), magnitude, 16);
  std::int64_t v = 0;
  const bool read = !hex.empty() && ec == std::errc() && end == hex.data() + hex.size() &&
                    magnitude <= (negative ? 9223372036854775808ull : 9223372036854775807ull);
  if (read) v = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  const auto bits = static_cast<std::uint64_t>(v);
  const double a = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 0.0;
  return QColor::fromRgbF(static_cast<float>(((bits >> 16) & 0xff) / 255.0), static_cast<float>(((bits >> 8) & 0xff) / 255.0),
                          static_cast<float>((bits & 0xff) / 255.0), static_cast<float>(a));
}

void blurAlpha(QImage& alpha, double sigma) {
  if (!(sigma > 0.05) || alpha.isNull()) return;
  const int w = alpha.width(), h = alpha.height();
  const int radius = static_cast<int>(std::ceil(3 * sigma));
  std::vector<float> kernel(static_cast<std::size_t>(2 * radius + 1));
  float sum = 0;
  for (int k = -radius; k <= radius; ++k) sum += kernel[k + radius] = std::exp(-0.5f * float(k * k) / float(sigma * sigma));
  for (float& k : kernel) k /= sum;
  // Rows into a float buffer, then columns back; beyond the edge is clear.
  std::vector<float> rows(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const uchar* src = alpha.constScanLine(y);
    float* dst = rows.data() + static_cast<std::size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      float acc = 0;
      const int lo = std::max(-radius, -x), hi = std::min(radius, w - 1 - x);
      for (int k = lo; k <= hi; ++k) acc += kernel[k + radius] * src[x + k];
      dst[x] = acc;
    }
  }
  std::vector<float> column(static_cast<std::size_t>(h));
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) {
      float acc = 0;
      const int lo = std::max(-radius, -y), hi = std::min(radius, h - 1 - y);
      for (int k = lo; k <= hi; ++k) acc += kernel[k + radius] * rows[static_cast<std::size_t>(y + k) * w + x];
      column[y] = acc;
    }
    for (int y = 0; y < h; ++y) alpha.scanLine(y)[x] = static_cast<uchar>(std::clamp(std::lround(column[y]), 0L, 255L));
  }
}

QImage thresholdAlpha(const QImage& alpha, double minimum, const QColor& ink) {
  QImage out(alpha.size(), QImage::Format_ARGB32_Premultiplied);
  const QRgb solid = qRgba(ink.red(), ink.green(), ink.blue(), 255);
  for (int y = 0; y < alpha.height(); ++y) {
    const uchar* src = alpha.constScanLine(y);
    auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < alpha.width(); ++x) dst[x] = src[x] / 255.0 >= minimum ? solid : 0;
  }
  return out;
}

QImage tintAlpha(const QImage& alpha, const QColor& color, double opacity) {
  QImage out(alpha.size(), QImage::Format_ARGB32_Premultiplied);
  const double k = std::clamp(opacity, 0.0, 1.0) * color.alphaF();
  for (int y = 0; y < alpha.height(); ++y) {
    const uchar* src = alpha.constScanLine(y);
    auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < alpha.width(); ++x) {
      const double a = src[x] * k / 255.0;
      dst[x] = qRgba(static_cast<int>(std::lround(color.red() * a)), static_cast<int>(std::lround(color.green() * a)),
                     static_cast<int>(std::lround(color.blue() * a)), static_cast<int>(std::lround(255 * a)));
    }
  }
  return out;
}

}  // namespace kestrin::ui
