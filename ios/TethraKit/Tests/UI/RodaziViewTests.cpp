// The conversation view drawn, offscreen: the live card of her window playing
// the tab's video through the kit's video widget (or waiting), its enlarged
// view, and the frame-hitch meter measuring the display link while the
// conversation is open.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>

#include <boost/asio/io_context.hpp>

#include <cstdlib>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneQtBase/OffscreenFixture.h"
#include "TethraKit/Video/DecodingDisplayLayer.h"
#include "TethraKit/Video/FrameHitches.h"
#include "TethraKit/Video/VideoRenderer.h"
#include "TethraKitUI/HerScreenViews.h"
#include "TethraKitUI/HitchWatch.h"
#include "TethraKitUI/TabVideoView.h"
#include "VideoStreamSets.h"

namespace tethra::ui {
namespace rodazi_view_tests {

using corvane::HostClock;
using namespace std::chrono_literals;

QString pngPath(const char* name) {
  const char* dir = std::getenv("VORN_SCREENSHOT_DIR");
  return QString::fromUtf8(dir ? dir : ".") + "/" + name;
}

DecodedPicture solid(int64_t w, int64_t h, QColor c) {
  DecodedPicture p;
  p.width = w;
  p.height = h;
  p.rgba.resize(std::size_t(w * h * 4));
  for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
    p.rgba[i] = uint8_t(c.red());
    p.rgba[i + 1] = uint8_t(c.green());
    p.rgba[i + 2] = uint8_t(c.blue());
    p.rgba[i + 3] = 255;
  }
  return p;
}

HerScreen::Seen herWindowSeen(bool showing) {
  HerScreen::Seen seen;
  MirrorTab t;
  t.id = 5;
  t.windowId = 40;
  t.app = "Browser";
  t.width = 1280;
  t.height = 640;
  seen.tabs = {t};
  seen.connected = true;
  seen.activeTabId = showing ? 5 : MirrorTab::noActiveTab;
  if (showing) seen.videoSize = {128, 64};
  seen.busy = true;
  seen.busyStatus = "Reading the page";
  return seen;
}

struct LiveCard : ::testing::Test {
  void SetUp() override {
    corvane::qttest::application();
    HostClock::useVirtualTime();
    t0 = HostClock::now();
    renderer = VideoRenderer::make(layer, [](std::string_view) {});
    ASSERT_TRUE(renderer->configure(uitest::h264Sets(128, 64), false));
    link = corvane::QtDisplayLink::make(ctx.get_executor());
  }
  void TearDown() override { HostClock::useRealTime(); }
  // Display-link ticks for `d` of virtual time, then Qt's own events.
  void run(HostClock::duration d) {
    driver.runFor(d);
    corvane::qttest::settle();
  }

