// On a real X display: a streaming reply and a finished activity row in one
// window on the panel's dark ground, grabbed from the screen, written as a
// PNG (VORN_SCREENSHOT_DIR, else the working directory) and checked at known
// points: the reply's revealed text white, the row's check on her blue disc.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <boost/asio/io_context.hpp>

#include <cstdlib>

#include "CorvaneCore/HostClock.h"
#include "CorvaneQtBase/OffscreenFixture.h"
#include "TethraKitUI/ActivityRowView.h"
#include "TethraKitUI/StreamingReplyView.h"
#include "ScreenShots.h"

namespace tethra::ui {
namespace conversation_screen_tests {

using screentest::brightest;
using screentest::onXvfb;
using screentest::shotPath;

QImage onScreen(QWidget& w) {
  EXPECT_TRUE(QTest::qWaitForWindowExposed(w.windowHandle(), 10000));
  for (int i = 0; i < 20; ++i) corvane::qttest::settle();
  QTest::qWait(700);  // past the 0.45 s reveal
  for (int i = 0; i < 5; ++i) corvane::qttest::settle();
  const QPoint at = w.mapToGlobal(QPoint(0, 0));
  return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), w.width(), w.height()).toImage().convertToFormat(
      QImage::Format_RGB32);
}

AgentLine lineAt(int64_t id, AgentLine::Role role, std::string text, corvane::HostClock::WallTime at) {
  AgentLine l;
  l.id = id;
  l.role = role;
  l.text = std::move(text);
  l.at = at;
  return l;
}

TEST(ConversationScreen, AStreamingReplyAndAnActivityRowInARealWindow) {
  if (!onXvfb()) GTEST_SKIP() << "needs an X display";
  boost::asio::io_context main;
  auto link = corvane::QtDisplayLink::make(main.get_executor());
  auto markdown = MarkdownCache::make();
  const auto now = corvane::HostClock::wallNow();

  QWidget window;
  window.setAutoFillBackground(true);
  QPalette ground = window.palette();
  ground.setColor(QPalette::Window, QColor(18, 22, 30));
  window.setPalette(ground);
  window.resize(380, 260);
  auto* column = new QVBoxLayout(&window);
  column->setContentsMargins(10, 10, 10, 10);
  ActivityGroup group{{lineAt(1, AgentLine::Role::step, "vorn_look", now - std::chrono::seconds(20)),
                       lineAt(2, AgentLine::Role::step, "vorn_click", now - std::chrono::seconds(14)),
                       lineAt(3, AgentLine::Role::step, "vorn_type · march", now - std::chrono::seconds(8))}};
  auto* row = new ActivityRowView(ActivityRow(group, false), link, *markdown);
  column->addWidget(row);
  auto ledger = std::make_shared<RevealLedger>(now - std::chrono::seconds(30));
  auto* reply = new StreamingReplyView(4, now, ledger, link);
  column->addWidget(reply, 1);
  window.show();
  reply->setText("The invoice is open in Preview.\n\nIts total is 1,240 euros, due on the fifteenth.");

  // The link runs on `main`; its frames drive the fade until it settles.
  for (int i = 0; i < 60 && (reply->following() || i < 5); ++i) {
    main.run_for(std::chrono::milliseconds(20));
    corvane::qttest::settle();
  }
  const QImage shot = onScreen(window);
  EXPECT_TRUE(shot.save(shotPath("conversation-screen.png")));
  EXPECT_EQ(row->row().plainText(corvane::HostClock::wallNow(), *markdown), "[✓] Done in 3 steps · 12 s ▾");

  // The row's check disc in her blue, beside the white check.
  const QPoint disc = row->mapTo(&window, QPoint(int(ActivityRowView::padding + 3), row->height() / 2));
  const QColor c = shot.pixelColor(disc);
  EXPECT_GT(c.blue(), 200) << c.name().toStdString();
  EXPECT_LT(c.red(), 120) << c.name().toStdString();
  // The title's white text, and the reply's two paragraphs, revealed.
  const QPoint title = row->mapTo(&window, QPoint(44, 0));
  EXPECT_GT(brightest(shot, QRect(title.x(), title.y() + 6, 100, row->height() - 12)), 200);
  const QPoint top = reply->mapTo(&window, QPoint(0, 0));
  EXPECT_GT(brightest(shot, QRect(top.x(), top.y(), 300, 18)), 200);
  EXPECT_GT(brightest(shot, QRect(top.x(), top.y() + 40, 300, reply->height() - 40)), 200);
  EXPECT_FALSE(reply->following());
}

}  // namespace conversation_screen_tests
}  // namespace tethra::ui
