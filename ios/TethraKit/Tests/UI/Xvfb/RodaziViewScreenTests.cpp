// On a real X display: the conversation view with a streaming turn and the
// live card of her window playing the tab's pictures, grabbed from the
// screen, written as a PNG (VORN_SCREENSHOT_DIR, else the working directory)
// and checked at known points: the streamed reply white on the dark ground,
// the card's picture in the tab's colour, the top bar's name.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <boost/asio/io_context.hpp>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "../../MirrorClientTestKit.h"
#include "../KitThread.h"
#include "../VideoStreamSets.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneQtBase/OffscreenFixture.h"
#include "CorvaneQtBase/QtMainExecutor.h"
#include "TethraKit/Assistant/AgentTranscript.h"
#include "TethraKit/Video/DecodingDisplayLayer.h"
#include "TethraKit/Video/FrameHitches.h"
#include "TethraKit/Video/VideoIntake.h"
#include "TethraKitUI/AgentCardView.h"
#include "TethraKitUI/AgentImageViews.h"
#include "TethraKitUI/HerScreenViews.h"
#include "TethraKitUI/ResultCardViews.h"
#include "TethraKitUI/RodaziViewWidget.h"
#include "TethraKitUI/TabVideoView.h"
#include "ScreenShots.h"

namespace tethra::ui {
namespace rodazi_view_screen_tests {

using screentest::brightest;
using screentest::onXvfb;
using screentest::shotPath;

DecodedPicture solid(int64_t w, int64_t h, QColor c) {
  return uitest::solidPicture(w, h, uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
}

TEST(RodaziViewScreen, AStreamingTurnAndTheLiveCardPlayingHerWindow) {
  if (!onXvfb()) GTEST_SKIP() << "needs an X display";
  boost::asio::io_context main;
  auto client = MirrorClient::make(main, ConnectionRole::main);
  std::vector<boost::json::object> sent;
  client->onSendForTests([&](const boost::json::object& m) { sent.push_back(m); });
  auto link = corvane::QtDisplayLink::make(main.get_executor());
  auto pump = [&](int ms) {
    for (int i = 0; i < ms / 20; ++i) {
      main.restart();
      main.run_for(std::chrono::milliseconds(20));
      corvane::qttest::settle();
    }
  };

  // Her window is the client's active tab, and its video is the tab's.
  MirrorTab tab;
  tab.id = 5;
  tab.windowId = 40;
  tab.app = "Browser";
  tab.width = 1280;
  tab.height = 640;
  MirrorClientProbe::setTabs(*client, {tab});
  MirrorClientProbe::setActiveTab(*client, 5);
  MirrorClientProbe::setRodaziWindows(*client, {40});
  auto renderer = client->videoIntake()->renderer();
  ASSERT_TRUE(renderer->configure(uitest::h264Sets(128, 64), false));
  auto layer = std::dynamic_pointer_cast<DecodingDisplayLayer>(renderer->layer());
  ASSERT_TRUE(layer);
  MirrorClientProbe::setVideoSize(*client, {128, 64});

  FrameHitches meter([](std::string_view) {});
  RodaziViewModel::Setup s;
  s.client = client;
  s.bottomPadding = 20;
  s.hitches = &meter;
  auto model = RodaziViewModel::make(std::move(s));

  QWidget window;
  window.setWindowTitle("Rodazi");
  window.setAutoFillBackground(true);
  QPalette ground = window.palette();
  ground.setColor(QPalette::Window, QColor(18, 22, 30));
  window.setPalette(ground);
  window.resize(420, 720);
  auto* column = new QVBoxLayout(&window);
  column->setContentsMargins(0, 0, 0, 0);
  RodaziViewWidget::Setup w;
  w.model = model;
  w.main = main.get_executor();
  w.gui = main.get_executor();
  w.link = link;
  w.renderer = renderer;
  CardContext cards;
  cards.client = client;
  cards.main = main.get_executor();
  cards.link = link;
  w.cards = std::make_shared<CardContext>(cards);
  w.hitches = &meter;
  auto* view = new RodaziViewWidget(std::move(w), &window);
  column->addWidget(view);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.windowHandle(), 10000));
  pump(100);

