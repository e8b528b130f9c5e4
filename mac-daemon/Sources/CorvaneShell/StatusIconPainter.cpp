#include "CorvaneShell/StatusIconPainter.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

#include "CorvaneQtBase/SymbolGlyphs.h"
#include "CorvaneQtBase/SystemColors.h"

namespace corvane::StatusIconPainter {

namespace {

QRectF rectOf(const platform::Rect& r) { return {r.x, r.y, r.width, r.height}; }

QRectF circle(double cx, double cy, double d) { return {cx - d / 2, cy - d / 2, d, d}; }

// Everything in image points (30 × 16), y downward; the painter is already scaled.
void paintIcon(QPainter& p, const StatusSymbol::Logo& logo, const StatusDot* dot, const QColor& ink) {
  using namespace StatusSymbol;
  const platform::Rect bounds{0, 0, imageWidth, imageHeight};
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);

  p.save();
  p.scale(scaleX(bounds), scaleY(bounds));
  p.translate(-boxX, -boxY);
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  p.drawEllipse(circle(dotCenters[0], dotCenterY, dotDiameter));
  // Each later dot sits on its predecessor behind a transparent gap ring.
  for (std::size_t i = 1; i < dotCenters.size(); ++i) {
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.drawEllipse(circle(dotCenters[i], dotCenterY, haloDiameter));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawEllipse(circle(dotCenters[i], dotCenterY, dotDiameter));
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(ink, capsuleStroke));
  p.drawRoundedRect(rectOf(capsule), capsuleRadius, capsuleRadius);
  p.restore();

  if (auto hole = erased(logo.corner, bounds)) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.drawEllipse(rectOf(*hole));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  if (auto square = warningSquare(logo.corner, bounds)) SymbolGlyphs::paint(p, warningSymbol, rectOf(*square), ink);

  if (!dot || dot->hidden() || !dot->state()) return;
  const QRectF frame = rectOf(dot->frame(imageWidth, imageHeight));
  p.setPen(Qt::NoPen);
  p.setBrush(dot->fill() == StatusDot::Fill::green ? SystemColors::green() : SystemColors::blue());
  p.drawEllipse(frame);
  if (auto count = dot->text()) {
    QFont font;
    font.setBold(true);
    font.setPixelSize(static_cast<int>(StatusDot::countFontSize));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(frame, Qt::AlignCenter, QString::fromStdString(*count));
  }
}

QImage canvas(QSize pixels) {
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

}  // namespace

QImage render(const StatusSymbol::Logo& logo, const StatusDot& dot, const QColor& ink, QSize pixels) {
  QImage image = canvas(pixels);
  const double scale =
      std::min(pixels.width() / StatusSymbol::imageWidth, pixels.height() / StatusSymbol::imageHeight);
  QPainter p(&image);
  p.translate((pixels.width() - StatusSymbol::imageWidth * scale) / 2,
              (pixels.height() - StatusSymbol::imageHeight * scale) / 2);
  p.scale(scale, scale);
  paintIcon(p, logo, &dot, ink);
  return image;
}

QImage logo(const StatusSymbol::Logo& logo, const QColor& ink, double scale) {
  QImage image = canvas(QSize(static_cast<int>(std::lround(StatusSymbol::imageWidth * scale)),
                              static_cast<int>(std::lround(StatusSymbol::imageHeight * scale))));
  QPainter p(&image);
  p.scale(scale, scale);
  paintIcon(p, logo, nullptr, ink);
  return image;
}

QIcon trayIcon(const StatusSymbol::Logo& logo, const StatusDot& dot, const QColor& ink) {
  QIcon icon;
  for (int side : {16, 22, 24, 32, 48, 64, 128})
    icon.addPixmap(QPixmap::fromImage(render(logo, dot, ink, QSize(side, side))));
  return icon;
}

}  // namespace corvane::StatusIconPainter
