// The precision lab's window on a real X screen (Xvfb): what the screen shows
// where the sidebar and the send button lie.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "../../RealSystem.h"
#include "../ShellFixture.h"
#include "CorvaneShell/PrecisionLabView.h"
#include "CorvaneShell/PrecisionLabWindowController.h"

namespace corvane::precisionlabscreentest {

using Ink = PrecisionLabPalette::Name;

// Runs the event loop for a while (the window's first frame reaching the X server).
void runEvents(std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The colour the screen shows at a point of `widget`.
QColor onScreen(QWidget& widget, QPoint at) {
  const QPoint global = widget.mapToGlobal(at);
  QScreen* screen = widget.screen();
  const QPoint local = global - screen->geometry().topLeft();
  return screen->grabWindow(0, local.x(), local.y(), 1, 1).toImage().pixelColor(0, 0);
}

TEST(PrecisionLabScreen, TheWindowShowsTheSidebarColourAndTheAccentOnTheSendButton) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) SKIP_UNLESS_CI("no X display: these tests run under xvfb-run (scripts/test.sh)");
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  shelltest::application();
  const int64_t number = PrecisionLabWindowController::show([](int64_t) {});
  auto& controller = *PrecisionLabWindowController::controllers().at(number);
  QWidget& window = controller.window();
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!(window.windowHandle() && window.windowHandle()->isExposed()) && std::chrono::steady_clock::now() < giveUp)
    runEvents(std::chrono::milliseconds(20));
  ASSERT_TRUE(window.windowHandle() && window.windowHandle()->isExposed());
  runEvents(std::chrono::milliseconds(300));
  const bool dark = PrecisionLabPalette::isDark(controller.view());
  EXPECT_EQ(onScreen(controller.view(), {5, 300}), PrecisionLabPalette::color(Ink::sidebar, dark));
  QWidget* send = controller.view().views().at("composer.send");
  EXPECT_EQ(onScreen(controller.view(), send->geometry().topLeft() + QPoint(4, 16)),
            PrecisionLabPalette::color(Ink::accent, dark));
  EXPECT_TRUE(PrecisionLabWindowController::close(number));
}

}  // namespace corvane::precisionlabscreentest
