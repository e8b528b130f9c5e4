// The character view rendered offscreen, its frames driven by hand or by a
// display link on virtual time. The pictures of "curious", "sleepy" saying
// "zzz" and a character mid-drag are written as PNG files for a person
// (VORN_SCREENSHOT_DIR, else the working directory).
#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

#include <boost/asio/io_context.hpp>

#include <cstdlib>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneQtBase/OffscreenFixture.h"
#include "KestrinCharacterView/CharacterPaint.h"
#include "KestrinCharacterView/KestrinCharacter.h"

namespace kestrin::ui {
namespace {

using namespace std::chrono_literals;

QString shotPath(const char* name) {
  const char* dir = std::getenv("VORN_SCREENSHOT_DIR");
  return QString::fromUtf8(dir ? dir : ".") + "/" + name;
}

kestrin::KestrinCharacter entry(std::optional<std::string> mood, std::optional<std::string> says, bool impressions = true) {
  kestrin::KestrinCharacter e;
  e.mood = std::move(mood);
  e.says = std::move(says);
  e.impressions = impressions;
  return e;
}

// The box of pixels at least `minAlpha` opaque.
QRect inkBox(const QImage& img, int minAlpha = 128) {
  QRect box;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qAlpha(img.pixel(x, y)) >= minAlpha) box |= QRect(x, y, 1, 1);
  return box;
}

bool pale(QRgb c) { return qAlpha(c) > 200 && qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200; }
bool dark(QRgb c) { return qAlpha(c) > 200 && qRed(c) < 70 && qGreen(c) < 70 && qBlue(c) < 70; }

TEST(CharacterView, TheEffectiveMotionFollowsMoodThenSayingThenConfiguration) {
  corvane::qttest::application();
  struct Case {
    std::optional<std::string> mood, says;
    bool impressions;
    const char* motion;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, true, "curious"}, {std::nullopt, "zzz", true, "sleepy"},
      {"happy", "zzz", true, "happy"},               {"happy", std::nullopt, true, "happy"},
      {std::nullopt, "none", true, "curious"},       {std::nullopt, "whistle", true, "curious"},
      {std::nullopt, "zzz", false, "curious"},       {"none", std::nullopt, true, "none"},
  };
  for (const Case& c : cases) {
    KestrinCharacter view(entry(c.mood, c.says, c.impressions), nullptr);
    EXPECT_EQ(view.effective().motionId, c.motion);
    // A mood that names no motion plays the first, "idle".
    EXPECT_EQ(view.motion().id, std::string(c.motion) == "none" ? "idle" : c.motion);
    EXPECT_EQ(view.effective().textureId, "none");
  }
  KestrinCharacter noTexture(entry(std::nullopt, std::nullopt), nullptr);
  CharacterView::Inputs in = noTexture.inputs();
  in.config.textureId = "hex";
  noTexture.setInputs(in);
  EXPECT_EQ(noTexture.effective().textureId, "hex");
  in.texture = false;
  noTexture.setInputs(in);
  EXPECT_EQ(noTexture.effective().textureId, "none");
}

TEST(CharacterView, OneAvatarForTheViewsLife) {
  corvane::qttest::application();
  KestrinCharacter view(entry("happy", std::nullopt), nullptr);
  view.advance(1000);
  const Avatar* first = view.avatar();
  ASSERT_NE(first, nullptr);
  view.set(entry("sad", std::nullopt));
  view.advance(1016);
  view.advance(1032);
  EXPECT_EQ(view.avatar(), first);
  EXPECT_EQ(view.motionSwitches(), 1);
  EXPECT_EQ(view.avatar()->motion.id, "sad");
  // A mood alone shows no impression.
  EXPECT_FALSE(view.impressionShown());
}

