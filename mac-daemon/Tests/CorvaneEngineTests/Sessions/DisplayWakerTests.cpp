// Waking the stand-in Mac's display for the desktop's capture: at once, with
// brief retries, and in the background; and the sizes of a capture start.
#include "CorvaneEngine/Sessions/DisplayWaker.h"

#include <boost/asio/co_spawn.hpp>

#include "CorvaneEngine/Capture/ScreenCapturer.h"
#include "UnlockFixture.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

class DisplayWakerTest : public UnlockTest {
 protected:
  std::shared_ptr<DisplayWaker> waker;
  std::shared_ptr<ScreenCapturer> capturer;
  bool active = true;
  bool started = false;
  std::vector<PixelSize> began;
  std::vector<std::string> reasons;  // of the stills the tab sends once it began

  void SetUp() override {
    UnlockTest::SetUp();
    capturer = ScreenCapturer::make(ctx, mac->platform());
    DisplayWaker::Services s;
    s.displays = mac->platform().displays;
    s.lockState = lockState;
    s.virtualDisplay = [this] { return std::optional<platform::DisplayID>(mac->mainDisplay()); };
    waker = DisplayWaker::make(engine->core(), std::move(s));
    channel->authenticate(1);  // somebody watches
  }
  void TearDown() override {
    boost::asio::co_spawn(ctx, capturer->stopIfNeeded(), [](std::exception_ptr) {});
    driver->runUntilIdle();
  }

  DisplayWaker::DesktopTab tab() {
    DisplayWaker::DesktopTab t;
    t.capturer = capturer;
    t.captureWidth = [] { return 1280; };
    t.fps = [] { return 30; };
    t.isActive = [this] { return active; };
    t.started = [this] { return started; };
    t.began = [this](PixelSize size, const std::string& reason) {
      started = true;
      began.push_back(size);
      reasons.push_back(reason);
    };
    return t;
  }

  std::optional<CaptureResult<PixelSize>> start() {
    std::optional<CaptureResult<PixelSize>> out;
    auto run = [](std::shared_ptr<DisplayWaker> w, DisplayWaker::DesktopTab t,
                  std::optional<CaptureResult<PixelSize>>* into) -> boost::asio::awaitable<void> {
      into->emplace(co_await w->startDisplayWakingIfNeeded(std::move(t)));
    };
    boost::asio::co_spawn(ctx, run(waker, tab(), &out), [](std::exception_ptr) {});
    driver->runUntilIdle();
    return out;
  }
  void asleep() { mac->setDisplayAsleep(mac->mainDisplay(), true); }
  int wakeRequests() const { return int(mac->journal("display.activity").size()); }
  static constexpr const char* darkLine = "display apagado · acordando para capturar";
};

TEST_F(DisplayWakerTest, AnAwakeDisplayStartsAtOnce) {
  const auto t0 = HostClock::now();
  auto r = start();
  ASSERT_TRUE(r && r->ok());
  EXPECT_EQ(r->value().width, 1280);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(wakeRequests(), 0);
  EXPECT_EQ(HostClock::now(), t0);
  EXPECT_EQ(waker->generation(), 1);
}

TEST_F(DisplayWakerTest, ASleepingDisplayIsWokenBeforeCaptureStarts) {
  asleep();
  const auto t0 = HostClock::now();
  auto r = start();
  ASSERT_TRUE(r && r->ok());
  EXPECT_FALSE(mac->isAsleep(mac->mainDisplay()));
  EXPECT_EQ(lines, std::vector<std::string>{darkLine});
  EXPECT_EQ(wakeRequests(), 1);
  EXPECT_EQ(HostClock::now() - t0, 300ms);
  // The request to light the display came before the capture that worked.
  auto journal = mac->journal();
  auto activity = std::find_if(journal.begin(), journal.end(), [](auto& e) { return e.kind == "display.activity"; });
  auto stream = std::find_if(journal.begin(), journal.end(), [](auto& e) { return e.kind == "capture.stream"; });
  ASSERT_NE(activity, journal.end());
  ASSERT_NE(stream, journal.end());
  EXPECT_LT(activity - journal.begin(), stream - journal.begin());
}

TEST_F(DisplayWakerTest, OnALockedScreenTheDisplayIsWokenFirst) {
  mac->lockScreen();
  driver->runUntilIdle();
  asleep();
  auto r = start();
  ASSERT_TRUE(r && r->ok());
  EXPECT_EQ(wakeRequests(), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), darkLine), 0);
}

TEST_F(DisplayWakerTest, RetriesWhileTheSystemReportsNoDisplay) {
  struct Row {
    std::string what;
    int refusedWakes;  // wake requests the system ignores
    bool ok;
    HostClock::duration took;
  };
  const std::vector<Row> rows{
      {"three refusals, then a picture", 2, true, 900ms},
      {"never lit: the eighth failure reaches the caller", -1, false, 7 * 300ms},
  };
  for (const auto& r : rows) {
    lines.clear();
    mac->clearFaults();
    asleep();
    mac->inject("displays.declareActivity", platform::sim::Fault{-1, "", r.refusedWakes});
    const auto t0 = HostClock::now();
    auto result = start();
    ASSERT_TRUE(result) << r.what;
    EXPECT_EQ(result->ok(), r.ok) << r.what;
    if (!r.ok) EXPECT_TRUE(result->failure().is(CaptureError::noDisplay)) << r.what;
    EXPECT_EQ(HostClock::now() - t0, r.took) << r.what;
    EXPECT_EQ(lines, std::vector<std::string>{darkLine}) << r.what;
  }
}

