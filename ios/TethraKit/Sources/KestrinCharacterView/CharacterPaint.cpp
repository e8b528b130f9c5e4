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

namespace {

// One edge's signed area into the accumulation rows (w + 2 cells each).
void accumulateEdge(std::vector<float>& acc, int w, int h, double x0, double y0, double x1, double y1) {
  if (std::abs(y1 - y0) < 1e-9 || !std::isfinite(x0 + y0 + x1 + y1)) return;
  float dir = 1;
  if (y0 > y1) {
    std::swap(x0, x1), std::swap(y0, y1);
    dir = -1;
  }
  if (y1 <= 0 || y0 >= h) return;
  const double dxdy = (x1 - x0) / (y1 - y0);
  double x = x0;
  if (y0 < 0) x -= y0 * dxdy;
  const int rowFrom = std::max(0, static_cast<int>(std::floor(y0)));
  const int rowTo = std::min(h, static_cast<int>(std::ceil(y1)));
  const int stride = w + 2;
  for (int y = rowFrom; y < rowTo; ++y) {
    float* row = acc.data() + static_cast<std::size_t>(y) * stride;
    const double dy = std::min(y + 1.0, y1) - std::max(static_cast<double>(y), y0);
    const double xnext = x + dxdy * dy;
    const float d = static_cast<float>(dy) * dir;
    // Beyond the left side an edge still covers every pixel to its right.
    double a = std::clamp(std::min(x, xnext), 0.0, static_cast<double>(w));
    double b = std::clamp(std::max(x, xnext), 0.0, static_cast<double>(w));
    const double aFloor = std::floor(a);
    const int ai = static_cast<int>(aFloor);
    const double bCeil = std::ceil(b);
    const int bi = static_cast<int>(bCeil);
    if (bi <= ai + 1) {
      const float mid = static_cast<float>(0.5 * (a + b) - aFloor);
      row[ai] += d - d * mid;
      row[ai + 1] += d * mid;
    } else {
      const double s = 1 / (b - a);
      const double af = a - aFloor;
      const float a0 = static_cast<float>(0.5 * s * (1 - af) * (1 - af));
      const double bf = b - bCeil + 1;
      const float am = static_cast<float>(0.5 * s * bf * bf);
      row[ai] += d * a0;
      if (bi == ai + 2) {
        row[ai + 1] += d * (1 - a0 - am);
      } else {
        const float a1 = static_cast<float>(s * (1.5 - af));
        row[ai + 1] += d * (a1 - a0);
        for (int xi = ai + 2; xi < bi - 1; ++xi) row[xi] += d * static_cast<float>(s);
        const float a2 = a1 + static_cast<float>((bi - ai - 3) * s);
        row[bi - 1] += d * (1 - a2 - am);
      }
      row[bi] += d * am;
    }
    x = xnext;
  }
}

}  // namespace

QImage outlineCoverage(const Outline& outline, const QTransform& toDevice, QPoint origin, QSize size) {
  const int w = size.width(), h = size.height();
  QImage out(size, QImage::Format_Alpha8);
  out.fill(0);
  if (w <= 0 || h <= 0) return out;
  std::vector<float> acc(static_cast<std::size_t>(w + 2) * h, 0.0f);
  const QTransform t = toDevice * QTransform::fromTranslate(-origin.x(), -origin.y());
  const int points = static_cast<int>(outline.pts.size() / 2);
  std::vector<QPointF> mapped;
  int start = 0;
  for (int end : outline.ends) {
    end = std::min(end, points);
    if (end - start >= 2) {
      mapped.clear();
      for (int k = start; k < end; ++k) mapped.push_back(t.map(QPointF(outline.pts[2 * k], outline.pts[2 * k + 1])));
      for (std::size_t k = 0; k < mapped.size(); ++k) {
        const QPointF a = mapped[k], b = mapped[(k + 1) % mapped.size()];
        accumulateEdge(acc, w, h, a.x(), a.y(), b.x(), b.y());
      }
    }
    start = std::max(start, end);
  }
  for (int y = 0; y < h; ++y) {
    const float* row = acc.data() + static_cast<std::size_t>(y) * (w + 2);
    uchar* dst = out.scanLine(y);
    float sum = 0;
    for (int x = 0; x < w; ++x) {
      sum += row[x];
      dst[x] = static_cast<uchar>(std::lround(std::min(std::abs(sum), 1.0f) * 255));
    }
  }
  return out;
}

double largestStretch(const QTransform& t) {
  const double a = t.m11(), b = t.m12(), c = t.m21(), d = t.m22();
  const double sum = a * a + b * b + c * c + d * d, det = a * d - b * c;
  return std::sqrt(std::max(0.0, (sum + std::sqrt(std::max(0.0, sum * sum - 4 * det * det))) / 2));
}

QImage growAlpha(const QImage& alpha, const QTransform& toDevice, double radiusX, double radiusY) {
  if (!(radiusX > 0) || !(radiusY > 0) || alpha.isNull()) return alpha;
  const QTransform linear(toDevice.m11(), toDevice.m12(), toDevice.m21(), toDevice.m22(), 0, 0);
  bool invertible = false;
  const QTransform back = linear.inverted(&invertible);
  if (!invertible) return alpha;
  const int reach = static_cast<int>(std::ceil(largestStretch(linear) * std::max(radiusX, radiusY)));
  // The pixel offsets inside the ellipse, one run of columns per row offset
  // (a convex shape meets each row of pixels in one run).
  struct Run {
    int dy, from, to;
  };
  std::vector<Run> runs;
  for (int dy = -reach; dy <= reach; ++dy) {
    int from = reach + 1, to = -reach - 1;
    for (int dx = -reach; dx <= reach; ++dx) {
      const QPointF m = back.map(QPointF(dx, dy));
      const double u = m.x() / radiusX, v = m.y() / radiusY;
      if (u * u + v * v <= 1 + 1e-9) from = std::min(from, dx), to = std::max(to, dx);
    }
    if (from <= to) runs.push_back(Run{dy, from, to});
  }
  const int w = alpha.width(), h = alpha.height();
  QImage out(alpha.size(), QImage::Format_Alpha8);
  for (int y = 0; y < h; ++y) {
    const uchar* own = alpha.constScanLine(y);
    uchar* dst = out.scanLine(y);
    for (int x = 0; x < w; ++x) {
      uchar m = own[x];
      for (const Run& r : runs) {
        if (m == 255) break;
        const int yy = y + r.dy;
        if (yy < 0 || yy >= h) continue;
        const uchar* src = alpha.constScanLine(yy);
        for (int k = std::max(0, x + r.from); k <= std::min(w - 1, x + r.to); ++k) m = std::max(m, src[k]);
      }
      dst[x] = m;
    }
  }
  return out;
}

void maskBy(QImage& image, const QImage& alpha) {
  for (int y = 0; y < std::min(image.height(), alpha.height()); ++y) {
    auto* px = reinterpret_cast<QRgb*>(image.scanLine(y));
    const uchar* m = alpha.constScanLine(y);
    for (int x = 0; x < std::min(image.width(), alpha.width()); ++x) {
      const unsigned k = m[x];
      if (k == 255) continue;
      const QRgb c = px[x];
      px[x] = qRgba(qRed(c) * k / 255, qGreen(c) * k / 255, qBlue(c) * k / 255, qAlpha(c) * k / 255);
    }
  }
}

}  // namespace kestrin::ui