TEST(CharacterView, TheImpressionClockRestartsOnlyForAnotherItem) {
  corvane::qttest::application();
  KestrinCharacter view(entry(std::nullopt, "zzz"), nullptr);
  view.advance(1000);
  EXPECT_EQ(view.impressionStartMs(), 1000);
  EXPECT_EQ(view.impressionSaid(), "zzz");
  view.set(entry(std::nullopt, std::nullopt));
  view.advance(2000);
  EXPECT_FALSE(view.impressionShown());
  EXPECT_EQ(view.impressionStartMs(), 1000);
  view.set(entry(std::nullopt, "zzz"));
  view.advance(3000);
  EXPECT_EQ(view.impressionStartMs(), 1000);  // the first "zzz"'s clock
  ASSERT_TRUE(view.impressionShown());
  EXPECT_EQ(*view.impressionShown(),
            impressionFrame(kestrin::KestrinCharacter::impression()->items.at("zzz").plan,
                            ImpressionInput{122.30000000000001, 1, 1, 1, 2000}));
  view.set(entry(std::nullopt, "wow"));
  view.advance(4000);
  EXPECT_EQ(view.impressionStartMs(), 4000);
  EXPECT_EQ(view.impressionSaid(), "wow");
  // Without the catalogue a saying is ignored altogether.
  view.set(entry(std::nullopt, "zzz", false));
  view.advance(4500);
  EXPECT_FALSE(view.impressionShown());
}

TEST(CharacterView, AWideViewFitsTheSpanIntoItsHeight) {
  corvane::qttest::application();
  KestrinCharacter view(entry(std::nullopt, std::nullopt), nullptr);
  view.advance(1000);
  const QRect wide = inkBox(view.render(QSize(300, 200)));
  const QRect square = inkBox(view.render(QSize(200, 200)));
  ASSERT_FALSE(square.isEmpty());
  EXPECT_EQ(wide.size(), square.size());
  EXPECT_EQ(wide.topLeft(), square.topLeft() + QPoint(50, 0));
  // The room kept for an impression puts the character in the lower part.
  EXPECT_GT(square.center().y(), 100 + 10);
  // Without a catalogue it fills the square, centred.
  KestrinCharacter bare(entry(std::nullopt, std::nullopt, false), nullptr);
  bare.advance(1000);
  const QRect full = inkBox(bare.render(QSize(200, 200)));
  EXPECT_GT(full.height(), square.height());
  EXPECT_NEAR(full.center().y(), 100, 12);
}

