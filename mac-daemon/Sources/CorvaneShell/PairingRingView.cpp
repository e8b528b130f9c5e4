#include "CorvaneShell/PairingRingView.h"

#include <QAccessible>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "CorvaneCore/HostClock.h"

namespace corvane {

namespace {
QColor ringColour(const PairingRing::Colour& c) {
  QColor out = c.form == PairingRing::Colour::Form::hsv ? QColor::fromHsvF(static_cast<float>(c.a), static_cast<float>(c.b),
                                                                            static_cast<float>(c.c))
                                                         : QColor::fromRgbF(static_cast<float>(c.a), static_cast<float>(c.b),
                                                                            static_cast<float>(c.c));
  out.setAlphaF(static_cast<float>(std::clamp(c.alpha, 0.0, 1.0)));
  return out;
}

void fillLevels(QPainter& p, const std::array<PairingRing::Level, PairingRing::levels>& levels) {
  for (const auto& level : levels) {
    if (level.circles.empty()) continue;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (const auto& c : level.circles) path.addEllipse(QPointF(c.x, c.y), c.r, c.r);
    p.fillPath(path, ringColour(level.colour));
  }
}

QPen checkPen(const QColor& colour, double width) {
  QPen pen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  pen.setMiterLimit(10);
  return pen;
}

std::vector<float> gaussian(double radius) {
  const double sigma = std::max(radius / 2, 0.5);
  const int reach = static_cast<int>(std::ceil(3 * sigma));
  std::vector<float> k(2 * reach + 1);
  double sum = 0;
  for (int i = -reach; i <= reach; ++i) sum += k[i + reach] = static_cast<float>(std::exp(-i * i / (2 * sigma * sigma)));
  for (auto& v : k) v = static_cast<float>(v / sum);
  return k;
}
}  // namespace

QImage PairingRingPaint::blurred(const QImage& source, double radius) {
  QImage in = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int w = in.width(), h = in.height();
  const auto k = gaussian(radius);
  const int reach = static_cast<int>(k.size() / 2);
  std::vector<float> mid(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(in.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (int i = -reach; i <= reach; ++i) {
        const int xx = std::clamp(x + i, 0, w - 1);
        const QRgb px = row[xx];
        const float f = k[i + reach];
        acc[0] += f * qRed(px), acc[1] += f * qGreen(px), acc[2] += f * qBlue(px), acc[3] += f * qAlpha(px);
      }
      std::copy(acc, acc + 4, &mid[(static_cast<std::size_t>(y) * w + x) * 4]);
    }
  }
  QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < w; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (int i = -reach; i <= reach; ++i) {
        const int yy = std::clamp(y + i, 0, h - 1);
        const float* px = &mid[(static_cast<std::size_t>(yy) * w + x) * 4];
        const float f = k[i + reach];
        for (int c = 0; c < 4; ++c) acc[c] += f * px[c];
      }
      auto byte = [](float v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); };
      row[x] = qRgba(byte(acc[0]), byte(acc[1]), byte(acc[2]), byte(acc[3]));
    }
  }
  return out;
}

void PairingRingPaint::paint(QPainter& p, const PairingRing::Frame& frame, double width) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  fillLevels(p, frame.sphere);
  if (frame.codeShown) fillLevels(p, frame.code);
  if (frame.check.size() >= 2) {
    QPainterPath line;
    line.moveTo(frame.check[0].x, frame.check[0].y);
    for (std::size_t i = 1; i < frame.check.size(); ++i) line.lineTo(frame.check[i].x, frame.check[i].y);
    const auto& cc = PairingRing::checkColour;
    QColor colour = QColor::fromRgbF(static_cast<float>(cc.a), static_cast<float>(cc.b), static_cast<float>(cc.c));
    // The glow: the stroke at 55 % drawn offscreen, blurred, laid under the sharp one.
    const int side = static_cast<int>(std::ceil(width));
    const QRect bounds = p.window();
    QImage glow(std::max(side, bounds.width()), std::max(side, bounds.height()), QImage::Format_ARGB32_Premultiplied);
    glow.fill(Qt::transparent);
    {
      QPainter g(&glow);
      g.setRenderHint(QPainter::Antialiasing, true);
      QColor faint = colour;
      faint.setAlphaF(static_cast<float>(PairingRing::glowOpacity));
      g.strokePath(line, checkPen(faint, frame.checkWidth));
    }
    p.drawImage(0, 0, blurred(glow, frame.glowRadius));
    p.strokePath(line, checkPen(colour, frame.checkWidth));
  }
  p.restore();
}

double PairingRingPaint::now() { return referenceSeconds(HostClock::wallNow()); }

PairingRingView::PairingRingView(double side, std::function<Inputs()> inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  const int s = static_cast<int>(std::lround(side));
  setFixedSize(s, s);
  setAttribute(Qt::WA_TranslucentBackground);
  setAccessibleName(QString::fromUtf8(PairingRing::accessibleName(false).data()));
  timer_.setInterval(1000 / 60);
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { update(); });
}

void PairingRingView::showEvent(QShowEvent*) { timer_.start(); }
void PairingRingView::hideEvent(QHideEvent*) { timer_.stop(); }

void PairingRingView::paintEvent(QPaintEvent*) {
  const auto in = inputs_ ? inputs_() : Inputs{};
  const QString name = QString::fromUtf8(PairingRing::accessibleName(in.connectedAt.has_value()).data());
  if (accessibleName() != name) setAccessibleName(name);
  PairingRing::frame(frame_, PairingRingPaint::now(), in.secret, in.connectedAt, width(), height());
  QPainter p(this);
  PairingRingPaint::paint(p, frame_, width());
}

}  // namespace corvane
