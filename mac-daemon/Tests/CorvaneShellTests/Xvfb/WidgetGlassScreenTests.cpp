// The floating widget's glass on a real X display with a compositing manager, over a desktop of
// fine black and white stripes: while "vorn.widget.sharpGlass" is absent the backdrop is not
// blurred, with it false it is; either way nothing of the stripes can be read through the card.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "../ShellFixture.h"
#include "CorvaneApp/Widget/AppIcon.h"
#include "CorvaneApp/Widget/FloatingWidgetController.h"
#include "CorvaneApp/Widget/WidgetFrame.h"
#include "CorvaneApp/Widget/WidgetGlass.h"
#include "CorvaneCore/Async.h"
#include "CorvaneShell/FloatingWidgetView.h"
#include "CorvaneShell/PanelWindow.h"
#include "ProgramRun.h"
#include "platform/Screens.h"
#include "platform/UserDefaults.h"
#include "platform/sim/SimMac.h"

namespace corvane::widgetglassscreentest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void pump(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    QGuiApplication::processEvents();
    std::this_thread::sleep_for(10ms);
  }
}

// Neighbouring pixels of one row that differ by more than a sixth of the range, in the card's
// lowest quarter (where its gradient has faded), left of the button's title and clear of its rounded
// corner, whose outside shows the desktop as it is.
int edgesInTheCard(const QImage& seen) {
  int edges = 0;
  for (int y = seen.height() * 3 / 4; y < seen.height() - 24; ++y)
    for (int x = 40; x < seen.width() * 3 / 8; ++x)
      edges += std::abs(qGray(seen.pixel(x, y)) - qGray(seen.pixel(x + 1, y))) > 40;
  return edges;
}

struct Shown {
  int edges = 0;
  double blur = 0;
};

Shown showWidget(std::shared_ptr<platform::UserDefaults> defaults, const char* name) {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver(ctx);
  auto mac = platform::sim::SimMac::withDefaultScene(ctx);
  auto screens = platform::makeScreens(mac->platform().displays);
  auto widget = FloatingWidgetController::make(
      {ctx.get_executor(), mac, screens, TickingDisplayLink::maker(ctx.get_executor()), defaults});
  auto* view = new FloatingWidgetView(widget, std::make_shared<AppIcon>(mac->platform().workspace));
  PanelWindow window(widget->panel(), screens, view);
  window.onSync = [view] { view->refresh(); };
  widget->model().setPinned(true);  // the card, whose lower part shows what lies behind
  widget->update(MirrorSummary{{"TextPad"}, 1}, std::string("iPad"), false, {});
  driver.runFor(3s);
  window.sync();
  pump(1500ms);  // the backdrop reads the desktop behind it, then the window repaints
  window.sync();
  pump(300ms);
  Shown shown;
  shown.blur = widget->glass()->backdropBlur();
  const QRect room = window.geometry();
  if (room.isEmpty() || !window.isVisible()) return shown;
  const QImage seen = QGuiApplication::primaryScreen()
                          ->grabWindow(0, room.x(), room.y(), room.width(), room.height())
                          .toImage()
                          .convertToFormat(QImage::Format_RGB32);
  if (const char* folder = std::getenv("VORN_WIDGET_SHOTS")) seen.save(QString::fromUtf8(folder) + "/" + name);
  shown.edges = edgesInTheCard(seen);
  WidgetFrame::publish(std::nullopt);
  return shown;
}

TEST(WidgetGlassScreen, NothingBehindTheCardCanBeReadSharpOrBlurred) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  if (!fs::exists("/usr/bin/xcompmgr")) GTEST_SKIP() << "needs xcompmgr";
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  qttest::application();
  std::vector<std::string> env{std::string("DISPLAY=") + display};
  if (const char* auth = std::getenv("XAUTHORITY")) env.push_back(std::string("XAUTHORITY=") + auth);
  e2e::ProgramRun compositor("/usr/bin/xcompmgr", fs::temp_directory_path(), std::vector<std::string>{}, "xcompmgr",
                             env);
  ASSERT_TRUE(compositor.spawned());

  // Columns two pixels wide, black and white, under everything.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  QPixmap desk(screen.size());
  desk.fill(Qt::white);
  {
    QPainter p(&desk);
    for (int x = 0; x < screen.width(); x += 2) p.fillRect(x, 0, 1, screen.height(), Qt::black);
  }
  QLabel under;
  under.setWindowFlags(Qt::FramelessWindowHint);
  under.setPixmap(desk);
  under.setGeometry(screen);
  under.show();
  pump(500ms);

  const Shown sharp = showWidget(platform::makeMemoryDefaults(), "widget-glass-sharp.png");
  const Shown blurred = showWidget(
      platform::makeMemoryDefaults({{std::string(WidgetGlassView::sharpKey), StoredValue(false)}}),
      "widget-glass-blurred.png");
  EXPECT_EQ(sharp.blur, 0);
  EXPECT_EQ(blurred.blur, WidgetGlassView::backdropBlurRadius);
  // A window title behind would run through the card (and "Bring back") as such edges: none shows,
  // over a sharp backdrop as over a blurred one.
  EXPECT_LT(sharp.edges, 20);
  EXPECT_LT(blurred.edges, 20);
}

}  // namespace corvane::widgetglassscreentest
