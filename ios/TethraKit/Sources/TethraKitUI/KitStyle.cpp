#include "TethraKitUI/KitStyle.h"

#include <QColorSpace>
#include <QColorTransform>
#include <QFontDatabase>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tethra::ui {

namespace {

// Pixels of standard deviation from which a blur runs at half size.
constexpr double wideBlur = 6;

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

// One box pass of width 2 × half + 1, edges clamped. Sums are divided by a
// multiply and a shift: a sum is at most 255 × width, so it fits in 32 bits.
struct Box {
  explicit Box(int half) : half(half), mul((1u << 22) / static_cast<uint32_t>(2 * half + 1)) {}
  uint32_t pack(const uint32_t* sum) const {
    constexpr uint32_t round = 1u << 21;
    return ((sum[0] * mul + round) >> 22) | (((sum[1] * mul + round) >> 22) << 8) |
           (((sum[2] * mul + round) >> 22) << 16) | (((sum[3] * mul + round) >> 22) << 24);
  }
  int half;
  uint32_t mul;
};

inline void addPixel(uint32_t* sum, uint32_t p) {
  sum[0] += p & 0xff;
  sum[1] += (p >> 8) & 0xff;
  sum[2] += (p >> 16) & 0xff;
  sum[3] += p >> 24;
}

inline void subPixel(uint32_t* sum, uint32_t p) {
  sum[0] -= p & 0xff;
  sum[1] -= (p >> 8) & 0xff;
  sum[2] -= (p >> 16) & 0xff;
  sum[3] -= p >> 24;
}

// Along each row, reading the row's copy in `line`.
void boxRows(uint32_t* px, int w, int h, qsizetype stride, const Box& box, std::vector<uint32_t>& line) {
  for (int y = 0; y < h; ++y) {
    uint32_t* row = px + y * stride;
    std::copy_n(row, w, line.data());
    uint32_t sum[4] = {0, 0, 0, 0};
    for (int i = -box.half; i <= box.half; ++i) addPixel(sum, line[static_cast<size_t>(std::clamp(i, 0, w - 1))]);
    for (int x = 0; x < w; ++x) {
      row[x] = box.pack(sum);
      subPixel(sum, line[static_cast<size_t>(std::max(x - box.half, 0))]);
      addPixel(sum, line[static_cast<size_t>(std::min(x + box.half + 1, w - 1))]);
    }
  }
}

// Down each column, all columns at once row by row, reading the picture's copy in `copy`.
void boxColumns(uint32_t* px, int w, int h, qsizetype stride, const Box& box, std::vector<uint32_t>& copy,
                std::vector<uint32_t>& sums) {
  for (int y = 0; y < h; ++y) std::copy_n(px + y * stride, w, copy.data() + static_cast<size_t>(y) * w);
  std::fill(sums.begin(), sums.end(), 0u);
  auto rowOf = [&](int y) { return copy.data() + static_cast<size_t>(std::clamp(y, 0, h - 1)) * w; };
  for (int i = -box.half; i <= box.half; ++i) {
    const uint32_t* r = rowOf(i);
    for (int x = 0; x < w; ++x) addPixel(&sums[static_cast<size_t>(x) * 4], r[x]);
  }
  for (int y = 0; y < h; ++y) {
    uint32_t* out = px + y * stride;
    const uint32_t* leaving = rowOf(y - box.half);
    const uint32_t* entering = rowOf(y + box.half + 1);
    for (int x = 0; x < w; ++x) {
      uint32_t* sum = &sums[static_cast<size_t>(x) * 4];
      out[x] = box.pack(sum);
      subPixel(sum, leaving[x]);
      addPixel(sum, entering[x]);
    }
  }
}

// The smallest rectangle holding every pixel that is not fully transparent (premultiplied: not zero).
QRect drawnRect(const uint32_t* px, int w, int h, qsizetype stride) {
  int top = h, bottom = -1, left = w, right = -1;
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = px + y * stride;
    int first = 0;
    while (first < w && row[first] == 0) ++first;
    if (first == w) continue;
    int last = w - 1;
    while (row[last] == 0) --last;
    top = std::min(top, y);
    bottom = y;
    left = std::min(left, first);
    right = std::max(right, last);
  }
  if (bottom < 0) return {};
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace

QFont systemFont(double points, QFont::Weight weight, bool monospaced) {
  QFont f(monospaced ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans"));
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(points))));
  f.setWeight(weight);
  return f;
}

QFont roundedFont(double points, QFont::Weight weight) {
  static const bool installed = QFontDatabase::hasFamily(QStringLiteral("Quicksand"));
  QFont f = systemFont(points, weight);
  if (installed) f.setFamilies({QStringLiteral("Quicksand"), QStringLiteral("DejaVu Sans")});
  return f;
}

QFont roundedFont(TextStyle style, QFont::Weight weight) { return roundedFont(pointsOf(style), weight); }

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
  // A wide blur keeps no detail worth its pixels: it runs at half the size and is scaled back.
  if (radius >= wideBlur && image.width() >= 8 && image.height() >= 8) {
    const QSize full = image.size();
    QImage half = image.scaled(full / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    boxBlur(half, radius / 2);
    image = half.scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return;
  }
  // Three boxes of width w have the variance of a Gaussian of σ when w² = 4σ² + 1.
  const int half = std::max(1, static_cast<int>(std::lround((std::sqrt(4 * radius * radius + 1) - 1) / 2)));
  const qsizetype stride = image.bytesPerLine() / 4;
  auto* bits = reinterpret_cast<uint32_t*>(image.bits());
  // Only the drawn part and as far as three boxes reach beyond it change: the
  // rest stays transparent, and the edges of that part read transparent pixels
  // as the whole picture's would, so the result is the same pixel for pixel.
  const QRect drawn = drawnRect(bits, image.width(), image.height(), stride);
  if (drawn.isEmpty()) return;
  const int reach = 3 * half + 1;
  const QRect part = drawn.adjusted(-reach, -reach, reach, reach) & image.rect();
  const int w = part.width(), h = part.height();
  auto* px = bits + part.top() * stride + part.left();
  const Box box(half);
  std::vector<uint32_t> line(static_cast<size_t>(w));
  std::vector<uint32_t> copy(static_cast<size_t>(w) * h);
  std::vector<uint32_t> sums(static_cast<size_t>(w) * 4);
  for (int pass = 0; pass < 3; ++pass) {
    boxRows(px, w, h, stride, box, line);
    boxColumns(px, w, h, stride, box, copy, sums);
  }
}

QImage layerImage(double w, double h, double scale) {
  QImage img(std::max(1, static_cast<int>(std::ceil(w * scale))), std::max(1, static_cast<int>(std::ceil(h * scale))),
             QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

}  // namespace tethra::ui