  ASSERT_TRUE(client->sayToAgent("Open the invoice from March"));
  client->handleControl(R"({"type":"agent_event","kind":"step","text":"vorn_look · the invoice"})");
  client->handleControl(R"({"type":"agent_event","kind":"delta","text":"The invoice is open in the browser.\n\n"})");
  client->handleControl(R"({"type":"agent_event","kind":"delta","text":"Its total is 1,240 euros."})");
  // The tab's pictures fall due while the view runs.
  const auto now = corvane::HostClock::now();
  layer->presenter().offer(solid(128, 64, QColor(230, 120, 20)), now + std::chrono::milliseconds(100), false);
  layer->presenter().offer(solid(128, 64, QColor(20, 160, 230)), now + std::chrono::milliseconds(400), false);
  pump(1200);

  ASSERT_TRUE(view->card());
  ASSERT_TRUE(view->card()->isVisible());
  EXPECT_EQ(view->card()->look().caption, "Rodazi's screen \u00b7 Browser");
  auto* frame = view->card()->frame();
  ASSERT_FALSE(frame->waiting()) << "the tab's pictures play in the card";
  // The card asked the Mac for nothing: her window already is the active tab.
  for (const auto& m : sent) EXPECT_NE(m.if_contains("type") ? m.at("type").as_string() : "", "tab");

  EXPECT_TRUE(QTest::qWaitForWindowExposed(window.windowHandle(), 10000));
  const QPoint at = window.mapToGlobal(QPoint(0, 0));
  const QImage shot = QGuiApplication::primaryScreen()
                          ->grabWindow(0, at.x(), at.y(), window.width(), window.height())
                          .toImage()
                          .convertToFormat(QImage::Format_RGB32);
  EXPECT_TRUE(shot.save(shotPath("rodazi-view-screen.png")));

  // The card's picture in the newer picture's blue, left of her pointer at its centre.
  const QPoint picture = frame->video()->mapTo(&window, QPoint(30, frame->video()->height() / 2));
  const QColor c = shot.pixelColor(picture);
  EXPECT_LT(c.red(), 70) << c.name().toStdString();
  EXPECT_GT(c.blue(), 190) << c.name().toStdString();
  // The streamed reply's words, white on the dark ground.
  auto* reply = view->row("line-" + std::to_string(client->agentTranscript().streamingLineId.value_or(-1)));
  ASSERT_NE(reply, nullptr);
  const QPoint top = reply->mapTo(&window, QPoint(0, 0));
  EXPECT_GT(brightest(shot, QRect(top, QSize(reply->width(), reply->height()))), 200);
  // The top bar's name, white, above the list.
  const QPoint list = view->list()->mapTo(&window, QPoint(0, 0));
  EXPECT_GT(brightest(shot, QRect(120, 0, 180, list.y())), 200);
  // The status line follows the turn: the step's phrase while she works.
  EXPECT_NE(view->look().status, "Ready");

