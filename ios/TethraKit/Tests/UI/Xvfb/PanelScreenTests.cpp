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

// The real panel over its model on a desk of one colour, in virtual time
// from `at` (seconds since 2001), shown as a window at (300, 200).
struct PanelOnDesk {
  static QColor deskColour() { return QColor(90, 96, 110); }
  explicit PanelOnDesk(double at) {
    corvane::HostClock::useVirtualTime(corvane::HostClock::time_point{}, corvane::fromReferenceSeconds(at));
    driver = std::make_unique<corvane::VirtualTimeDriver>(ctx);
    placement->setConversationHeight(300);
    model = PanelModel::make(ctx, client, PanelVoice{nullptr, live}, placement,
                             Binding<bool>{[this] { return expanded; }, [this](bool v) { expanded = v; }}, {},
                             PanelModel::Setup{defaults, "https://example.test/privacy", {}});
    link = corvane::QtDisplayLink::make(ctx.get_executor());
    // A plain window stands for the desktop behind the translucent panel.
    desk.setFixedSize(516, 420);
    desk.setAutoFillBackground(true);
    QPalette pal = desk.palette();
    pal.setColor(QPalette::Window, deskColour());
    desk.setPalette(pal);
    panel = new RodaziMacPanelWidget(ctx, model, link, ctx.get_executor(), nullptr, &desk);
    panel->setGeometry(desk.rect());
    desk.move(300, 200);
    desk.show();
    run(100);
  }
  ~PanelOnDesk() { corvane::HostClock::useRealTime(); }
  void run(int ms) {
    for (int i = 0; i < ms / 10; ++i) {
      driver->runFor(std::chrono::milliseconds(10));
      corvane::qttest::settle();
    }
  }

  boost::asio::io_context ctx;
  std::unique_ptr<corvane::VirtualTimeDriver> driver;
  std::shared_ptr<panelfakes::FakeClient> client = std::make_shared<panelfakes::FakeClient>();
  std::shared_ptr<panelfakes::FakeLive> live = std::make_shared<panelfakes::FakeLive>();
  std::shared_ptr<platform::UserDefaults> defaults = platform::makeMemoryDefaults();
  std::shared_ptr<RodaziMacPlacement> placement = std::make_shared<RodaziMacPlacement>();
  bool expanded = false;
  std::shared_ptr<PanelModel> model;
  std::shared_ptr<corvane::QtDisplayLink> link;
  QWidget desk;
  RodaziMacPanelWidget* panel = nullptr;
};

// The real panel over its model, held to talk: the listening card with its
// glow and words, the listening orb and the cancel target beside it.
TEST(PanelScreen, TheListeningPanelShowsItsCardGlowWordsAndCancelTarget) {
  if (!onXvfb()) GTEST_SKIP() << "needs an X display";
  PanelOnDesk on(2000.25);
  ThirdPartyAIConsent::allow(ThirdPartyAIConsent::Kind::voice, "openai", *on.defaults);
  auto* panel = on.panel;
  auto& live = on.live;
  auto run = [&](int ms) { on.run(ms); };
  QWidget& desk = on.desk;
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
  EXPECT_LT(top.lightness(), PanelOnDesk::deskColour().lightness());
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
            PanelOnDesk::deskColour().lightness());
  // Above the card the desk shows untouched.
  EXPECT_EQ(shot.pixelColor(int(card.center().x()), int(card.top()) - 20), PanelOnDesk::deskColour());
  QTest::mouseRelease(panel, Qt::LeftButton, {}, panel->layout().orb.center().toPoint());
  run(50);
}

// The working stage (the assistant busy: its words and the stop button beside
// the shrunken orb), then the open conversation typing: the text row.
TEST(PanelScreen, TheWorkingStageAndTheTypingRow) {
  if (!onXvfb()) GTEST_SKIP() << "needs an X display";
  PanelOnDesk on(3000.25);
  auto* panel = on.panel;
  auto& client = on.client;
  auto& model = on.model;
  bool& expanded = on.expanded;
  auto run = [&](int ms) { on.run(ms); };
  QWidget& desk = on.desk;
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
            PanelOnDesk::deskColour().lightness());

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
