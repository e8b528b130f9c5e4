// On a real X display (scripts/test.sh runs these under xvfb-run): the idle
// orb and the listening panel as windows, grabbed from the screen and written
// as PNG files for a person to look at (VORN_SCREENSHOT_DIR, else the
// working directory), then checked at known points.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>

#include <boost/asio/io_context.hpp>

#include <cstdlib>

#include "CorvaneCore/HostClock.h"
#include "CorvaneQtBase/OffscreenFixture.h"
#include "../../PanelFakes.h"
#include "CorvaneCore/Async.h"
#include "TethraKitUI/OrbView.h"
#include "TethraKitUI/RodaziMacPanelWidget.h"
#include "platform/UserDefaults.h"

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

// The real panel over its model, held to talk: the listening card with its
// glow and words, the listening orb and the cancel target beside it.
TEST(PanelScreen, TheListeningPanelShowsItsCardGlowWordsAndCancelTarget) {
  if (!onXvfb()) GTEST_SKIP() << "needs an X display";
  corvane::HostClock::useVirtualTime(corvane::HostClock::time_point{}, corvane::fromReferenceSeconds(2000.25));
  struct RealAgain {
    ~RealAgain() { corvane::HostClock::useRealTime(); }
  } realAgain;
  boost::asio::io_context ctx;
  corvane::VirtualTimeDriver driver(ctx);
  auto run = [&](int ms) {
    for (int i = 0; i < ms / 10; ++i) {
      driver.runFor(std::chrono::milliseconds(10));
      corvane::qttest::settle();
    }
  };
  auto client = std::make_shared<panelfakes::FakeClient>();
  auto live = std::make_shared<panelfakes::FakeLive>();
  auto defaults = platform::makeMemoryDefaults();
  ThirdPartyAIConsent::allow(ThirdPartyAIConsent::Kind::voice, "openai", *defaults);
  bool expanded = false;
  auto model = PanelModel::make(ctx, client, PanelVoice{nullptr, live}, std::make_shared<RodaziMacPlacement>(),
                                Binding<bool>{[&] { return expanded; }, [&](bool v) { expanded = v; }}, {},
                                PanelModel::Setup{defaults, "https://example.test/privacy", {}});
  auto link = corvane::QtDisplayLink::make(ctx.get_executor());
  // A plain dark window stands for the desktop behind the translucent panel.
  QWidget desk;
  desk.setFixedSize(516, 420);
  desk.setAutoFillBackground(true);
  QPalette pal = desk.palette();
  pal.setColor(QPalette::Window, QColor(90, 96, 110));
  desk.setPalette(pal);
  auto* panel = new RodaziMacPanelWidget(ctx, model, link, ctx.get_executor(), nullptr, &desk);
  panel->setGeometry(desk.rect());
  desk.move(300, 200);
  desk.show();
  run(100);
  QTest::mousePress(panel, Qt::LeftButton, {}, panel->layout().orb.center().toPoint());
  run(600);
  live->level_ = 0.7f;
  live->heard_ = std::string("open my mail and");
  run(700);
  ASSERT_EQ(panel->layout().cardKind, PanelLayout::Card::listening);
  const QImage shot = onScreen(desk);
  EXPECT_TRUE(shot.save(shotPath("panel-listening.png")));
  const QRectF card = panel->layout().card;
  // Blue rises from the card's bottom edge; its top is the plain glass, darker than the desk.
  const QColor bottom = shot.pixelColor(int(card.center().x()), int(card.bottom()) - 8);
  const QColor top = shot.pixelColor(int(card.center().x()), int(card.top()) + 20);
  EXPECT_GT(bottom.blue(), top.blue() + 40);
  EXPECT_LT(top.lightness(), QColor(90, 96, 110).lightness());
  // White words somewhere on the line above the inset.
  bool white = false;
  for (int y = int(card.bottom()) - 104 - 34; y < int(card.bottom()) - 104 && !white; ++y)
    for (int x = int(card.left()) + 32; x < int(card.right()) - 32; ++x)
      if (shot.pixelColor(x, y).lightness() > 230) white = true;
  EXPECT_TRUE(white);
  // The cancel target's capsule, beside the orb, is darker than the desk around it.
  const QRectF cancel = panel->layout().cancel;
  ASSERT_FALSE(cancel.isEmpty());
  EXPECT_LT(shot.pixelColor(int(cancel.left()) + 8, int(cancel.center().y())).lightness(),
            QColor(90, 96, 110).lightness());
  // Above the card the desk shows untouched.
  EXPECT_EQ(shot.pixelColor(int(card.center().x()), int(card.top()) - 20), QColor(90, 96, 110));
  QTest::mouseRelease(panel, Qt::LeftButton, {}, panel->layout().orb.center().toPoint());
  run(50);
}

