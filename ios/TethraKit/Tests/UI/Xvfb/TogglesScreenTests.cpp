// On a real X display: a live toggles card in a window flips its Wi-Fi pill
// on a mouse click, sends the command at once, and keeps showing on when the
// Mac confirms; the window as the screen shows it is written for a person.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cstdlib>

#include "CorvaneQtBase/OffscreenFixture.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKitUI/ConsentDialog.h"
#include "TethraKitUI/ResultCardViews.h"
#include "platform/DevicePasteboards.h"

namespace tethra::ui {
namespace {

namespace json = boost::json;

bool onDisplay() {
  if (std::getenv("DISPLAY")) ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  corvane::qttest::application();
  return QGuiApplication::platformName() == "xcb";
}

TEST(TogglesScreen, AClickOnWifiFlipsItInARealWindow) {
  if (!onDisplay()) GTEST_SKIP() << "needs an X display";
  boost::asio::io_context io;
  auto client = MirrorClient::make(io, ConnectionRole::main);
  std::vector<json::object> sent;
  client->onSendForTests([&](const json::object& m) { sent.push_back(m); });
  CardContext context;
  context.client = client;
  context.main = io.get_executor();
  context.link = corvane::QtDisplayLink::make(io.get_executor());
  context.pasteboard = platform::makeMemoryPasteboard();
  context = context.completed();
  auto run = [&] {
    io.restart();
    io.poll();
    corvane::qttest::settle();
  };
  auto report = [&](bool wifi) {
    json::object m{{"type", "control_center"},
                   {"wifi", {{"available", true}, {"on", wifi}}},
                   {"bluetooth", {{"available", true}, {"on", false}}},
                   {"sound", json::object{}},
                   {"appearance", {{"dark", true}}}};
    client->handleControl(json::serialize(m));
    run();
  };

  QWidget window;
  window.setWindowTitle("Toggles card");
  window.setAutoFillBackground(true);
  QPalette pal = window.palette();
  pal.setColor(QPalette::Window, QColor(16, 28, 52));
  window.setPalette(pal);
  auto* layout = new QVBoxLayout(&window);
  auto card = AgentCard::fromJson(json::parse(R"({"kind":"toggles","toggles":{"wifi":false}})").as_object()).value();
  auto* view = new AgentTogglesCardView(card, context, true, corvane::HostClock::wallNow(), &window);
  layout->addWidget(view);
  window.resize(360, 140);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.windowHandle(), 10000));
  run();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), (json::object{{"type", "control_center"}, {"want", true}}));
  report(false);
  auto* wifi = view->pills()->pill(PendingToggles::Key::wifi);
  EXPECT_TRUE(wifi->isEnabled());
  EXPECT_FALSE(wifi->pill().on);

  QTest::mouseClick(wifi, Qt::LeftButton, {}, wifi->rect().center());
  run();
  EXPECT_TRUE(wifi->pill().on);
  EXPECT_EQ(wifi->accessibleName(), "Wi-Fi, on");
  ASSERT_EQ(sent.back().at("type"), "control");
  EXPECT_EQ(sent.back().at("action"), "wifi");
  EXPECT_EQ(sent.back().at("on"), true);
  report(true);
  EXPECT_TRUE(wifi->pill().on);

  // The switch eases on over 0.2 s, its frames from the display link on `io`.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (wifi->onness() < 1 && std::chrono::steady_clock::now() < until) {
    run();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(wifi->onness(), 1);
  for (int i = 0; i < 10; ++i) corvane::qttest::settle();
  QTest::qWait(100);
  const QPoint at = window.mapToGlobal(QPoint(0, 0));
  const QImage shown = QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), window.width(), window.height()).toImage();
  const char* dir = std::getenv("VORN_SCREENSHOT_DIR");
  shown.save(QString::fromUtf8(dir ? dir : ".") + "/toggles-card.png");
  // The on pill's disc is white at 95 % on screen.
  const QPoint disc = wifi->mapTo(&window, QPoint(wifi->width() / 2 - 12, 8 + 15));
  EXPECT_GT(shown.pixelColor(disc).lightness(), 220);

  window.hide();
  run();
  EXPECT_EQ(sent.back(), (json::object{{"type", "control_center"}, {"want", false}}));
}

}  // namespace
}  // namespace tethra::ui
