// What a person sees: the built app started by a stand-in host on this
// display draws its orb in the screen's bottom-right corner.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include "../AppRun.h"

namespace {

using namespace std::chrono_literals;

class OrbScreenTest : public rodazi::apprun::AppRun {};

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
  ::kill(host, SIGKILL);
  ::waitpid(host, nullptr, 0);
  EXPECT_EQ(waitExit(app, 30s), 0);
}

}  // namespace
