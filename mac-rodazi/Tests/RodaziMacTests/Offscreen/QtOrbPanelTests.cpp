// The orb's window on Qt's offscreen platform: what the rules ask of it
// reaches the window as Qt sees it, once Qt's thread has run the queued calls.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <cstdlib>

#include "RodaziMac/QtOrbPanel.h"
#include "RodaziMac/QtScreens.h"
#include "RodaziMac/QtWave.h"
#include "TethraKitUI/ChromaticWave.h"

namespace {

class QtOrbPanelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "RodaziMacQtTests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  // Runs Qt's queued calls and timers for `ms`.
  static void pump(int ms = 0) {
    QElapsedTimer t;
    t.start();
    do QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    while (t.elapsed() < ms);
  }
  // Runs Qt until `done` holds, with a deadline generous for a loaded machine.
  template <class F>
  static bool pumpUntil(F done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
  }
  // The rules' jobs would run on the kit's thread; here they are only counted.
  rodazi::QtOrbPanel panel{[this](std::function<void()>) { ++kitJobs; }};
  int kitJobs = 0;
};

TEST_F(QtOrbPanelTest, StartsAsAFramelessToolOnTopThatTakesNoFocusAndLetsInputThrough) {
  auto flags = panel.widget()->windowHandle()->flags();
  for (auto f : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus,
                 Qt::WindowTransparentForInput})
    EXPECT_TRUE(flags.testFlag(f)) << int(f);
  EXPECT_TRUE(panel.widget()->testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_TRUE(panel.window()->ignoresMouse());
}

TEST_F(QtOrbPanelTest, InputAndKeyboardAreSwitchedOnTheSameWindow) {
  auto face = panel.window();
  auto* before = panel.widget()->windowHandle();
  face->setIgnoresMouse(false);
  face->setAcceptsKeyboard(true);
  pump();
  EXPECT_EQ(panel.widget()->windowHandle(), before);
  EXPECT_FALSE(before->flags().testFlag(Qt::WindowTransparentForInput));
  EXPECT_FALSE(before->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_FALSE(face->ignoresMouse());
  face->setIgnoresMouse(true);
  face->setAcceptsKeyboard(false);
  pump();
  EXPECT_TRUE(before->flags().testFlag(Qt::WindowTransparentForInput));
  EXPECT_TRUE(before->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
  // Without the keyboard allowed the panel never becomes key.
  face->makeKey();
  EXPECT_FALSE(face->isKey());
}

TEST_F(QtOrbPanelTest, FramesAreFlippedToQtsTopLeftAndTheFadeReachesItsAlpha) {
  auto face = panel.window();
  double h = QGuiApplication::primaryScreen()->geometry().height();
  face->setFrame({100, 20, 516, 300});
  face->orderFront();
  pump();
  EXPECT_EQ(panel.widget()->geometry(), QRect(100, int(h - 320), 516, 300));
  EXPECT_EQ(face->frame(), (rodazi::OrbGeometry::Rect{100, 20, 516, 300}));
  face->animateAlpha(0.12);
  EXPECT_TRUE(pumpUntil([&] { return std::abs(panel.widget()->windowOpacity() - 0.12) < 0.01; }));
  face->animateAlpha(1);
  EXPECT_TRUE(pumpUntil([&] { return std::abs(panel.widget()->windowOpacity() - 1) < 0.01; }));
}


// The rules' screens are Qt's: bottom-left frames by the primary screen's
// height, the visible frame from the available geometry, the primary first.
TEST_F(QtOrbPanelTest, TheScreensAreQtsWithTheirAvailableGeometryAsTheVisibleFrame) {
  auto screens = panel.surroundings([](std::string_view) {}).screens;
  ASSERT_TRUE(screens);
  auto list = screens->screens();
  const auto qt = QGuiApplication::screens();
  ASSERT_EQ(list.size(), std::size_t(qt.size()));
  auto* primary = QGuiApplication::primaryScreen();
  const QRect g = primary->geometry(), a = primary->availableGeometry();
  EXPECT_EQ(list.front().frame, (platform::Rect{double(g.x()), 0, double(g.width()), double(g.height())}));
  EXPECT_EQ(list.front().visibleFrame, (platform::Rect{double(a.x()), double(g.height() - a.y() - a.height()),
                                                      double(a.width()), double(a.height())}));
  EXPECT_EQ(list.front().localizedName, primary->name().toStdString());
  EXPECT_EQ(list.front().number, screens->mainDisplay());
}

// The wave is the kit's wave view over the still, in a window framed to the
// screen that lets input through; its end removes the view.
TEST_F(QtOrbPanelTest, TheWaveShowsTheKitsWaveViewFramedToTheScreenUntilItEnds) {
  auto overlay = rodazi::makeQtWaveOverlay(panel.widget(), nullptr);
  auto still = std::make_shared<platform::PixelBuffer>();
  still->width = 4;
  still->height = 2;
  still->bytesPerRow = 16;
  still->bytes.resize(32, 0x80);
  const double h = QGuiApplication::primaryScreen()->geometry().height();
  overlay->show(still, {0, 0, 400, h}, {300, 40}, 0);
  auto wave = [] {
    for (auto* w : QApplication::topLevelWidgets())
      if (auto* view = w->findChild<tethra::ui::ChromaticWave*>()) return view;
    return static_cast<tethra::ui::ChromaticWave*>(nullptr);
  };
  ASSERT_TRUE(pumpUntil([&] { return wave() != nullptr; }));
  auto* window = wave()->window();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->geometry(), QRect(0, 0, 400, int(h)));
  EXPECT_EQ(wave()->geometry(), QRect(0, 0, 400, int(h)));
  EXPECT_TRUE(window->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
  // A reader keeps reading the live screen: neither the window nor the wave in it is there for it.
  for (QWidget* w : {window, static_cast<QWidget*>(wave())}) {
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(w);
    ASSERT_TRUE(a11y);
    EXPECT_TRUE(a11y->state().invisible);
    EXPECT_EQ(a11y->role(), QAccessible::NoRole);
    EXPECT_TRUE(a11y->text(QAccessible::Name).isEmpty());
    EXPECT_EQ(a11y->childCount(), 0);
  }
  overlay->hide();
  EXPECT_TRUE(pumpUntil([&] { return wave() == nullptr; }));
  EXPECT_FALSE(window->isVisible());
}

}  // namespace
