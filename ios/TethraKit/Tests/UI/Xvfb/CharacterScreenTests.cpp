// On a real X display: the built-in character in a window of its own,
// driven by the display link, grabbed from the screen and written as a PNG
// for a person (VORN_SCREENSHOT_DIR, else the working directory), then
// checked for its dark body and two pale eyes.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QTest>

#include <boost/asio/io_context.hpp>

#include <cstdlib>

#include "CorvaneQtBase/OffscreenFixture.h"
#include "KestrinCharacterView/KestrinCharacter.h"

namespace kestrin::ui {
namespace {

TEST(CharacterScreen, TheBuiltInCharacterOnARealDisplay) {
  if (std::getenv("DISPLAY")) ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  corvane::qttest::application();
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display";
  // Real time: the link's ticks arrive through the event loop's executor.
  boost::asio::io_context ctx;
  auto link = corvane::QtDisplayLink::make(ctx.get_executor());
  // The character's own background is clear: a window of one colour shows through.
  QWidget window;
  window.setWindowTitle("Kestrin");
  QPalette blue = window.palette();
  blue.setColor(QPalette::Window, QColor("#4a6fa5"));
  window.setPalette(blue);
  window.setAutoFillBackground(true);
  window.resize(300, 300);
  kestrin::KestrinCharacter entry;
  KestrinCharacter view(entry, link, &window);
  view.resize(300, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.windowHandle(), 10000));
  EXPECT_TRUE(view.followsLink());
  // Half a second of frames, then a blink-free instant is not guaranteed, so
  // the checks below accept eyes that are at least partly open.
  for (int i = 0; i < 30; ++i) {
    ctx.run_for(std::chrono::milliseconds(17));
    QTest::qWait(1);
  }
  EXPECT_GT(view.framesComputed(), 5);
  corvane::qttest::settle();
  QTest::qWait(100);
  corvane::qttest::settle();
  const QPoint at = view.mapToGlobal(QPoint(0, 0));
  const QImage shot = QGuiApplication::primaryScreen()
                          ->grabWindow(0, at.x(), at.y(), view.width(), view.height())
                          .toImage()
                          .convertToFormat(QImage::Format_RGB32);
  const char* dir = std::getenv("VORN_SCREENSHOT_DIR");
  shot.save(QString::fromUtf8(dir ? dir : ".") + "/character-screen.png");

  // The window shows through above the character.
  EXPECT_EQ(shot.pixel(150, 5) & 0xffffff, 0x4a6fa5u);
  // The body: dark pixels over the lower middle of the window.
  int darkPixels = 0, minX = 1 << 20, maxX = -1, minY = 1 << 20;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QRgb c = shot.pixel(x, y);
      if (qRed(c) < 60 && qGreen(c) < 60 && qBlue(c) < 60) {
        ++darkPixels;
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y);
      }
    }
  EXPECT_GT(darkPixels, 12000);
  EXPECT_LT(darkPixels, 300 * 300 / 2);
  EXPECT_GT(minY, 60);  // room kept above it for a saying
  // Two pale eyes inside it, apart from each other.
  std::vector<int> columns;
  for (int x = 0; x < shot.width(); ++x) {
    int pale = 0;
    for (int y = 0; y < shot.height(); ++y) {
      const QRgb c = shot.pixel(x, y);
      pale += qRed(c) > 220 && qGreen(c) > 220 && qBlue(c) > 220;
    }
    columns.push_back(pale);
  }
  int runs = 0;
  for (int x = minX; x <= maxX; ++x)
    if (columns[x] > 3 && (x == minX || columns[x - 1] <= 3)) ++runs;
  EXPECT_EQ(runs, 2);
  window.hide();
  EXPECT_FALSE(view.followsLink());
}

}  // namespace
}  // namespace kestrin::ui
