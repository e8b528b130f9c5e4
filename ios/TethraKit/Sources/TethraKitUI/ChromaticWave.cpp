#include "TethraKitUI/ChromaticWave.h"

#include "TethraKitUI/ScreenReader.h"
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include "TethraKit/Log/ViewerLog.h"
#include "TethraKitUI/KitStyle.h"

namespace tethra::ui {

namespace {

// The ripple's profile across its band, -1 (inside) to 1 (outside), and each channel's share of it.
constexpr int profileSteps = 1024;
constexpr double bandPoints = 48;       // half the ripple's width
constexpr double amplitudePoints = 36;  // the red channel's largest move
constexpr std::array<double, 3> channelShare{1.0, 0.72, 0.44};

struct WaveTables {
  std::array<float, profileSteps + 1> profile{};
};

bool ready = false;

const WaveTables& tables() {
  static const WaveTables t = [] {
    WaveTables w;
    for (int i = 0; i <= profileSteps; ++i) {
      const double u = -1 + 2.0 * i / profileSteps;
      const double fade = (1 - u * u) * (1 - u * u);
      w.profile[static_cast<size_t>(i)] = static_cast<float>(std::sin(std::numbers::pi * u) * fade);
    }
    return w;
  }();
  return t;
}

// What one frame's ripple needs for a row, held in locals of the row's loop: the loop's 32-bit
// stores then cannot be taken by the compiler to change any of it.
struct RippleRow {
  const uint32_t* in = nullptr;
  qsizetype inStride = 0;  // pixels a line
  int w = 0, h = 0;
  float front = 0, invBand = 0, strength = 0, cap = 0, ox = 0;
  const float* profile = nullptr;
  std::array<float, 3> share{};
  std::array<uint32_t, 3> channel{};  // each channel's bits in a pixel
};

// Pixels `x0` to `x1` of row `y`: each colour channel taken from the still along the ray from
// the origin, by its own share of the ripple; the rest of the pixel (alpha) stays. Written
// without branches (a pixel outside the band, or moved by less than half a pixel, keeps its
// own value), so the compiler can work several pixels at once.
[[gnu::always_inline]] inline void rippleRowOf(const RippleRow& r, uint32_t* __restrict row, int y, float fdy, int x0,
                                               int x1) {
  const RippleRow s = r;
  // The frame's row is written, the still and the table only read: three separate pictures.
  const uint32_t* __restrict in = s.in;
  const float* __restrict profile = s.profile;
  const float dy2 = fdy * fdy;
#pragma clang loop vectorize(enable) vectorize_width(8)
  for (int x = x0; x <= x1; ++x) {
    const float dx = static_cast<float>(x) + 0.5f - s.ox;
    const float d = std::sqrt(dx * dx + dy2);
    const float u = (d - s.front) * s.invBand;
    const bool inBand = u > -1 && u < 1 && d >= 1e-3f;
    const float uc = inBand ? u : 0;
    const float m = s.strength * profile[static_cast<size_t>((uc + 1) * (0.5f * profileSteps))];
    const bool moves = inBand && !(std::abs(m) < 0.5f);
    const float dd = moves ? d : 1;
    const float ux = dx / dd, uy = fdy / dd;
    const uint32_t own = row[x];
    uint32_t pixel = own;
    for (std::size_t c = 0; c < 3; ++c) {
      const float shift = std::clamp(m * s.share[c], -s.cap, s.cap);
      const int sx = std::clamp(x - static_cast<int>(ux * shift), 0, s.w - 1);
      const int sy = std::clamp(y - static_cast<int>(uy * shift), 0, s.h - 1);
      const uint32_t from = moves ? in[sy * s.inStride + sx] : own;
      pixel = (pixel & ~s.channel[c]) | (from & s.channel[c]);
    }
    row[x] = pixel;
  }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void rippleRowAvx2(const RippleRow& r, uint32_t* row, int y, float fdy, int x0,
                                                   int x1) {
  rippleRowOf(r, row, y, fdy, x0, x1);
}
#endif

void rippleRowPlain(const RippleRow& r, uint32_t* row, int y, float fdy, int x0, int x1) {
  rippleRowOf(r, row, y, fdy, x0, x1);
}

void rippleRow(const RippleRow& r, uint32_t* row, int y, float fdy, int x0, int x1) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return rippleRowAvx2(r, row, y, fdy, x0, x1);
#endif
  rippleRowPlain(r, row, y, fdy, x0, x1);
}

// Whether every pixel of a 32-bit picture has full alpha.
bool opaque(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
    uint32_t all = 0xFF000000u;
    for (int x = 0; x < image.width(); ++x) all &= row[x];
    if (all != 0xFF000000u) return false;
  }
  return true;
}

}  // namespace

