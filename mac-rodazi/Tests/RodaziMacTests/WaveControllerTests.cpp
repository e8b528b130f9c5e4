#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "CorvaneCore/Async.h"
#include "RodaziMac/WaveController.h"
#include "platform/Panels.h"
#include "platform/sim/SimMac.h"

namespace rodazi {
namespace {

using namespace std::chrono_literals;
using Point = OrbGeometry::Point;
using Rect = OrbGeometry::Rect;

// A capture facility that answers after a set delay, in virtual time.
class ScriptedCapture final : public platform::ScreenCapture {
 public:
  explicit ScriptedCapture(boost::asio::io_context& ctx) : ctx_(ctx) {}
  void shareableContent(bool, bool, platform::Completion<platform::ShareableContent> done) override {
    ++contentAsks;
    if (contentError) return done(*contentError);
    platform::ShareableContent c;
    for (platform::DisplayID d : {1u, 2u}) c.displays.push_back({d, 1440, 900, {}});
    platform::ShareableWindow mine, theirs;
    mine.windowID = 41;
    mine.owningApplication = platform::ShareableApplication{500, "com.qorm.rodazi", "Rodazi"};
    theirs.windowID = 42;
    theirs.owningApplication = platform::ShareableApplication{77, "com.other", "Other"};
    c.windows = {mine, theirs};
    done(c);
  }
  std::shared_ptr<platform::CaptureStream> makeStream(const platform::ContentFilter&,
                                                      const platform::StreamConfiguration&,
                                                      platform::StreamHandlers) override {
    return nullptr;
  }
  void captureSample(const platform::ContentFilter& filter, const platform::StreamConfiguration& config,
                     platform::Completion<platform::FrameSample> done) override {
    filters.push_back(filter);
    configs.push_back(config);
    held.push_back(corvane::schedule(ctx_.get_executor(), delay, [done] {
      platform::FrameSample s;
      s.image = std::make_shared<platform::PixelBuffer>();
      done(s);
    }));
  }

  boost::asio::io_context& ctx_;
  corvane::HostClock::duration delay = 20ms;
  std::optional<platform::PlatformError> contentError;
  int contentAsks = 0;
  std::vector<platform::ContentFilter> filters;
  std::vector<platform::StreamConfiguration> configs;
  std::vector<corvane::Scheduled> held;
};

class RecordingOverlay final : public WaveOverlay {
 public:
  struct Shown {
    Rect frame;
    Point origin;
    int64_t below;
    platform::PixelBufferRef still;
  };
  void show(const platform::PixelBufferRef& still, const Rect& f, Point o, int64_t below) override {
    shown.push_back({f, o, below, still});
    visible = true;
  }
  void hide() override { visible = false; }
  void makeWindow() override { ++windowsMade; }
  int windowsMade = 0;
  std::vector<Shown> shown;
  bool visible = false;
};

class WaveControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver = std::make_unique<corvane::VirtualTimeDriver>(ctx);
    capture = std::make_shared<ScriptedCapture>(ctx);
    wave = WaveController::make(ctx, capture, 500, overlay, [this](std::string_view l) { lines.emplace_back(l); });
    first.frame = {0, 0, 1440, 900};
    first.number = 1;
    second.frame = {1440, 0, 1920, 1080};
    second.number = 2;
  }
  void TearDown() override {
    wave.reset();
    driver.reset();
    corvane::HostClock::useRealTime();
  }
  boost::asio::io_context ctx;
  std::unique_ptr<corvane::VirtualTimeDriver> driver;
  std::shared_ptr<ScriptedCapture> capture;
  std::shared_ptr<RecordingOverlay> overlay = std::make_shared<RecordingOverlay>();
  std::shared_ptr<WaveController> wave;
  platform::Screen first, second;
  std::vector<std::string> lines;
};

// The overlay's window is made with the controller, before any wave.
TEST_F(WaveControllerTest, TheOverlayWindowIsMadeWithTheController) {
  EXPECT_EQ(overlay->windowsMade, 1);
  EXPECT_TRUE(overlay->shown.empty());
}

TEST_F(WaveControllerTest, APressThenAHoldASecondLaterPlaysWithoutANewCapture) {
  wave->prepare(first);
  wave->prepare(first);  // one capture at a time
  driver->runFor(1s);
  EXPECT_EQ(capture->filters.size(), 1u);
  EXPECT_EQ(lines, std::vector<std::string>{"onda · captura 20 ms"});
  wave->play(first, {1376, 64}, 9);
  driver->poll();
  ASSERT_EQ(overlay->shown.size(), 1u);
  EXPECT_EQ(overlay->shown[0].origin, (Point{1376, 836}));
  EXPECT_EQ(overlay->shown[0].below, 9);
  EXPECT_EQ(capture->filters.size(), 1u);
  driver->runFor(1699ms);
  EXPECT_TRUE(overlay->visible);
  driver->runFor(1ms);
  EXPECT_FALSE(overlay->visible);
}

TEST_F(WaveControllerTest, TheStillLeavesThisAppsWindowsOutAndTheCursorToo) {
  wave->prepare(first);
  driver->runFor(1s);
  ASSERT_EQ(capture->filters.size(), 1u);
  EXPECT_EQ(capture->filters[0].display, 1u);
  EXPECT_EQ(capture->filters[0].windows, std::vector<platform::WindowNumber>{41});
  EXPECT_EQ(capture->configs[0].width, 1440);
  EXPECT_FALSE(capture->configs[0].showsCursor);
  // The set-up is kept for the same display.
  wave->play(first, {10, 10}, 1);
  wave->prepare(first);
  driver->runFor(1s);
  EXPECT_EQ(capture->contentAsks, 1);
}

