// The assistant's arrow on a real X display, over a light desktop window, with
// and without a compositing manager: the arrow's window shows the arrow at its
// tip and takes only the room of what it draws, so no pixel of its panel
// around the arrow turns the desktop black.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "../ShellFixture.h"
#include "CorvaneApp/Widget/RodaziPointerOverlay.h"
#include "CorvaneCore/Async.h"
#include "CorvaneShell/ArrowView.h"
#include "CorvaneShell/PanelWindow.h"
#include "ProgramRun.h"
#include "platform/Screens.h"
#include "platform/sim/SimMac.h"

namespace corvane::arrowscreentest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Desk {
  bool compositor;
};

std::string PrintTo(const Desk& d) { return d.compositor ? "composited" : "plain"; }

struct ArrowScreen : ::testing::TestWithParam<Desk> {};

// Turns the Qt queue in real time for `span`.
void pump(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    QGuiApplication::processEvents();
    std::this_thread::sleep_for(10ms);
  }
}

QImage screenAt(const QRect& r) {
  return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage().convertToFormat(
      QImage::Format_RGB32);
}

TEST_P(ArrowScreen, TheArrowShowsAtItsTipAndNothingOfItsPanelAroundItTurnsBlack) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  if (GetParam().compositor && !fs::exists("/usr/bin/xcompmgr")) GTEST_SKIP() << "needs xcompmgr";
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  qttest::application();
  std::vector<std::string> env{std::string("DISPLAY=") + display};
  if (const char* auth = std::getenv("XAUTHORITY")) env.push_back(std::string("XAUTHORITY=") + auth);
  std::unique_ptr<e2e::ProgramRun> compositor;
  if (GetParam().compositor) {
    compositor = std::make_unique<e2e::ProgramRun>("/usr/bin/xcompmgr", fs::temp_directory_path(),
                                                   std::vector<std::string>{}, "xcompmgr", env);
    ASSERT_TRUE(compositor->spawned());
  }

  // A light desktop under everything, so that black can only come from the arrow's window.
  QWidget desk;
  desk.setWindowFlags(Qt::FramelessWindowHint);
  desk.setStyleSheet("background: rgb(236, 236, 232);");
  desk.setGeometry(QGuiApplication::primaryScreen()->geometry());
  desk.show();
  pump(500ms);

  boost::asio::io_context ctx;
  VirtualTimeDriver driver(ctx);
  auto mac = platform::sim::SimMac::withDefaultScene(ctx);
  auto screens = platform::makeScreens(mac->platform().displays);
  auto overlay = RodaziPointerOverlay::make(
      {ctx.get_executor(), mac, screens, TickingDisplayLink::maker(ctx.get_executor(), RodaziPointerOverlay::tickEvery),
       nullptr, nullptr});
  auto* view = new ArrowView(overlay);
  PanelWindow window(overlay->panel(), screens, view);
  window.onSync = [view] { view->refresh(); };
  overlay->show({500, 400, AgentPointerAction::click, "TextPad", 0, PointerFacingSide::left});
  driver.runFor(100ms);  // at its place, green while it clicks
  window.sync();
  pump(800ms);
  window.sync();
  pump(300ms);
  ASSERT_TRUE(window.isVisible());

  const QRect room = window.geometry();
  ASSERT_FALSE(room.isEmpty());
  const QImage seen = screenAt(room);
  if (const char* folder = std::getenv("VORN_WIDGET_SHOTS"))
    QGuiApplication::primaryScreen()
        ->grabWindow(0, room.x() - 40, room.y() - 40, room.width() + 80, room.height() + 80)
        .save(QString::fromUtf8(folder) + "/arrow-" + QString::fromStdString(PrintTo(GetParam())) + ".png");

  // The arrow is there: its dart, green for the click, lies below and right of the tip.
  const double sx = double(room.width()) / RodaziPointerOverlay::panelWidth;
  const double sy = double(room.height()) / RodaziPointerOverlay::panelHeight;
  int green = 0, black = 0, desktop = 0;
  for (int y = 0; y < seen.height(); ++y)
    for (int x = 0; x < seen.width(); ++x) {
      const QColor c = seen.pixelColor(x, y);
      const double px = x / sx - RodaziPointerOverlay::tipX, py = y / sy - RodaziPointerOverlay::tipY;
      if (px >= 0 && px < 20 && py >= 0 && py < 20)
        green += c.green() > 150 && c.red() < 120 && c.blue() < 140;
      black += std::max({c.red(), c.green(), c.blue()}) < 24;
      desktop += c == QColor(236, 236, 232);
    }
  EXPECT_GT(green, 10);
  // Nothing of the window's room is black, and most of it is still the desktop.
  EXPECT_LE(black, 4) << "of " << seen.width() * seen.height();
  EXPECT_GT(desktop, seen.width() * seen.height() / 2);
}

INSTANTIATE_TEST_SUITE_P(Desks, ArrowScreen, ::testing::Values(Desk{false}, Desk{true}),
                         [](const auto& info) { return PrintTo(info.param); });

}  // namespace corvane::arrowscreentest