TEST(CharacterView, PicturesForAPerson) {
  corvane::qttest::application();
  // Curious, between blinks: a dark body with two pale eyes above its centre.
  KestrinCharacter curious(entry(std::nullopt, std::nullopt), nullptr);
  curious.advance(1000);
  const QImage a = curious.render(QSize(300, 300), 2).convertToFormat(QImage::Format_ARGB32);
  ASSERT_TRUE(a.save(shotPath("character-curious.png")));
  const QRect body = inkBox(a);
  EXPECT_TRUE(dark(a.pixel(body.center().x(), body.bottom() - body.height() / 6)));
  // Turned 25 degrees to its right, both eyes sit left of the middle: two
  // separate runs of pale columns.
  int runs = 0;
  bool inRun = false;
  for (int x = body.left(); x <= body.right(); ++x) {
    int pales = 0;
    for (int y = body.top(); y < body.center().y(); ++y) pales += pale(a.pixel(x, y));
    if (pales > 10 && !inRun) ++runs;
    inRun = pales > 10;
  }
  EXPECT_EQ(runs, 2);

  // Sleepy with "zzz" once the word has set: pale ink above the body.
  KestrinCharacter sleepy(entry(std::nullopt, "zzz"), nullptr);
  sleepy.advance(1000);
  sleepy.advance(1000 + 2282 + 400);
  EXPECT_EQ(sleepy.motion().id, "sleepy");
  ASSERT_TRUE(sleepy.impressionShown() && sleepy.impressionShown()->glyph);
  const QImage z = sleepy.render(QSize(300, 300), 2).convertToFormat(QImage::Format_ARGB32);
  ASSERT_TRUE(z.save(shotPath("character-sleepy-zzz.png")));
  int inkAbove = 0;
  for (int y = 0; y < inkBox(a).top(); ++y)
    for (int x = 0; x < z.width(); ++x) inkAbove += pale(z.pixel(x, y));
  EXPECT_GT(inkAbove, 1500);

  // Every saying once it has set, on one sheet.
  QImage sheet(4 * 300, 3 * 300, QImage::Format_ARGB32);
  sheet.fill(QColor("#4a6fa5"));
  {
    QPainter p(&sheet);
    int k = 0;
    for (std::string_view id : {KestrinSays::hmm, KestrinSays::question, KestrinSays::zzz, KestrinSays::aha,
                                KestrinSays::smitten, KestrinSays::oh, KestrinSays::yes, KestrinSays::nope,
                                KestrinSays::meh, KestrinSays::grr, KestrinSays::wow, KestrinSays::woozy}) {
      KestrinCharacter view(entry(std::nullopt, std::string(id)), nullptr);
      view.advance(1000);
      view.advance(1000 + kestrin::KestrinCharacter::impression()->items.at(std::string(id)).plan.setT + 500);
      ASSERT_TRUE(view.impressionShown() && view.impressionShown()->glyph) << id;
      p.drawImage(QPoint(300 * (k % 4), 300 * (k / 4)), view.render(QSize(300, 300), 1));
      ++k;
    }
  }
  ASSERT_TRUE(sheet.save(shotPath("character-sayings.png")));

  // Mid-drag: turned away by the finger, the eyes move with it.
  KestrinCharacter dragged(entry(std::nullopt, std::nullopt), nullptr);
  dragged.advance(1000);
  dragged.dragChanged(QPointF(60, -20), 1000);
  dragged.advance(1016);
  const QImage d = dragged.render(QSize(300, 300), 2).convertToFormat(QImage::Format_ARGB32);
  ASSERT_TRUE(d.save(shotPath("character-mid-drag.png")));
  EXPECT_NE(d, curious.render(QSize(300, 300), 2).convertToFormat(QImage::Format_ARGB32));
}

