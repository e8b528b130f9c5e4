// What a person sees: the built app started by a stand-in host on this
// display draws its orb in the screen's bottom-right corner.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRasterWindow>
#include <QScreen>

#include "../AppRun.h"

namespace {

using namespace std::chrono_literals;

class OrbScreenTest : public rodazi::apprun::AppRun {};

// A desktop of one known colour under everything, so a black margin would show.
class Desktop final : public QRasterWindow {
 public:
  static QColor colour() { return QColor(90, 96, 110); }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), colour()); }
};

// The orb of the panel's view: blue where its centre stands, and the
// window drawing nothing else. Without a compositor a window's transparent
// margin would show black: the desktop under the rest of the window's
// rectangle must look as it did before the app started.
TEST_F(OrbScreenTest, TheOrbShowsSixtyFourPointsFromTheRightAndBottomEdgesAndNothingElseIsCovered) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  offscreen = false;
  int argc = 1;
  char name[] = "OrbScreenTests";
  char* argv[] = {name, nullptr};
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  QGuiApplication qt(argc, argv);
  auto* screen = QGuiApplication::primaryScreen();
  ASSERT_TRUE(screen);
  auto g = screen->geometry();
  const QPoint probe(g.right() + 1 - 64, g.bottom() + 1 - 64);
  // Inside the panel window's rectangle (516 wide, up to the top), far from what it draws.
  const QPoint margin(g.right() + 1 - 300, g.bottom() + 1 - 300);
  auto pixel = [&](QPoint at) {
    QCoreApplication::processEvents();
    return screen->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
  };
  Desktop desk;
  desk.setFlags(Qt::FramelessWindowHint);
  desk.setGeometry(g);
  desk.show();
  for (auto until = std::chrono::steady_clock::now() + 10s;
       pixel(margin) != Desktop::colour() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(50ms);
  const QColor desktop = pixel(margin);
  ASSERT_EQ(desktop, Desktop::colour());

  auto [host, app] = startUnderHost();
  QColor seen;
  auto blue = [](const QColor& c) { return c.blue() > 150 && c.blue() > c.red() + 60; };
  auto until = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < until) {
    seen = pixel(probe);
    if (blue(seen)) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(blue(seen)) << seen.name().toStdString() << "\n" << log();
  EXPECT_EQ(pixel(margin).name().toStdString(), desktop.name().toStdString()) << "the window covers what it does not draw";
  // For a person: the screen's bottom-right corner with the orb.
  const char* dir = std::getenv("VORN_SCREENSHOT_DIR");
  const QString path = QString::fromUtf8(dir ? dir : ".") + "/rodazi-orb-corner.png";
  // Still covering nothing a moment later, once it has drawn a few frames.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(pixel(margin).name().toStdString(), desktop.name().toStdString());
  EXPECT_TRUE(screen->grabWindow(0, g.right() + 1 - 520, g.bottom() + 1 - 520, 520, 520).save(path));
  ::kill(host, SIGKILL);
  ::waitpid(host, nullptr, 0);
  EXPECT_EQ(waitExit(app, 30s), 0);
}

}  // namespace