  // The owner's line closes the history: the turn that answers it is pinned at the top of the list,
  // and the history above it, the owner's words included, stays hidden until scrolled back by hand.
  const auto& lines = client->agentTranscript().lines;
  ASSERT_FALSE(lines.empty());
  ASSERT_EQ(lines.front().role, AgentLine::Role::user);
  const auto ownId = "line-" + std::to_string(lines.front().id);
  QWidget* own = view->row(ownId);
  ASSERT_NE(own, nullptr) << "the owner's line has a row";
  ASSERT_FALSE(view->look().history.empty());
  EXPECT_EQ(view->look().history.back().id, ownId);
  EXPECT_FALSE(view->look().historyVisible);
  const QRect ownRect(own->mapTo(&window, QPoint(0, 0)), own->size());
  const QRect listRect(view->list()->viewport()->mapTo(&window, QPoint(0, 0)), view->list()->viewport()->size());
  EXPECT_LE(ownRect.bottom(), listRect.top() + 1) << "the history lies above the pinned turn";
  EXPECT_GE(top.y(), listRect.top()) << "her answer is in view";
}

// As the assistant's Mac app runs it: the client and the model on the kit's
// thread, the view on Qt's. Her newest toggles card is live: it shows the
// Mac's Wi-Fi (on) over the card's own value (off), drawn on the screen.
// The Mac app's conversation on the X screen over `t`: the kit's thread with
// the client, the view in a window on the panel's ground, and a screen grab.
struct MacConversation {
  explicit MacConversation(const AgentTranscript& t) {
    kit->sync([&] {
      client = MirrorClient::make(kit->io, ConnectionRole::local);
      client->onSendForTests([this](const boost::json::object& message) {
        std::lock_guard lock(m);
        sent.push_back(message);
      });
      client->adoptTranscript(t, false);
      model = ::uitest::macAppConversation(client, meter);
    });
    link = corvane::QtDisplayLink::make(gui);
    window->setWindowTitle("Rodazi");
    window->setAutoFillBackground(true);
    QPalette ground = window->palette();
    ground.setColor(QPalette::Window, QColor(18, 22, 30));
    window->setPalette(ground);
    window->resize(420, 560);
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(0, 0, 0, 0);
    RodaziViewWidget::Setup w;
    w.model = model;
    w.main = kit->io.get_executor();
    w.gui = gui;
    w.link = link;
    cards.client = client;
    cards.main = kit->io.get_executor();
    cards.gui = gui;
    cards.link = link;
    w.cards = std::make_shared<CardContext>(cards.completed());
    w.hitches = &meter;
    view = new RodaziViewWidget(std::move(w), window.get());
    column->addWidget(view);
    window->show();
  }
  ~MacConversation() {
    window.reset();
    corvane::qttest::settle();
    kit->sync([&] {
      model.reset();
      client.reset();
    });
    cards = CardContext{};
    queue->close();
    kit.reset();
  }
  static bool pumpUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < until) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  }
  QImage shot() const {
    const QPoint at = window->mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, at.x(), at.y(), window->width(), window->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }

  std::unique_ptr<::uitest::KitThread> kit = std::make_unique<::uitest::KitThread>();
  std::shared_ptr<corvane::QtMainQueue> queue = corvane::QtMainQueue::make();
  boost::asio::any_io_executor gui = corvane::QtMainExecutor(queue, kit->io);
  std::mutex m;
  std::vector<boost::json::object> sent;
  std::shared_ptr<MirrorClient> client;
  std::shared_ptr<RodaziViewModel> model;
  FrameHitches meter{[](std::string_view) {}};
  std::shared_ptr<corvane::QtDisplayLink> link;
  CardContext cards;
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  RodaziViewWidget* view = nullptr;
};

TEST(RodaziViewScreen, TheMacAppsConversationWithALiveTogglesCard) {
  if (!onXvfb()) GTEST_SKIP() << "needs an X display";
  auto card = [](std::string_view text) {
    return AgentCard::fromJson(boost::json::parse(text).as_object()).value();
  };
  const auto now = corvane::HostClock::wallNow();
  AgentTranscript t;
  t.lines = {AgentLine{1, AgentLine::Role::user, "Is the Wi-Fi on?", now},
             AgentLine{2, AgentLine::Role::rodazi, "Here are your switches.", now},
             AgentLine{3, AgentLine::Role::card, "", now}};
  t.lines[2].card = card(R"({"kind":"toggles","toggles":{"wifi":false,"bluetooth":true,"dark":true}})");
  t.nextId = 4;
  MacConversation c(t);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window->windowHandle(), 10000));
  AgentTogglesCardView* toggles = nullptr;
  ASSERT_TRUE(MacConversation::pumpUntil([&] {
    for (auto* child : c.view->findChildren<QWidget*>())
      if (auto* found = dynamic_cast<AgentTogglesCardView*>(child)) toggles = found;
    return toggles != nullptr;
  }));
  ASSERT_TRUE(toggles->isLive());
  ASSERT_TRUE(MacConversation::pumpUntil([&] {
    std::lock_guard lock(c.m);
    return !c.sent.empty();
  })) << "the live card asks for the Mac's state";
  c.kit->sync([&] {
    c.client->handleControl(R"({"type":"control_center","wifi":{"available":true,"on":true},)"
                            R"("bluetooth":{"available":true,"on":true},"sound":{},"appearance":{"dark":true}})");
  });
  auto* wifi = toggles->pills()->pill(PendingToggles::Key::wifi);
  ASSERT_TRUE(MacConversation::pumpUntil([&] { return wifi->isEnabled() && wifi->pill().on; }));
  ASSERT_TRUE(MacConversation::pumpUntil([&] { return wifi->onness() >= 1; })) << "its switch eased on";
  for (int i = 0; i < 10; ++i) corvane::qttest::settle();
  QTest::qWait(150);
  const QImage shot = c.shot();
  EXPECT_TRUE(shot.save(shotPath("conversation-live-card.png")));
  // The on pill's disc is white at 95 % on the screen: the Mac's value, not the card's.
  const QPoint disc = wifi->mapTo(c.window.get(), QPoint(wifi->width() / 2 - 12, 8 + 15));
  EXPECT_GT(shot.pixelColor(disc).lightness(), 220) << shot.pixelColor(disc).name().toStdString();
}

