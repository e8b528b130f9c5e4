#pragma once
// The drawn layer's foundation: the text styles (DejaVu Sans and Sans Mono
// at the system's point sizes), Display P3 colours converted once to sRGB,
// a kit picture seen as a QImage without a copy, a separable box blur and
// the two blend modes the views compose with.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

#include <string_view>

#include "TethraKit/Tabs/ImageCodec.h"

namespace tethra::ui {

// A model's UTF-8 text as Qt's string.
inline QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

enum class TextStyle { body, headline, subheadline, footnote, caption, caption2, title3, title2 };

// The style's font, sized in points as pixels (the painter's scale makes them screen points).
QFont font(TextStyle style, bool monospaced = false);
// Any size and weight of the kit's typeface.
QFont systemFont(double points, QFont::Weight weight = QFont::Normal, bool monospaced = false);
// The same in the rounded design (Quicksand), or the kit's face where that is not installed.
QFont roundedFont(double points, QFont::Weight weight = QFont::Normal);
// The style's font in the rounded design.
QFont roundedFont(TextStyle style, QFont::Weight weight);

// A Display P3 colour in sRGB, with `alpha` as its opacity.
QColor displayP3(double red, double green, double blue, double alpha = 1);
inline QColor withOpacity(QColor c, double opacity) {
  c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
  return c;
}

// The picture's pixels as an RGBA QImage that keeps the picture alive; no copy.
QImage wrap(const KitImage& image);

// Blurs `image` (premultiplied ARGB32) in place with three passes of a box
// in each direction, close to a Gaussian of standard deviation `radius` pixels.
void boxBlur(QImage& image, double radius);

// The line weight of a symbol drawn heavy (the done marks, the tone badges), as the glyph painter takes it.
inline constexpr double heavySymbolWeight = 1.6;

// The blend modes of the look, as Qt's composition modes.
inline constexpr QPainter::CompositionMode screenBlend = QPainter::CompositionMode_Screen;
inline constexpr QPainter::CompositionMode plusLighter = QPainter::CompositionMode_Plus;

// A transparent premultiplied picture of `w` × `h` points at `scale` pixels a point.
QImage layerImage(double w, double h, double scale);

}  // namespace tethra::ui

namespace tethra::ui {
// The glass tint of the owner's prominent controls: white at 22 %.
inline QColor userTint() { return QColor(255, 255, 255, 56); }
}  // namespace tethra::ui
