// On a real X display (scripts/test.sh runs these under xvfb-run): the idle
// orb and the listening card as windows, grabbed from the screen and written
// as PNG files for a person to look at (VORN_SCREENSHOT_DIR, else the
// working directory), then checked at known points.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <boost/asio/io_context.hpp>

#include <cstdlib>

#include "CorvaneCore/HostClock.h"
#include "CorvaneQtBase/OffscreenFixture.h"
#include "TethraKitUI/Glass.h"
#include "TethraKitUI/ListeningVeil.h"
#include "TethraKitUI/OrbView.h"

namespace tethra::ui {
namespace {

QString shotPath(const char* name) {
  const char* dir = std::getenv("VORN_SCREENSHOT_DIR");
  return QString::fromUtf8(dir ? dir : ".") + "/" + name;
}

// What the screen shows under the window, after it has been drawn.
QImage onScreen(QWidget& w) {
  // Mapped, then drawn: the server shows the window a little after it is asked to.
  EXPECT_TRUE(QTest::qWaitForWindowExposed(w.windowHandle(), 10000));
  for (int i = 0; i < 20; ++i) corvane::qttest::settle();
  QTest::qWait(100);
  corvane::qttest::settle();
  QScreen* screen = QGuiApplication::primaryScreen();
  const QPoint at = w.mapToGlobal(QPoint(0, 0));
  return screen->grabWindow(0, at.x(), at.y(), w.width(), w.height()).toImage().convertToFormat(QImage::Format_RGB32);
}

bool onXvfb() {
  if (std::getenv("DISPLAY")) ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  corvane::qttest::application();
  return QGuiApplication::platformName() == "xcb";
}

// The listening card as the panel lays it out: glass of radius 28 tinted black at 0.32, the glow, the
// words 104 points above the bottom and the listening orb.
class ListeningCardWindow : public QWidget {
 public:
  ListeningCardWindow() { setFixedSize(420, 300); }
  SiriGlow glow{0.6f};
  ListeningWords words{QStringLiteral("open my mail and"), false, 104};

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(90, 96, 110));  // a desktop behind the translucent card
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 28, 28);
    GlassSurface glass;
    glass.tint = QColor(0, 0, 0, 82);
    glass.paintBehind(p, card);
    p.save();
    p.setClipPath(card);
    glow.paint(p, QRectF(rect()), 0.8);
    words.paint(p, QRectF(rect()));
    p.restore();
    glass.paintOver(p, card);
  }
};

TEST(PanelScreen, TheIdleOrbLooksOutOfARealWindow) {
  if (!onXvfb()) GTEST_SKIP() << "needs an X display";
  // A fixed instant with the eyes open, between blinks.
  corvane::HostClock::useVirtualTime(corvane::HostClock::time_point{}, corvane::fromReferenceSeconds(1000.5));
  struct RealAgain {
    ~RealAgain() { corvane::HostClock::useRealTime(); }
  } realAgain;
  boost::asio::io_context ctx;
  auto link = corvane::QtDisplayLink::make(ctx.get_executor());
  TouchGaze gaze;
  RodaziOrb orb;
  orb.side = 96;
  // The orb's window is translucent; a plain dark window behind it stands for the desktop.
  QWidget desk;
  desk.setFixedSize(192, 192);
  desk.setAutoFillBackground(true);
  QPalette pal = desk.palette();
  pal.setColor(QPalette::Window, QColor(30, 30, 30));
  desk.setPalette(pal);
  OrbView view(orb, link, gaze, 48, &desk);
  desk.move(200, 200);
  desk.show();
  const QImage shot = onScreen(desk);
  ASSERT_EQ(shot.size(), QSize(192, 192));
  EXPECT_TRUE(shot.save(shotPath("orb-idle.png")));
  const QColor centre = shot.pixelColor(96, 96 + 12);
  EXPECT_GT(centre.blue(), centre.red() + 60);
  // Two white eyes, one each side of the middle, in the orb's upper half (they wander while the pointer rests).
  auto whiteIn = [&](int x0, int x1) {
    for (int y = 96 - 30; y < 96 + 8; ++y)
      for (int x = x0; x < x1; ++x)
        if (shot.pixelColor(x, y).red() > 215 && shot.pixelColor(x, y).blue() > 215) return true;
    return false;
  };
  EXPECT_TRUE(whiteIn(96 - 40, 96));
  EXPECT_TRUE(whiteIn(96, 96 + 40));
  EXPECT_EQ(shot.pixelColor(2, 2), QColor(30, 30, 30));  // beyond the glow
}

TEST(PanelScreen, TheListeningCardShowsItsGlowAndWords) {
  if (!onXvfb()) GTEST_SKIP() << "needs an X display";
  corvane::HostClock::useVirtualTime(corvane::HostClock::time_point{}, corvane::fromReferenceSeconds(2000.25));
  struct RealAgain {
    ~RealAgain() { corvane::HostClock::useRealTime(); }
  } realAgain;
  boost::asio::io_context ctx;
  auto link = corvane::QtDisplayLink::make(ctx.get_executor());
  TouchGaze gaze;
  ListeningCardWindow card;
  // The listening orb over the card: voice bars, no eyes.
  RodaziOrb orb;
  orb.side = 64;
  orb.listening = true;
  orb.level = 0.7;
  OrbView listeningOrb(orb, link, gaze, 16, &card);
  listeningOrb.move(210 - 48, 40);
  card.move(300, 300);
  card.show();
  const QImage shot = onScreen(card);
  EXPECT_TRUE(shot.save(shotPath("panel-listening.png")));
  // Blue rises from the bottom edge; the top of the card is the plain glass.
  const QColor bottom = shot.pixelColor(210, 292), top = shot.pixelColor(210, 20);
  EXPECT_GT(bottom.blue(), top.blue() + 40);
  EXPECT_LT(std::abs(top.red() - top.blue()), 30);
  // The orb's middle bar is white at its centre.
  EXPECT_GT(shot.pixelColor(210, 40 + 48).lightness(), 200);
  // White words somewhere on the line above the inset.
  bool white = false;
  for (int y = 300 - 104 - 34; y < 300 - 104 && !white; ++y)
    for (int x = 32; x < 388; ++x)
      if (shot.pixelColor(x, y).lightness() > 230) white = true;
  EXPECT_TRUE(white);
}

}  // namespace
}  // namespace tethra::ui