// A screenshot's line on the screen: the picture itself, rounded, with its words
// under it; a reply that comes after it rises into place and ends drawn plainly.
TEST(RodaziViewScreen, APictureLineAndARowArrivingAfterIt) {
  if (!onXvfb()) GTEST_SKIP() << "needs an X display";
  QImage red(480, 300, QImage::Format_RGB32);
  red.fill(QColor(220, 40, 40));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  red.save(&buffer, "PNG");
  const auto now = corvane::HostClock::wallNow();
  AgentTranscript t;
  t.lines = {AgentLine{1, AgentLine::Role::user, "What is on the screen?", now},
             AgentLine{2, AgentLine::Role::image, "The Finder, with your invoices", now}};
  t.lines[1].image = SharedBytes(std::vector<uint8_t>(png.begin(), png.end()));
  t.nextId = 3;
  MacConversation c(t);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window->windowHandle(), 10000));
  AgentImageBubbleView* bubble = nullptr;
  ASSERT_TRUE(MacConversation::pumpUntil([&] {
    auto* row = c.view->row("line-2");
    bubble = row ? row->findChild<AgentImageBubbleView*>() : nullptr;
    return bubble && bubble->picture()->isVisible() && bubble->picture()->height() > 100;
  }));
  c.kit->sync([&] {
    c.client->handleControl(R"({"type":"agent_event","kind":"reply","text":"Three invoices are open."})");
    c.client->handleControl(R"({"type":"agent_event","kind":"done"})");
  });
  QTest::qWait(90);
  EXPECT_TRUE(c.shot().save(shotPath("conversation-row-arriving.png")));
  ASSERT_TRUE(MacConversation::pumpUntil([&] { return !c.view->animating(); }));
  for (int i = 0; i < 5; ++i) corvane::qttest::settle();
  QTest::qWait(100);
  const QImage shot = c.shot();
  EXPECT_TRUE(shot.save(shotPath("conversation-picture.png")));
  const QRect picture(bubble->picture()->mapTo(c.window.get(), QPoint(0, 0)), bubble->picture()->size());
  EXPECT_EQ(shot.pixelColor(picture.topLeft() + QPoint(160, 100)), QColor(220, 40, 40)) << "the picture itself";
  EXPECT_NE(shot.pixelColor(picture.topLeft()), QColor(220, 40, 40)) << "its corner rounded off";
  auto* reply = c.view->row("line-3");
  ASSERT_NE(reply, nullptr);
  EXPECT_TRUE(c.view->poseOf("line-3").identity());
  EXPECT_GT(brightest(shot, QRect(reply->mapTo(c.window.get(), QPoint(0, 0)), reply->size())), 200)
      << "the reply is drawn in white once in place";
}

}  // namespace rodazi_view_screen_tests
}  // namespace tethra::ui
