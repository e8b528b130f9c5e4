#include "CorvaneShell/VornTheme.h"

#include <QColorSpace>
#include <QColorTransform>
#include <QFontDatabase>

#include "CorvaneQtBase/SystemColors.h"

namespace corvane::VornTheme {

QColor fromDisplayP3(double red, double green, double blue, double alpha) {
  static const QColorTransform toSRgb =
      QColorSpace(QColorSpace::DisplayP3).transformationToColorSpace(QColorSpace(QColorSpace::SRgb));
  QColor p3 = QColor::fromRgbF(float(red), float(green), float(blue));
  QColor shown = toSRgb.map(p3).toRgb();
  shown.setAlphaF(float(alpha));
  return shown;
}

QColor navy() {
  static const QColor c = fromDisplayP3(0.04, 0.13, 0.36);
  return c;
}

QColor azure() {
  static const QColor c = fromDisplayP3(0.15, 0.53, 0.98);
  return c;
}

QColor sky() {
  static const QColor c = fromDisplayP3(0.55, 0.80, 1.0);
  return c;
}

QLinearGradient hero(const QRectF& rect) {
  QLinearGradient g(rect.topLeft(), rect.bottomRight());
  QColor last = azure();
  last.setAlphaF(0.95f);
  g.setColorAt(0, navy());
  g.setColorAt(1, last);
  return g;
}

QColor color(KitColor c) {
  switch (c) {
    case KitColor::azure:
      return azure();
    case KitColor::sky:
      return sky();
    case KitColor::green:
      return SystemColors::green();
    case KitColor::orange:
      return SystemColors::orange();
    case KitColor::gray:
      return SystemColors::gray();
    case KitColor::teal:
      return SystemColors::teal();
    case KitColor::indigo:
      return SystemColors::indigo();
    case KitColor::purple:
      return SystemColors::purple();
    case KitColor::red:
      return SystemColors::red();
    case KitColor::blue:
      return SystemColors::blue();
    case KitColor::darkGray:
      return QColor::fromRgbF(0.2f, 0.2f, 0.2f);
    case KitColor::pink:
      return SystemColors::pink();
    case KitColor::secondary:
      return SystemColors::secondaryLabel();
    case KitColor::tertiary:
      return SystemColors::tertiaryLabel();
  }
  return SystemColors::gray();
}

QFont systemFont(double points, QFont::Weight weight) {
  QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  f.setPixelSize(int(points + 0.5));
  f.setWeight(weight);
  return f;
}

QFont font(TextStyle style, QFont::Weight weight, bool monospaced) {
  double points = 13;
  switch (style) {
    case TextStyle::title2:
      points = 17;
      break;
    case TextStyle::headline:
      // The headline is the body's size, bold unless a weight is given.
      if (weight == QFont::Normal) weight = QFont::Bold;
      break;
    case TextStyle::body:
      points = 13;
      break;
    case TextStyle::callout:
      points = 12;
      break;
    case TextStyle::caption:
    case TextStyle::caption2:
      points = 10;
      break;
  }
  QFont f = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : systemFont(points, weight);
  if (monospaced) {
    f.setPixelSize(int(points + 0.5));
    f.setWeight(weight);
  }
  return f;
}

QString controlTitle(std::string_view title) {
  QString text = QString::fromUtf8(title.data(), qsizetype(title.size()));
  text.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return text;
}

QString shownTitle(const QString& text) {
  QString shown;
  shown.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) shown += text[i];
    else if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) shown += text[++i];
  }
  return shown;
}

}  // namespace corvane::VornTheme