TEST_F(DisplayWakerTest, KeepsWakingInTheBackgroundUntilThePictureComes) {
  asleep();
  mac->inject("displays.declareActivity", platform::sim::Fault{-1, "", 10});  // lights on the 11th request
  waker->keepWakingDisplay(tab());
  driver->runUntilIdle();
  ASSERT_EQ(began.size(), 1u);
  EXPECT_EQ(began[0].width, 1280);
  EXPECT_EQ(reasons, std::vector<std::string>{"zuro acordou"}) << "the fresh still says why it came";
  EXPECT_EQ(lines.front(), "zuro continua apagada · sigo acordando por até 60 s");
  EXPECT_EQ(lines.back(), "zuro acordou · captura da aba 0 começou depois de 11 s");
}

TEST_F(DisplayWakerTest, TheBackgroundLoopEndsQuietly) {
  struct Row {
    std::string what;
    std::function<void()> after;
  };
  const std::vector<Row> rows{
      {"the tab is left", [this] { active = false; }},
      {"the tab started by other means", [this] { started = true; }},
      {"a newer start began", [this] {
         mac->clearFaults();
         ASSERT_TRUE(start()->ok());
         lines.clear();
       }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    active = true;
    started = false;
    began.clear();
    asleep();
    mac->clearFaults();
    mac->inject("displays.declareActivity", platform::sim::Fault{-1, "", -1});
    waker->keepWakingDisplay(tab());
    driver->runFor(3500ms);
    lines.clear();
    r.after();
    mac->clearFaults();  // a start would now succeed
    driver->runUntilIdle();
    EXPECT_TRUE(began.empty());
    EXPECT_TRUE(lines.empty()) << lines.front();
  }
}

TEST_F(DisplayWakerTest, TheSameFailureIsLoggedOnceAndTheLoopGivesUpAfterAMinute) {
  mac->inject("capture.start", platform::sim::Fault{-3801, "The user declined capture.", -1});
  waker->keepWakingDisplay(tab());
  const auto t0 = HostClock::now();
  driver->runUntilIdle();
  EXPECT_EQ(HostClock::now() - t0, 60s);
  int failures = 0;
  for (const auto& l : lines)
    if (l.rfind("captura da aba 0 ainda não começou: ", 0) == 0) ++failures;
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(lines.back(), "zuro não acordou em 60 s · desisti de capturar a aba 0");
  EXPECT_TRUE(began.empty());
}

TEST(DisplayWakerSizes, CaptureWidths) {
  struct Row {
    int64_t config, scale, width;
  };
  for (auto r : std::vector<Row>{{1280, 3, 3840}, {1280, 7, 5120}, {1280, 0, 1280}, {1280, 1, 1280}, {1001, 1, 1000}})
    EXPECT_EQ(DisplayWaker::displayCaptureWidth(r.config, r.scale), r.width) << r.config << " x" << r.scale;

  StreamLimits half = StreamLimits::none();
  half.resolution = 0.5;
  EXPECT_EQ(DisplayWaker::captureTarget(1000, half, 0.5), 250);
  EXPECT_EQ(DisplayWaker::captureTarget(1000, StreamLimits::none(), 1.0), 1000);
  // Never below the smaller of the width and 200, always even.
  EXPECT_EQ(DisplayWaker::captureTarget(300, half, 0.35), 200);
  EXPECT_EQ(DisplayWaker::captureTarget(150, half, 0.35), 150 & ~1);
}

}  // namespace
}  // namespace corvane::test

namespace corvane::test {
namespace {

TEST(DisplayWakerScreens, TheDesktopCapturesTheRealScreenOrTheVirtualOne) {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver(ctx);
  auto mac = platform::sim::SimMac::withDefaultScene(ctx);
  for (bool real : {false, true}) {
    Engine::Collaborators c;
    c.server = std::make_shared<RecordingChannel>();
    c.sleepAssertions = std::make_shared<RecordingSleepAssertions>();
    c.trials.usesRealScreen = real;
    auto engine = Engine::make(ctx, testConfig(), std::move(c));
    std::optional<platform::DisplayID> owner;
    DisplayWaker::Services s;
    s.displays = mac->platform().displays;
    s.virtualDisplay = [] { return std::optional<platform::DisplayID>(77); };
    s.ownerMonitor = [&](platform::DisplayID) { return owner; };
    auto waker = DisplayWaker::make(engine->core(), std::move(s));
    if (!real) {
      EXPECT_EQ(waker->desktopDisplayID(), 77u);
      continue;
    }
    EXPECT_EQ(waker->desktopDisplayID(), mac->mainDisplay());  // no owner's monitor chosen
    owner = 5;
    EXPECT_EQ(waker->desktopDisplayID(), 5u);
  }
}

}  // namespace
}  // namespace corvane::test