// The working stage (the assistant busy: its words and the stop button beside
// the shrunken orb), then the open conversation typing: the text row.
TEST(PanelScreen, TheWorkingStageAndTheTypingRow) {
  if (!onXvfb()) GTEST_SKIP() << "needs an X display";
  corvane::HostClock::useVirtualTime(corvane::HostClock::time_point{}, corvane::fromReferenceSeconds(3000.25));
  struct RealAgain {
    ~RealAgain() { corvane::HostClock::useRealTime(); }
  } realAgain;
  boost::asio::io_context ctx;
  corvane::VirtualTimeDriver driver(ctx);
  auto run = [&](int ms) {
    for (int i = 0; i < ms / 10; ++i) {
      driver.runFor(std::chrono::milliseconds(10));
      corvane::qttest::settle();
    }
  };
  auto client = std::make_shared<panelfakes::FakeClient>();
  auto live = std::make_shared<panelfakes::FakeLive>();
  bool expanded = false;
  auto placement = std::make_shared<RodaziMacPlacement>();
  placement->setConversationHeight(300);
  auto model = PanelModel::make(ctx, client, PanelVoice{nullptr, live}, placement,
                                Binding<bool>{[&] { return expanded; }, [&](bool v) { expanded = v; }}, {},
                                PanelModel::Setup{platform::makeMemoryDefaults(), "https://example.test/privacy", {}});
  auto link = corvane::QtDisplayLink::make(ctx.get_executor());
  QWidget desk;
  desk.setFixedSize(516, 420);
  desk.setAutoFillBackground(true);
  QPalette pal = desk.palette();
  pal.setColor(QPalette::Window, QColor(90, 96, 110));
  desk.setPalette(pal);
  auto* panel = new RodaziMacPanelWidget(ctx, model, link, ctx.get_executor(), nullptr, &desk);
  panel->setGeometry(desk.rect());
  desk.move(300, 200);
  desk.show();
  run(100);
  client->busy();
  run(1200);
  ASSERT_TRUE(panel->look().stageOpen);
  QImage shot = onScreen(desk);
  EXPECT_TRUE(shot.save(shotPath("panel-stage.png")));
  // The words in white on the dark pill.
  const QRectF words = panel->layout().stageWords.intersected(panel->layout().pill);
  bool white = false;
  for (int y = int(words.top()); y < int(words.bottom()) && !white; ++y)
    for (int x = int(words.left()); x < int(words.right()); ++x)
      if (shot.pixelColor(x, y).lightness() > 200) white = true;
  EXPECT_TRUE(white);
  EXPECT_LT(shot.pixelColor(int(panel->layout().pill.left()) + 30, int(panel->layout().pill.top()) + 4).lightness(),
            QColor(90, 96, 110).lightness());

  client->idle();
  expanded = true;
  model->evaluate();
  run(700);
  QTest::mouseClick(panel, Qt::LeftButton, {}, panel->layout().keyboard.center().toPoint());
  run(700);
  ASSERT_EQ(model->mode(), RodaziBar::Mode::text);
  QTest::keyClicks(panel->field(), QStringLiteral("what is on my calendar"));
  run(100);
  shot = onScreen(desk);
  EXPECT_TRUE(shot.save(shotPath("panel-typing.png")));
  EXPECT_EQ(model->draft(), "what is on my calendar");
  // The send button is lit once something can be sent: its arrow is white.
  const QRectF send = panel->layout().send;
  ASSERT_FALSE(send.isEmpty());
  bool arrow = false;
  for (int y = int(send.top()); y < int(send.bottom()) && !arrow; ++y)
    if (shot.pixelColor(int(send.center().x()), y).lightness() > 220) arrow = true;
  EXPECT_TRUE(arrow);
}

}  // namespace
}  // namespace tethra::ui
