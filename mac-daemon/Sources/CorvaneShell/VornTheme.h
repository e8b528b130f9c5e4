#pragma once
// The host window's theme: its colours, given in Display P3 and converted to
// sRGB once on first use, the Home page's hero gradient, the named colours of
// the window's content, and the text styles of its pages.
#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QRectF>
#include <QString>
#include <string_view>

#include "CorvaneApp/Dashboard/KitColor.h"

namespace corvane::VornTheme {

// Only the first stop of the hero gradient.
QColor navy();
// The dashboard's accent.
QColor azure();
// The accent of the Home page's banner.
QColor sky();
// `navy` then `azure` at opacity 0.95, from the top-leading to the bottom-trailing corner of `rect`.
QLinearGradient hero(const QRectF& rect);

// Display P3 components (0…1) as the sRGB colour that shows them, clamped to what sRGB holds.
QColor fromDisplayP3(double red, double green, double blue, double alpha = 1);

// A content colour: the theme's own, else the platform's system colour of that name.
QColor color(KitColor color);

// The platform's text styles, in points.
enum class TextStyle { title2, headline, body, callout, caption, caption2 };
QFont font(TextStyle style, QFont::Weight weight = QFont::Normal, bool monospaced = false);
// The system font at a point size.
QFont systemFont(double points, QFont::Weight weight = QFont::Normal);

// A button's or a menu item's title as Qt must be given it to draw it as
// written: Qt takes an "&" as a shortcut mark, so every "&" is doubled
// ("Quit & Reopen" stays "Quit & Reopen", not "Quit _Reopen").
QString controlTitle(std::string_view title);
// The title a control given `text` draws: its shortcut marks gone, "&&" drawn as "&".
QString shownTitle(const QString& text);

}  // namespace corvane::VornTheme