// The built-in character dressed in every layer its view paints besides body
// and eyes: a texture, a topper in its own colour, a rim light and a gloss,
// and the cheeks of a shy flush. Each shows in its own colour, the texture
// only on the body and the topper above the head; the plain character shows
// none of these colours.
TEST(CharacterView, ADecoratedCharacterShowsEveryLayer) {
  corvane::qttest::application();
  auto render = [](bool decorated) {
    CharacterView::Inputs in = KestrinCharacter::inputsFor(entry("shy", std::nullopt));
    if (decorated) {
      in.config.textureId = "wire";  // its grid is "#3be0ce"
      in.config.topperId = "catEars";
      in.config.topperColor = "#c03030";
      in.config.rim = 0.9;
      in.config.rimColor = "#ffa020";
      in.config.gloss = 0.6;
    }
    CharacterView view(in, nullptr);
    // Long enough for the flush to show its cheeks.
    for (double t = 1000; t <= 6000; t += 1000.0 / 60) view.advance(t);
    return view.render(QSize(300, 300), 2).convertToFormat(QImage::Format_ARGB32);
  };
  auto grid = [](QRgb c) { return qAlpha(c) == 255 && qRed(c) < 130 && qGreen(c) > 170 && qBlue(c) > 160; };
  auto topper = [](QRgb c) { return qAlpha(c) > 200 && qRed(c) > 160 && qGreen(c) < 80 && qBlue(c) < 80; };
  auto rim = [](QRgb c) { return qAlpha(c) > 200 && qRed(c) > 200 && qGreen(c) > 100 && qGreen(c) < 190 && qBlue(c) < 90; };
  auto cheek = [](QRgb c) { return qAlpha(c) > 200 && qRed(c) > 180 && qGreen(c) > 110 && qGreen(c) < 200 && qBlue(c) > 140; };
  auto count = [](const QImage& img, auto&& is, int yBelow = 0) {
    int n = 0;
    for (int y = yBelow; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += is(img.pixel(x, y));
    return n;
  };
  const QImage plain = render(false);
  const QImage dressed = render(true);
  ASSERT_TRUE(dressed.save(shotPath("character-decorated.png")));
  for (auto* is : {+grid, +topper, +rim}) EXPECT_EQ(count(plain, is), 0);
  EXPECT_GT(count(plain, cheek), 200);  // the shy flush alone
  EXPECT_GT(count(dressed, cheek), 200);
  EXPECT_GT(count(dressed, grid), 400);
  EXPECT_GT(count(dressed, rim), 2000);
  // The head's top on the body's middle column: the ears stand above it,
  // and no line of the texture does.
  const QRect body = inkBox(plain);
  int headTop = 0;
  while (headTop < dressed.height() && qAlpha(dressed.pixel(body.center().x(), headTop)) < 128) ++headTop;
  ASSERT_LT(headTop, body.center().y());
  EXPECT_GT(count(dressed, topper) - count(dressed, topper, headTop), 300);
  EXPECT_EQ(count(dressed, grid) - count(dressed, grid, headTop), 0);
}

TEST(CharacterView, ADragTurnsTheCharacterAndItSpringsBack) {
  corvane::qttest::application();
  KestrinCharacter view(entry(std::nullopt, std::nullopt), nullptr);
  view.advance(0);
  view.advance(16);
  EXPECT_EQ(view.drag().y, 0);  // the first frame has no step
  view.dragChanged(QPointF(10, 0), 100);
  EXPECT_TRUE(view.drag().active);
  EXPECT_DOUBLE_EQ(view.drag().y, 5.5);
  EXPECT_DOUBLE_EQ(view.drag().vy, 5.5 / 16);  // the first move counts 16 ms
  view.advance(32);
  EXPECT_DOUBLE_EQ(view.drag().y, 5.5);  // held while the finger is down
  view.dragEnded();
  view.advance(48);
  EXPECT_GT(view.drag().y, 5.5);  // coasting on
  for (int k = 0; k < 200; ++k) view.advance(64 + 16 * k);
  EXPECT_EQ(view.drag().state(), (DragState{0, 0, false}));

  // With the mouse: nothing before 10 points, then the turn; nothing at all when not interactive.
  view.resize(300, 300);
  view.show();
  QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(100, 150));
  QTest::mouseMove(&view, QPoint(106, 150));
  EXPECT_FALSE(view.drag().active);
  QTest::mouseMove(&view, QPoint(130, 150));
  EXPECT_TRUE(view.drag().active);
  EXPECT_DOUBLE_EQ(view.drag().y, 30 * DRAG_GAIN);
  QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(130, 150));
  EXPECT_FALSE(view.drag().active);

  kestrin::KestrinCharacter still = entry(std::nullopt, std::nullopt);
  still.interactive = false;
  KestrinCharacter fixed(still, nullptr);
  fixed.resize(300, 300);
  fixed.show();
  QTest::mousePress(&fixed, Qt::LeftButton, {}, QPoint(100, 150));
  QTest::mouseMove(&fixed, QPoint(160, 150));
  QTest::mouseRelease(&fixed, Qt::LeftButton, {}, QPoint(160, 150));
  EXPECT_EQ(fixed.drag().y, 0);
}