void WaveMotion::prepareShader() {
  if (ready) return;
  // Set first: a second call during or after the build does nothing.
  ready = true;
  (void)tables();
  ViewerLog::log("onda \u00b7 shader pronto");
}

bool WaveMotion::shaderReady() { return ready; }

QImage rodaziWave::apply(const QImage& still, QPointF origin, double progress, double scale) {
  QImage out;
  apply(still, out, origin, progress, scale);
  return out;
}

void rodaziWave::apply(const QImage& still, QImage& out, QPointF origin, double progress, double scale) {
  if (still.isNull()) return;
  const QImage src = still.depth() == 32 ? still : still.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (out.size() != src.size() || out.format() != src.format()) out = QImage(src.size(), src.format());
  const qsizetype inLine = src.bytesPerLine(), outLine = out.bytesPerLine();
  for (int y = 0; y < src.height(); ++y)
    std::memcpy(out.bits() + y * outLine, src.constBits() + y * inLine, static_cast<size_t>(src.width()) * 4);
  std::vector<Span> touched;
  ripple(src, out, origin, progress, scale, touched);
}

void rodaziWave::ripple(const QImage& src, QImage& out, QPointF origin, double progress, double scale,
                        std::vector<Span>& touched) {
  const int w = src.width(), h = src.height();
  const auto* in = src.constBits();
  auto* dst = out.bits();
  const qsizetype inLine = src.bytesPerLine(), outLine = out.bytesPerLine();

  progress = std::clamp(progress, 0.0, 1.0);
  const double ox = origin.x() * scale, oy = origin.y() * scale;
  // The front travels to the farthest corner; the ripple weakens as it spreads.
  const double reach = std::max({std::hypot(ox, oy), std::hypot(w - ox, oy), std::hypot(ox, h - oy),
                                 std::hypot(w - ox, h - oy)});
  const double band = bandPoints * scale;
  const double front = progress * (reach + band);
  // It swells in over the first 5 % (nothing moves at the start) and weakens as it spreads.
  const double strength = amplitudePoints * scale * (1 - progress) * std::min(1.0, progress / 0.05);
  if (strength <= 0) return;
  // Never further than the largest sample offset, in pixels.
  const double cap = maxSampleOffset * scale;
  const auto& profile = tables().profile;
  const double inner = std::max(0.0, front - band), outer = front + band;

  // The channels' byte positions: the same in RGBA8888 and in little-endian ARGB32 for what we move.
  const bool rgba = src.format() == QImage::Format_RGBA8888 || src.format() == QImage::Format_RGBA8888_Premultiplied ||
                    src.format() == QImage::Format_RGBX8888;
  const std::array<int, 3> byteOf = rgba ? std::array<int, 3>{0, 1, 2} : std::array<int, 3>{2, 1, 0};
  RippleRow shape;
  shape.in = reinterpret_cast<const uint32_t*>(in);
  shape.inStride = inLine / 4;  // 32-bit lines are whole pixels
  shape.w = w;
  shape.h = h;
  shape.front = static_cast<float>(front);
  shape.invBand = static_cast<float>(1 / band);
  shape.strength = static_cast<float>(strength);
  shape.cap = static_cast<float>(cap);
  shape.ox = static_cast<float>(ox);
  shape.profile = profile.data();
  for (std::size_t c = 0; c < 3; ++c) {
    shape.share[c] = static_cast<float>(channelShare[c]);
    shape.channel[c] = uint32_t{0xFF} << (8 * byteOf[c]);
  }

  for (int y = 0; y < h; ++y) {
    const double dy = y + 0.5 - oy;
    if (std::abs(dy) >= outer) continue;
    const double xo = std::sqrt(outer * outer - dy * dy);
    const double xi = std::abs(dy) < inner ? std::sqrt(inner * inner - dy * dy) : 0;
    auto* row = reinterpret_cast<uint32_t*>(dst + y * outLine);
    auto span = [&](double from, double to) {
      const int x0 = std::max(0, static_cast<int>(std::floor(from)));
      const int x1 = std::min(w - 1, static_cast<int>(std::ceil(to)));
      if (x0 > x1) return;
      touched.push_back({y, x0, x1});
      rippleRow(shape, row, y, static_cast<float>(dy), x0, x1);
    };
    span(ox - xo, ox - xi);
    span(ox + xi, ox + xo);
  }
}

