#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QPainter>
#include <QSignalSpy>

#include "CorvaneQtBase/OffscreenFixture.h"
#include "CorvaneQtBase/SymbolGlyphs.h"
#include "TethraKitUI/Glass.h"

namespace tethra::ui {
namespace {

QImage glassOn(const GlassSurface& glass, QColor under = Qt::transparent) {
  QImage img(120, 80, QImage::Format_ARGB32_Premultiplied);
  img.fill(under);
  QPainter p(&img);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(10, 10, 100, 60), 28, 28);
  glass.paintBehind(p, shape);
  glass.paintOver(p, shape);
  return img;
}

TEST(GlassSurface, TheRimIsAWhiteHairlineOverTheMaterial) {
  const QImage img = glassOn(GlassSurface{});
  const QColor rim = img.pixelColor(60, 10), inside = img.pixelColor(60, 40), outside = img.pixelColor(60, 5);
  EXPECT_EQ(outside.alpha(), 0);
  EXPECT_GT(inside.alpha(), 100);  // translucent, not opaque
  EXPECT_LT(inside.alpha(), 255);
  // The rim brightens the material by white at 0.14.
  EXPECT_GT(rim.red(), inside.red() + 15);
  EXPECT_EQ(img.pixelColor(60, 12), inside);  // one point wide
}

TEST(GlassSurface, HiddenGlassDrawsNothingWhateverItsTint) {
  GlassSurface glass;
  glass.hidden = true;
  glass.tint = QColor(255, 0, 0);
  const QImage img = glassOn(glass, QColor(0, 0, 255));
  for (auto [x, y] : {std::pair{60, 10}, {60, 40}, {15, 15}}) EXPECT_EQ(img.pixelColor(x, y), QColor(0, 0, 255));
}

TEST(GlassSurface, ATintWashesUnderTheMaterial) {
  GlassSurface red;
  red.tint = QColor(255, 0, 0);
  const QColor plain = glassOn(GlassSurface{}).pixelColor(60, 40), tinted = glassOn(red).pixelColor(60, 40);
  EXPECT_GT(tinted.red(), plain.red() + 20);
  EXPECT_GT(tinted.alpha(), plain.alpha());
}

TEST(PencilHover, EasesOnItsSpringAndShowsNothingWhenDisabled) {
  using namespace std::chrono_literals;
  const corvane::HostClock::time_point t0{};
  PencilHover hover(PencilHoverStyle::highlight);
  hover.setHovering(true, t0);
  EXPECT_EQ(hover.highlightOpacity(t0), 0);
  EXPECT_TRUE(hover.isAnimating(t0 + 100ms));
  EXPECT_NEAR(hover.highlightOpacity(t0 + 2s), 0.14, 1e-6);
  EXPECT_EQ(hover.scale(t0 + 2s), 1);  // a highlight does not lift
  hover.setEnabled(false, t0 + 2s);
  EXPECT_NEAR(hover.highlightOpacity(t0 + 4s), 0, 1e-6);

  PencilHover lift(PencilHoverStyle::lift);
  lift.setHovering(true, t0);
  EXPECT_NEAR(lift.scale(t0 + 2s), 1.08, 1e-6);
  EXPECT_NEAR(lift.shadowOpacity(t0 + 2s), 0.35, 1e-6);
  EXPECT_EQ(lift.highlightOpacity(t0 + 2s), 0);
}

// Drawn: a lift grows its content 1.08 times about the shape's centre over a black shadow cast 6 points
// down; a highlight leaves the content as it is, casts nothing and lays white over the shape.
TEST(PencilHover, ALiftDrawsItsContentGrownOverAShadowCastDown) {
  using namespace std::chrono_literals;
  corvane::qttest::application();
  const corvane::HostClock::time_point t0{};
  QPainterPath square;
  square.addRect(QRectF(30, 30, 40, 40));
  auto drawn = [&](PencilHoverStyle style) {
    PencilHover hover(style);
    hover.setHovering(true, t0);
    QImage img(100, 100, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    hover.paint(p, square, t0 + 2s, [&](QPainter& q) { q.fillPath(square, QColor(0, 0, 255)); });
    p.end();
    return img;
  };
  const QImage lift = drawn(PencilHoverStyle::lift), highlight = drawn(PencilHoverStyle::highlight);
  // Grown to 43.2 points about (50, 50): blue from 28.4 to 71.6.
  EXPECT_GT(lift.pixelColor(29, 50).blue(), 200);
  EXPECT_GT(lift.pixelColor(70, 50).blue(), 200);
  EXPECT_EQ(highlight.pixelColor(29, 50).alpha(), 0);
  // The shadow: dark below the content, more than above it, and none for a highlight.
  const QColor below = lift.pixelColor(50, 76), above = lift.pixelColor(50, 24);
  EXPECT_GT(below.alpha(), 20);
  EXPECT_LT(below.blue(), 40) << "the shadow is black";
  EXPECT_GT(below.alpha(), above.alpha() + 10);
  EXPECT_EQ(highlight.pixelColor(50, 76).alpha(), 0);
  // A highlight lays its white over the content.
  EXPECT_GT(highlight.pixelColor(50, 50).red(), 20);
  EXPECT_EQ(lift.pixelColor(50, 50).red(), 0);
}

TEST(GlassCircleButton, AnEmptySymbolKeepsAFullSizeClickableCircle) {
  corvane::qttest::application();
  int pressed = 0;
  GlassCircleButton button("", std::nullopt, std::nullopt, "Close", 44, [&] { ++pressed; }, nullptr);
  EXPECT_EQ(button.size(), QSize(44, 44));
  EXPECT_EQ(button.accessibleName(), "Close");
  EXPECT_TRUE(button.hitButton(QPoint(22, 22)));
  EXPECT_TRUE(button.hitButton(QPoint(22, 1)));
  EXPECT_FALSE(button.hitButton(QPoint(2, 2)));  // outside the circle
  button.click();
  EXPECT_EQ(pressed, 1);
  // Only glass: no glyph in the middle.
  const QImage empty = corvane::qttest::grab(button);
  button.setSymbol("xmark");
  const QImage marked = corvane::qttest::grab(button);
  EXPECT_NE(empty.pixelColor(22, 22), marked.pixelColor(22, 22));
}

TEST(GlassCircleButton, AShownButtonSwapsItsGlyphInsteadOfRedrawingIt) {
  corvane::qttest::application();
  using namespace std::chrono_literals;
  GlassCircleButton button("xmark", std::nullopt, std::nullopt, "Close", 44, nullptr, nullptr);
  button.show();
  const auto t0 = corvane::HostClock::now();
  button.setSymbol("bolt", t0);
  EXPECT_EQ(button.symbol(), "bolt");
  EXPECT_EQ(button.leavingSymbol(), "xmark");
  EXPECT_NEAR(button.symbolSwap(t0), 0, 1e-9);
  const double mid = button.symbolSwap(t0 + 150ms);
  EXPECT_GT(mid, 0.1);
  EXPECT_LT(mid, 0.9);
  EXPECT_NEAR(button.symbolSwap(t0 + 1s), 1, 1e-9);
  // The same symbol again starts nothing.
  button.setSymbol("bolt", t0 + 2s);
  EXPECT_NEAR(button.symbolSwap(t0 + 2s), 1, 1e-9);

  // A button not on screen takes its new glyph at once.
  GlassCircleButton hidden("xmark", std::nullopt, std::nullopt, "Close", 44, nullptr, nullptr);
  hidden.setSymbol("bolt", t0);
  EXPECT_TRUE(hidden.leavingSymbol().empty());
  EXPECT_NEAR(hidden.symbolSwap(t0), 1, 1e-9);
}

// Pixels of `image` brighter than mid grey: the white glyph over the dark glass.
int litPixels(const QImage& image) {
  int lit = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) lit += qGray(image.pixel(x, y)) > 128 ? 1 : 0;
  return lit;
}

TEST(GlassCircleButton, ItsGlyphIsDrawnSemibold) {
  corvane::qttest::application();
  GlassCircleButton button("xmark", std::nullopt, std::nullopt, "Close", 44, nullptr, nullptr);
  QImage drawn(44, 44, QImage::Format_RGB32);
  drawn.fill(Qt::black);
  button.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
  // The same glass and glyph at the regular weight.
  QImage regular(drawn.size(), QImage::Format_RGB32);
  regular.fill(Qt::black);
  {
    QPainter p(&regular);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, 44, 44));
    GlassSurface glass;
    glass.interactive = true;
    glass.paintBehind(p, circle);
    corvane::SymbolGlyphs::paint(p, "xmark", QRectF(12, 12, 20, 20), Qt::white);
    glass.paintOver(p, circle);
  }
  EXPECT_GT(litPixels(drawn), litPixels(regular) + 4);
}

TEST(GlassCircleButton, ADisabledButtonUnderThePointerShowsNoHover) {
  corvane::qttest::application();
  // Disabled by its parent before it was made, and disabled afterwards.
  QWidget disabledParent;
  disabledParent.setEnabled(false);
  GlassCircleButton early("xmark", std::nullopt, std::nullopt, "Close", 44, nullptr, nullptr, &disabledParent);
  GlassCircleButton late("xmark", std::nullopt, std::nullopt, "Close", 44, nullptr, nullptr);
  late.setEnabled(false);
  GlassCircleButton enabled("xmark", std::nullopt, std::nullopt, "Close", 44, nullptr, nullptr);
  for (auto* b : {&early, &late, &enabled}) {
    QEnterEvent enter(QPointF(22, 22), QPointF(22, 22), QPointF(22, 22));
    QApplication::sendEvent(b, &enter);
  }
  EXPECT_FALSE(early.hover().shows());
  EXPECT_FALSE(late.hover().shows());
  EXPECT_TRUE(enabled.hover().shows());
}

}  // namespace
}  // namespace tethra::ui