TEST(CharacterView, FramesFollowTheDisplayLinkOnlyWhileShown) {
  corvane::qttest::application();
  corvane::HostClock::useVirtualTime();
  struct RealAgain {
    ~RealAgain() { corvane::HostClock::useRealTime(); }
  } realAgain;
  boost::asio::io_context ctx;
  corvane::VirtualTimeDriver driver(ctx);
  auto link = corvane::QtDisplayLink::make(ctx.get_executor());
  KestrinCharacter view(entry(std::nullopt, "zzz"), link);
  driver.runFor(500ms);
  EXPECT_EQ(view.framesComputed(), 0);  // not shown yet
  EXPECT_FALSE(link->ticking());
  view.resize(300, 300);
  view.show();
  EXPECT_TRUE(view.followsLink());
  driver.runFor(1s);
  EXPECT_NEAR(view.framesComputed(), 60, 2);
  EXPECT_NEAR(view.impressionStartMs(), CharacterView::clockMs() - 1000, 20);
  view.hide();
  EXPECT_FALSE(view.followsLink());
  EXPECT_FALSE(link->ticking());
  const int frames = view.framesComputed();
  driver.runFor(1s);
  EXPECT_EQ(view.framesComputed(), frames);
}

TEST(CharacterPaint, ColoursAndPaths) {
  const QColor c = srgbHex("#7FBF52", 1);
  EXPECT_EQ(c.red(), 127);
  EXPECT_EQ(c.green(), 191);
  EXPECT_EQ(c.blue(), 82);
  EXPECT_EQ(c.alphaF(), 1);
  for (const char* bad : {"#7FBG52", "", "#", "zz", "#+"}) {
    const QColor b = srgbHex(bad, 0.5);
    EXPECT_EQ(b.rgb() & 0xffffff, 0u) << bad;
    EXPECT_NEAR(b.alphaF(), 0.5, 0.01) << bad;
  }
  EXPECT_EQ(srgbHex("-1", 1).rgb() & 0xffffff, 0xffffffu);  // a signed read
  EXPECT_EQ(srgbHex("+00ff00", 1).green(), 255);
  EXPECT_EQ(srgbHex("#11223344", 1).blue(), 0x44);  // eight digits are one number

  Outline two{{0, 0, 10, 0, 10, 10, 20, 20, 30, 20, 30, 30}, {3, 6}};
  const QPainterPath closed = makePath(&two);
  EXPECT_EQ(closed.fillRule(), Qt::WindingFill);
  EXPECT_EQ(closed.elementCount(), 8);  // two subpaths of three points, each closed
  EXPECT_EQ(makeOpenPath(&two).elementCount(), 6);
  EXPECT_TRUE(makePath(nullptr).isEmpty());
  Outline broken{{0, 0, 10, 0}, {5, 1}};
  EXPECT_EQ(makePath(&broken).elementCount(), 3);  // cut to the two points there are
}

TEST(CharacterPaint, BlurAndThresholdMakeOneCrispShape) {
  QImage alpha(60, 40, QImage::Format_Alpha8);
  alpha.fill(0);
  for (int y = 16; y < 24; ++y)
    for (int x : {20, 21, 22, 23, 24, 25, 28, 29, 30, 31, 32, 33}) alpha.scanLine(y)[x] = 255;
  blurAlpha(alpha, 3);
  EXPECT_GT(alpha.constScanLine(20)[26], 116);  // the gap between the blobs fills
  int total = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) total += alpha.constScanLine(y)[x];
  EXPECT_NEAR(total, 12 * 8 * 255, 12 * 8 * 255 * 0.03);  // the blur keeps the ink
  const QImage cut = thresholdAlpha(alpha, 0.458, QColor(245, 246, 244));
  EXPECT_EQ(cut.pixel(22, 20), qRgba(245, 246, 244, 255));
  EXPECT_EQ(cut.pixel(26, 20), qRgba(245, 246, 244, 255));
  EXPECT_EQ(qAlpha(cut.pixel(0, 0)), 0);
}