  boost::asio::io_context ctx;
  corvane::VirtualTimeDriver driver{ctx};
  std::shared_ptr<DecodingDisplayLayer> layer = std::make_shared<DecodingDisplayLayer>();
  std::shared_ptr<VideoRenderer> renderer;
  std::shared_ptr<corvane::QtDisplayLink> link;
  HostClock::time_point t0;
};

TEST_F(LiveCard, PlaysTheTabsVideoWhileItIsHerWindowAndWaitsOtherwise) {
  HerScreenCardView card(renderer, link);
  card.resize(360, 300);
  card.setLook(HerScreen::CardLook::of(herWindowSeen(false), 40, false, std::nullopt));
  card.show();
  run(50ms);
  // Not the client's video: the waiting state, no video widget, the window's own proportions.
  EXPECT_TRUE(card.frame()->waiting());
  EXPECT_FALSE(card.frame()->video()->isVisible());
  EXPECT_NEAR(card.frame()->pictureRect().width() / card.frame()->pictureRect().height(), 2.0, 0.05);
  EXPECT_EQ(card.look().status, "Reading the page");

  // Her window becomes the active tab's video: its pictures are painted as they fall due.
  card.setLook(HerScreen::CardLook::of(herWindowSeen(true), 40, false, std::nullopt));
  ASSERT_TRUE(card.frame()->video()->isVisible());
  layer->presenter().offer(solid(128, 64, Qt::red), t0 + 100ms, false);
  layer->presenter().offer(solid(128, 64, QColor(0, 200, 0)), t0 + 300ms, false);
  run(10ms);
  EXPECT_TRUE(card.frame()->waiting()) << "nothing due yet";
  EXPECT_EQ(card.frame()->video()->message().toStdString(), std::string(HerScreen::waitingLine));
  run(150ms);
  EXPECT_FALSE(card.frame()->waiting());
  EXPECT_TRUE(card.frame()->video()->message().isEmpty());
  QImage shot = corvane::qttest::grab(card);
  const QRect picture = card.frame()->video()->geometry().translated(card.frame()->pos());
  // Left of the middle: her pointer, with no report yet, stands at the picture's centre.
  const QPoint sample(picture.left() + 30, picture.center().y());
  EXPECT_EQ(QColor(shot.pixel(sample)), QColor(Qt::red));
  run(200ms);
  shot = corvane::qttest::grab(card);
  EXPECT_EQ(QColor(shot.pixel(sample)), QColor(0, 200, 0)) << "the newer picture replaced it";
  EXPECT_TRUE(shot.save(pngPath("live-card-video.png")));
  // The rounded corner: the picture's corner pixel is the card's glass, not the video.
  EXPECT_NE(QColor(shot.pixel(picture.topLeft() + QPoint(1, 1))), QColor(0, 200, 0));

  // Expanded: the card says "Showing above" and plays nothing itself.
  card.setLook(HerScreen::CardLook::of(herWindowSeen(true), 40, true, std::nullopt));
  EXPECT_TRUE(card.frame()->placeholder());
  EXPECT_FALSE(card.frame()->video()->isVisible());
}

TEST_F(LiveCard, TapsReachTheCallerAndTheFullViewClosesOnAnyTap) {
  HerScreenCardView card(renderer, link);
  card.resize(360, 300);
  card.setLook(HerScreen::CardLook::of(herWindowSeen(true), 40, false, 220.0));
  int taps = 0, takes = 0;
  card.onTap = [&] { ++taps; };
  card.onTakeControl = [&] { ++takes; };
  card.show();
  corvane::qttest::settle();
  EXPECT_LE(card.frame()->height(), 220);
  QTest::mouseClick(card.takeControlButton(), Qt::LeftButton);
  EXPECT_EQ(takes, 1);
  EXPECT_EQ(taps, 0) << "the button keeps its tap";
  QTest::mouseClick(card.frame(), Qt::LeftButton, {}, card.frame()->rect().center());
  EXPECT_EQ(taps, 1);

  HerScreenFullView full(renderer, link);
  full.resize(400, 700);
  full.setLook(HerScreen::FullLook::of(herWindowSeen(true), 40, 80));
  int closes = 0;
  full.onClose = [&] { ++closes; };
  full.show();
  corvane::qttest::settle();
  EXPECT_EQ(full.look().status, "Reading the page");
  QTest::mouseClick(full.frame(), Qt::LeftButton, {}, full.frame()->rect().center());
  EXPECT_EQ(closes, 1);
}

// Ten seconds of the views' display link in virtual time, one refresh late: the meter's report.
TEST_F(LiveCard, TheHitchMeterMeasuresTheDisplayLinkWhileTheConversationIsOpen) {
  std::vector<std::string> lines;
  FrameHitches meter([&](std::string_view l) { lines.emplace_back(l); });
  meter.setWatching(true);
  auto watch = HitchWatch::start(meter, ctx.get_executor(), link, ctx.get_executor());
  EXPECT_TRUE(watch->following());
  EXPECT_EQ(link->holders(), 1);
  int ticks = 0;
  // One refresh comes 50 ms late: the GUI thread was held up at the 300th tick.
  auto late = link->subscribe([&](double) {
    if (++ticks == 300) HostClock::advanceBy(50ms);
  });
  meter.setActivity(FrameHitches::Activity::streaming);
  driver.runFor(10100ms);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" desenhados · 1 perdidos · pior 5"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("streaming 1×, pior 5"), std::string::npos) << lines[0];

  // Closing the conversation ends the session: the final report, and the link let go.
  meter.setWatching(false);
  driver.runFor(20ms);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("chat fechou"), std::string::npos) << lines[1];
  EXPECT_FALSE(watch->following());
  EXPECT_EQ(link->holders(), 0);
  EXPECT_FALSE(link->ticking()) << "the shared link pauses, it is not stopped for good";
  auto hold = link->hold();
  EXPECT_TRUE(link->ticking());
}

}  // namespace rodazi_view_tests
}  // namespace tethra::ui