WaveFrames::WaveFrames(WaveStart start) : start_(std::move(start)) {
  // Once per wave: the painter blits its own premultiplied format without converting every frame.
  still_ = wrap(start_.snapshot).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // A still of the screen is opaque: held as such, every frame is copied onto the painter's
  // pixels rather than blended over them.
  if (!still_.isNull() && opaque(still_)) still_.reinterpretAsFormat(QImage::Format_RGB32);
}

void WaveFrames::draw(QPainter& p, QSizeF size, QPointF frameOrigin, corvane::HostClock::time_point now) {
  if (still_.isNull()) return;
  const double prog = ChromaticWave::progress(start_, now);
  const double alpha = ChromaticWave::opacity(prog);
  if (alpha <= 0) return;
  // The still is stretched edge to edge; the ripple is worked in its own pixels.
  const double stillScale = size.width() > 0 ? still_.width() / size.width() : 1;
  if (frame_.isNull()) {
    frame_ = still_.copy();
  } else {
    // Only what the last ripple moved differs from the still.
    for (const auto& r : touched_)
      std::memcpy(frame_.scanLine(r.y) + r.x0 * 4, still_.constScanLine(r.y) + r.x0 * 4,
                  static_cast<size_t>(r.x1 - r.x0 + 1) * 4);
  }
  touched_.clear();
  rodaziWave::ripple(still_, frame_, start_.origin - frameOrigin, prog, stillScale, touched_);
  p.save();
  p.setOpacity(p.opacity() * alpha);
  p.drawImage(QRectF(QPointF(0, 0), size), frame_);
  p.restore();
}

ChromaticWave::ChromaticWave(WaveStart start, std::shared_ptr<corvane::QtDisplayLink> link, QWidget* parent)
    : QWidget(parent), frames_(std::move(start)), link_(std::move(link)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  // A passing picture of the screen: a reader keeps reading the live screen under it.
  hideFromScreenReaders(this);
  // Redrawn on every frame for as long as it is shown.
  if (link_) {
    hold_ = link_->hold();
    ticks_ = link_->subscribe([this](double) { update(); });
  }
}

double ChromaticWave::progress(const WaveStart& s, corvane::HostClock::time_point now) {
  if (s.duration <= 0) return 1;
  return std::clamp(corvane::HostClock::seconds(now - s.at) / s.duration, 0.0, 1.0);
}

double ChromaticWave::opacity(double progress) {
  if (progress < 0.65) return 1;
  return std::max(0.0, 1 - (progress - 0.65) / 0.35);
}

void ChromaticWave::paintEvent(QPaintEvent*) {
  QPainter p(this);
  frames_.draw(p, size(), mapToGlobal(QPointF(0, 0)), corvane::HostClock::now());
}

}  // namespace tethra::ui