TEST(CharacterPaint, CoverageFollowsNonZeroWindingLikeQPainter) {
  // Two overlapping squares wound alike, and a hole wound the other way in the first.
  Outline o{{2, 2, 12, 2, 12, 12, 2, 12, 8, 8, 18, 8, 18, 18, 8, 18, 4, 4, 4, 6.5, 6.5, 6.5, 6.5, 4}, {4, 8, 12}};
  const QImage mine = outlineCoverage(o, QTransform::fromScale(2, 2), QPoint(0, 0), QSize(40, 40));
  QImage qt(40, 40, QImage::Format_Alpha8);
  qt.fill(0);
  {
    QPainter p(&qt);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2);
    p.fillPath(makePath(&o), Qt::black);
  }
  int worst = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) worst = std::max(worst, std::abs(mine.constScanLine(y)[x] - qt.constScanLine(y)[x]));
  EXPECT_LE(worst, 3);
  EXPECT_EQ(mine.constScanLine(20)[20], 255);  // where the squares overlap
  EXPECT_EQ(mine.constScanLine(10)[10], 0);    // inside the hole
  EXPECT_EQ(mine.constScanLine(38)[2], 0);
  // A half-pixel edge and a shape reaching past the picture's sides.
  Outline half{{-5, 0.5, 3.5, 0.5, 3.5, 50, -5, 50}, {4}};
  const QImage edge = outlineCoverage(half, QTransform(), QPoint(0, 0), QSize(6, 6));
  EXPECT_EQ(edge.constScanLine(3)[0], 255);
  EXPECT_NEAR(edge.constScanLine(3)[3], 128, 1);
  EXPECT_EQ(edge.constScanLine(3)[4], 0);
  EXPECT_NEAR(edge.constScanLine(0)[1], 128, 1);
  // Growing by 2 pixels.
  const QImage grown = growAlpha(edge, QTransform(), 2, 2);
  EXPECT_EQ(grown.constScanLine(3)[5], 128);
  EXPECT_EQ(grown.constScanLine(3)[2], 255);
}

// The seam grows the silhouette as a round pen does: by an ellipse in the
// outline's units, however the painter scales or turns them, never by a box.
TEST(CharacterPaint, GrowingFollowsARoundPen) {
  struct Case {
    const char* what;
    QTransform toDevice;
    double rx, ry;
    std::vector<QPoint> inside, outside;  // device offsets from a lit pixel
  };
  const std::vector<Case> cases = {
      {"a circle of 3 pixels", QTransform(), 3, 3, {{3, 0}, {0, -3}, {2, 2}, {-2, -2}}, {{3, 3}, {3, 1}, {-3, -3}, {4, 0}}},
      {"1.5 units at 2 pixels a unit", QTransform::fromScale(2, 2), 1.5, 1.5, {{3, 0}, {2, 2}}, {{3, 3}, {-3, 1}}},
      {"a wide ellipse", QTransform(), 3, 1, {{3, 0}, {-3, 0}, {0, 1}, {2, 0}}, {{0, 2}, {3, 1}, {2, 1}}},
      {"the wide ellipse turned a quarter", QTransform().rotate(90), 3, 1, {{0, 3}, {0, -3}, {1, 0}}, {{3, 0}, {2, 0}, {1, 3}}},
      {"a squashed painter", QTransform::fromScale(1, 0.5), 3, 3, {{3, 0}, {0, 1}}, {{0, 2}, {2, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QImage dot(15, 15, QImage::Format_Alpha8);
    dot.fill(0);
    dot.scanLine(7)[7] = 200;
    QTransform moved = c.toDevice;
    const QImage grown = growAlpha(dot, moved.translate(40, -12), c.rx, c.ry);  // where it lies does not count
    for (QPoint d : c.inside) EXPECT_EQ(grown.constScanLine(7 + d.y())[7 + d.x()], 200) << d.x() << "," << d.y();
    for (QPoint d : c.outside) EXPECT_EQ(grown.constScanLine(7 + d.y())[7 + d.x()], 0) << d.x() << "," << d.y();
  }
  QImage full(4, 4, QImage::Format_Alpha8);
  full.fill(255);
  EXPECT_EQ(growAlpha(full, QTransform(), 0, 2), full);  // no pen, nothing grows
  EXPECT_NEAR(largestStretch(QTransform::fromScale(2, 0.5).rotate(30)), 2, 1e-12);
}

}  // namespace
}  // namespace kestrin::ui
