// What a person sees: the built app started by a stand-in host on this
// display draws its orb in the screen's bottom-right corner, and nothing
// around it.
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

// A window of one colour under the orb's panel.
class Backdrop : public QRasterWindow {
 public:
  explicit Backdrop(QColor colour) : colour_(colour) { setFlags(Qt::FramelessWindowHint); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRect(QPoint(), size()), colour_);
  }

 private:
  QColor colour_;
};

TEST_F(OrbScreenTest, TheOrbsColourShowsSixtyFourPointsFromTheRightAndBottomEdges) {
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
  QPoint probe(g.right() + 1 - 64, g.bottom() + 1 - 64);
  // Inside the panel's window but outside the orb: what lies under it stays visible, with or
  // without a compositor (Xvfb has none).
  QPoint beside(g.right() + 1 - 300, g.bottom() + 1 - 300);
  auto under = [&] { return screen->grabWindow(0, beside.x(), beside.y(), 1, 1).toImage().pixelColor(0, 0); };
  const QColor green(0x20, 0xC0, 0x40);
  Backdrop backdrop(green);
  backdrop.setGeometry(g.right() + 1 - 400, g.bottom() + 1 - 400, 400, 400);
  backdrop.show();
  auto shownBy = std::chrono::steady_clock::now() + 10s;
  while (under().rgb() != green.rgb() && std::chrono::steady_clock::now() < shownBy) {
    QGuiApplication::processEvents();
    std::this_thread::sleep_for(50ms);
  }
  const QColor before = under();
  ASSERT_EQ(before.name().toStdString(), green.name().toStdString());

  auto [host, app] = startUnderHost();
  const QColor orb(0x4F, 0x7C, 0xFF);
  QColor seen;
  auto until = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < until) {
    seen = screen->grabWindow(0, probe.x(), probe.y(), 1, 1).toImage().pixelColor(0, 0);
    if (seen.rgb() == orb.rgb()) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(seen.name().toStdString(), orb.name().toStdString()) << log();
  EXPECT_EQ(under().name().toStdString(), before.name().toStdString()) << log();
  ::kill(host, SIGKILL);
  ::waitpid(host, nullptr, 0);
  EXPECT_EQ(waitExit(app, 30s), 0);
}

}  // namespace
