// The live picture of a tab, offscreen: the presenter's newest due picture,
// late ones skipped, a repaint only for a new picture, the picture kept in
// its proportions, cleared when the stream's size changes or the renderer is
// reset; and where a point of the view lands on the tab.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "CorvaneCore/HostClock.h"
#include "CorvaneQtBase/OffscreenFixture.h"
#include "TethraKit/Video/DecodingDisplayLayer.h"
#include "TethraKit/Video/VideoRenderer.h"
#include "TethraKitUI/PictureFit.h"
#include "TethraKitUI/TabVideoView.h"
#include "VideoStreamSets.h"

namespace tethra::ui {
namespace {

using corvane::HostClock;
using namespace std::chrono_literals;

DecodedPicture solid(int64_t w, int64_t h, QColor c) {
  return uitest::solidPicture(w, h, uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
}

QColor at(const QImage& img, int x, int y) { return QColor::fromRgba(img.pixel(x, y)); }

struct TabVideo : ::testing::Test {
  void SetUp() override {
    corvane::qttest::application();
    HostClock::useVirtualTime();
    t0 = HostClock::now();
    renderer = VideoRenderer::make(layer, [](std::string_view) {});
    ASSERT_TRUE(renderer->configure(uitest::h264Sets(64, 32), false));
    view = std::make_unique<TabVideoView>(renderer, corvane::QtDisplayLink::make(ctx.get_executor()));
    view->resize(320, 240);
    view->show();
    corvane::qttest::settle();
  }
  void TearDown() override {
    view.reset();
    HostClock::useRealTime();
  }
  void offer(DecodedPicture p, std::chrono::milliseconds after) { layer->presenter().offer(std::move(p), t0 + after, false); }

  boost::asio::io_context ctx;
  std::shared_ptr<DecodingDisplayLayer> layer = std::make_shared<DecodingDisplayLayer>();
  std::shared_ptr<VideoRenderer> renderer;
  std::unique_ptr<TabVideoView> view;
  HostClock::time_point t0;
};

TEST_F(TabVideo, ShowsTheNewestDuePictureSkipsLateOnesAndRepaintsOnlyForANewOne) {
  EXPECT_TRUE(view->holdsLink());  // shown: it follows the display link
  offer(solid(64, 32, Qt::red), 10ms);
  offer(solid(64, 32, Qt::green), 20ms);
  offer(solid(64, 32, Qt::blue), 30ms);
  const int before = view->repaints();
  view->refresh();
  EXPECT_FALSE(view->showsPicture());  // nothing is due yet
  EXPECT_EQ(view->repaints(), before);

  HostClock::advanceTo(t0 + 25ms);
  view->refresh();
  ASSERT_TRUE(view->showsPicture());
  EXPECT_EQ(view->repaints(), before + 1);
  EXPECT_EQ(at(corvane::qttest::grab(*view), 160, 120), QColor(Qt::green));  // red was late: passed over
  view->refresh();
  view->refresh();
  EXPECT_EQ(view->repaints(), before + 1);  // the same picture: no repaint

  HostClock::advanceTo(t0 + 30ms);
  view->refresh();
  EXPECT_EQ(view->repaints(), before + 2);
  EXPECT_EQ(at(corvane::qttest::grab(*view), 160, 120), QColor(Qt::blue));
  const auto counters = layer->presenter().counters();
  EXPECT_EQ(counters.frames, 2);
  EXPECT_EQ(counters.dropped, 1);

  view->hide();
  EXPECT_FALSE(view->holdsLink());
}

TEST_F(TabVideo, KeepsThePicturesProportionsWithBlackAround) {
  offer(solid(64, 32, Qt::yellow), 0ms);
  view->refresh();
  const auto r = view->pictureRect();
  EXPECT_EQ(r, (PictureFit::Rect{0, 40, 320, 160}));
  const QImage shot = corvane::qttest::grab(*view);
  EXPECT_EQ(at(shot, 160, 20), QColor(Qt::black));
  EXPECT_EQ(at(shot, 160, 230), QColor(Qt::black));
  EXPECT_EQ(at(shot, 5, 45), QColor(Qt::yellow));
  EXPECT_EQ(at(shot, 314, 195), QColor(Qt::yellow));
}

TEST_F(TabVideo, IsClearedWhenTheStreamFlushesForANewSizeOrIsReset) {
  offer(solid(64, 32, Qt::red), 0ms);
  view->refresh();
  ASSERT_TRUE(view->showsPicture());
  // The Mac resized the window: the renderer flushes for the new size, the old picture goes.
  ASSERT_TRUE(renderer->configure(uitest::h264Sets(48, 48), false));
  view->refresh();
  EXPECT_FALSE(view->showsPicture());
  EXPECT_EQ(at(corvane::qttest::grab(*view), 160, 120), QColor(Qt::black));
  offer(solid(48, 48, Qt::cyan), 0ms);
  view->refresh();
  ASSERT_TRUE(view->showsPicture());
  EXPECT_EQ(view->pictureRect(), (PictureFit::Rect{40, 0, 240, 240}));
  EXPECT_EQ(at(corvane::qttest::grab(*view), 160, 120), QColor(Qt::cyan));

  // Another tab: the renderer is reset and nothing of the old one stays on screen.
  renderer->reset();
  view->refresh();
  EXPECT_FALSE(view->showsPicture());
  view->setMessage("Connecting to the Mac…");
  EXPECT_EQ(view->message(), "Connecting to the Mac…");
}

TEST(PictureFit, PlacesThePictureAndMapsViewPointsToTabPoints) {
  struct Case {
    double viewW, viewH, picW, picH;
    PictureFit::Rect rect;
    double x, y;
    std::optional<PictureFit::TabPoint> tab;
  };
  const std::vector<Case> cases{
      // the same shape, at 1x and scaled up and down
      {1280, 800, 1280, 800, {0, 0, 1280, 800}, 640, 400, PictureFit::TabPoint{0.5, 0.5}},
      {640, 400, 1280, 800, {0, 0, 640, 400}, 160, 300, PictureFit::TabPoint{0.25, 0.75}},
      {2560, 1600, 1280, 800, {0, 0, 2560, 1600}, 0, 1600, PictureFit::TabPoint{0, 1}},
      // a wider view: bars left and right
      {1000, 400, 400, 400, {300, 0, 400, 400}, 400, 100, PictureFit::TabPoint{0.25, 0.25}},
      {1000, 400, 400, 400, {300, 0, 400, 400}, 299, 100, std::nullopt},
      // a taller view: bars above and below
      {400, 1000, 800, 400, {0, 400, 400, 200}, 100, 450, PictureFit::TabPoint{0.25, 0.25}},
      {400, 1000, 800, 400, {0, 400, 400, 200}, 100, 399, std::nullopt},
      {400, 1000, 800, 400, {0, 400, 400, 200}, 400, 600, PictureFit::TabPoint{1, 1}},
      // no picture or no view: no rectangle, no point
      {400, 300, 0, 0, {}, 10, 10, std::nullopt},
      {0, 300, 640, 480, {}, 0, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.viewW) + "x" + std::to_string(c.viewH) + " " + std::to_string(c.x) + "," +
                 std::to_string(c.y));
    const auto r = PictureFit::fit(c.viewW, c.viewH, c.picW, c.picH);
    EXPECT_EQ(r, c.rect);
    EXPECT_EQ(PictureFit::tabPoint(r, c.x, c.y), c.tab);
  }
  // A drag that leaves the picture goes on along its edge.
  const auto r = PictureFit::fit(1000, 400, 400, 400);
  EXPECT_EQ(PictureFit::clampedTabPoint(r, 100, -50), (PictureFit::TabPoint{0, 0}));
  EXPECT_EQ(PictureFit::clampedTabPoint(r, 800, 200), (PictureFit::TabPoint{1, 0.5}));
  EXPECT_FALSE(PictureFit::clampedTabPoint(PictureFit::Rect{}, 1, 1));
}

}  // namespace
}  // namespace tethra::ui