TEST_F(WaveControllerTest, WithoutAStillInTimeNothingPlaysAndTheLateStillServesTheNext) {
  capture->delay = 300ms;
  wave->play(first, {10, 10}, 1);
  driver->runFor(200ms);
  EXPECT_TRUE(overlay->shown.empty());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "onda · sem imagem a tempo (150 ms)");
  driver->runFor(200ms);
  wave->play(first, {10, 10}, 1);
  driver->poll();
  EXPECT_EQ(overlay->shown.size(), 1u);
  EXPECT_EQ(capture->filters.size(), 1u);
}

TEST_F(WaveControllerTest, AStillServesOneWaveOnlyOnItsDisplayAndWhileFresh) {
  struct Case {
    const char* name;
    bool otherDisplay;
    corvane::HostClock::duration age;
    bool plays;
  } cases[] = {
      {"same display, 3.9 s old", false, 3900ms, true},
      {"another display's still", true, 1s, false},
      {"4 s old", false, 4s, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    lines.clear();
    overlay = std::make_shared<RecordingOverlay>();
    SetUp();
    capture->delay = 500ms;  // a new capture would come too late
    wave->prepare(first);
    driver->runFor(500ms);
    driver->runFor(c.age);
    wave->play(c.otherDisplay ? second : first, {1500, 50}, 1);
    driver->runFor(200ms);
    EXPECT_EQ(overlay->shown.size(), c.plays ? 1u : 0u);
  }
}

TEST_F(WaveControllerTest, TwoHoldsAfterOnePressTheSecondWaitsForACaptureOfItsOwn) {
  wave->prepare(first);
  driver->runFor(1s);
  wave->play(first, {1, 1}, 1);
  driver->runFor(1s);
  EXPECT_EQ(overlay->shown.size(), 1u);
  EXPECT_EQ(capture->filters.size(), 1u);
  wave->play(first, {1, 1}, 1);
  driver->runFor(1s);
  EXPECT_EQ(capture->filters.size(), 2u);
  EXPECT_EQ(overlay->shown.size(), 2u);
}

TEST_F(WaveControllerTest, AFailedCaptureIsLoggedAndItsSetUpDropped) {
  capture->contentError = platform::PlatformError{"SCStreamErrorDomain", -3801, "Screen recording is not allowed."};
  wave->prepare(first);
  driver->runFor(1s);
  EXPECT_EQ(lines, std::vector<std::string>{"onda · captura falhou · Screen recording is not allowed."});
  EXPECT_FALSE(wave->capturing());
  capture->contentError.reset();
  wave->prepare(first);
  driver->runFor(1s);
  EXPECT_EQ(capture->contentAsks, 2);
  EXPECT_EQ(lines.back(), "onda · captura 20 ms");
}

TEST_F(WaveControllerTest, TheWaveStartsAtTheOrbInTheScreensOwnTopLeftCoordinates) {
  EXPECT_EQ(WaveController::origin({0, 0, 1440, 900}, {1300, 100}), (Point{1300, 800}));
  EXPECT_EQ(WaveController::origin({1440, 0, 1920, 1080}, {1500, 50}), (Point{60, 1030}));
}


// Over the stand-in Mac's own capture: a window of this process that sharing
// would show (a panel) is not in the wave's still; the rest of the display is.
TEST(WaveOverTheStandInMac, TheStillLeavesThisProcesssWindowsOut) {
  boost::asio::io_context ctx;
  corvane::VirtualTimeDriver driver(ctx);
  auto mac = platform::sim::SimMac::withDefaultScene(ctx);
  platform::PanelOptions options;
  options.contentRect = {600, 300, 200, 200};  // bottom-left
  options.sharingNone = false;
  auto panel = mac->makePanel(options);
  panel->orderFrontRegardless();
  auto overlay = std::make_shared<RecordingOverlay>();
  std::vector<std::string> lines;
  auto wave = WaveController::make(ctx, mac, mac->hostPid(), overlay, [&](std::string_view l) { lines.emplace_back(l); });
  auto screen = platform::makeScreens(mac->platform().displays, std::nullopt)->screens().front();
  wave->prepare(screen);
  driver.runFor(1s);
  wave->play(screen, {700, 400}, 0);
  driver.poll();
  ASSERT_EQ(overlay->shown.size(), 1u) << (lines.empty() ? "" : lines.back());
  const auto& still = *overlay->shown[0].still;
  // The same display captured whole, with and without the panel on it.
  auto whole = [&] {
    platform::ContentFilter f;
    f.display = 1;
    platform::StreamConfiguration c;
    c.width = still.width;
    c.height = still.height;
    c.showsCursor = false;
    platform::PixelBufferRef out;
    mac->captureSample(f, c, [&](platform::Result<platform::FrameSample> r) {
      if (r) out = r.value().image;
    });
    driver.runFor(1s);
    return out;
  };
  auto withPanel = whole();
  panel->orderOut();
  auto without = whole();
  ASSERT_TRUE(withPanel && without);
  // The panel's centre, (700, 400) bottom-left, in the still's pixels.
  const int x = 700 * still.width / 1512, y = (982 - 400) * still.height / 982;
  EXPECT_NE(withPanel->pixel(x, y), without->pixel(x, y)) << "the panel shows in a plain capture";
  EXPECT_EQ(still.pixel(x, y), without->pixel(x, y));
  EXPECT_EQ(still.pixel(10, 10), without->pixel(10, 10));
}

}  // namespace
}  // namespace rodazi
