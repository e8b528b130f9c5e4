#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <set>

#include "CaptureTestSupport.h"
#include "CorvaneEngine/Capture/ScreenCapturer.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
using namespace std::chrono_literals;
using capture_test::run;
using capture_test::samePixels;
using capture_test::setPixel;
using capture_test::solid;
using platform::Rect;

namespace {

constexpr platform::WindowNumber kNotes = 101;    // TextPad, 800 x 600 at (120, 70)
constexpr platform::WindowNumber kBrowser = 102;  // Browser, 1000 x 700
constexpr platform::WindowNumber kBadge = 150;    // a badge-sized window of TextPad, off the window at first

struct CapturerTest : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  std::shared_ptr<ScreenCapturer> capturer = ScreenCapturer::make(ctx, mac->platform());
  std::vector<CaptureBuffer> frames;
  std::vector<std::vector<UnitRect>> dirty;
  std::vector<std::vector<uint8_t>> audio;
  std::vector<std::string> logs;
  int incomplete = 0;

  void SetUp() override {
    capturer->setOnFrame([this](const CaptureBuffer& b) { frames.push_back(b); });
    capturer->setOnDirty([this](const std::vector<UnitRect>& r) { dirty.push_back(r); });
    capturer->setOnAudio([this](const std::vector<uint8_t>& a) { audio.push_back(a); });
    capturer->setOnLog([this](const std::string& l) { logs.push_back(l); });
  }
  void clear() {
    frames.clear();
    dirty.clear();
    logs.clear();
  }
  template <class T>
  T go(boost::asio::awaitable<T> t) { return run(driver, ctx, std::move(t)); }
  bool go(boost::asio::awaitable<void> t) { return run(driver, ctx, std::move(t)); }

  // A sample of the open gate's size whose pixels equal `like`, with optional attachments.
  platform::FrameSample sampleLike(const CaptureBuffer& like,
                                   std::optional<std::map<std::string, platform::Attachment>> attachments) {
    platform::FrameSample s;
    s.image = std::make_shared<platform::PixelBuffer>(*like.buffer());
    s.attachments = std::move(attachments);
    return s;
  }
  static std::map<std::string, platform::Attachment> complete(std::vector<std::optional<Rect>> rects) {
    return {{platform::kFrameInfoStatus, int64_t(0)}, {platform::kFrameInfoDirtyRects, rects}};
  }

  // The default scene with a badge-sized TextPad window placed away from the notes window.
  void loadSceneWithBadge() {
    auto scene = boost::json::parse(platform::sim::SimMac::defaultSceneText());
    for (auto& app : scene.as_object()["apps"].as_array()) {
      auto& o = app.as_object();
      if (o["bundleId"] != "com.qorm.sim.TextPad") continue;
      o["windows"].as_array().push_back(boost::json::parse(
          R"({"number": 150, "title": "", "bounds": [1000, 800, 66, 20], "titleBar": false, "color": "#ff0000"})"));
    }
    ASSERT_EQ(mac->loadScene(scene), std::nullopt);
  }
};

TEST_F(CapturerTest, StartSizesFollowTheSource) {
  auto display = go(capturer->startDisplay(std::optional<platform::DisplayID>(999), 1000, 30));
  ASSERT_TRUE(display) << display.failure().description();
  EXPECT_EQ(display.value(), (PixelSize{1000, 648}));  // an unknown id captures the first display
  EXPECT_EQ(capturer->displayBounds(), (Rect{0, 0, 1512, 982}));
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().width(), 1000);
  EXPECT_EQ(frames.back().height(), 648);
  // The encoder's view shares the captured pixels rather than copying them.
  PixelBuffer picture = frames.back().picture();
  EXPECT_EQ(picture.width, 1000);
  EXPECT_EQ(picture.stride, size_t(frames.back().bytesPerRow()));
  EXPECT_EQ(picture.pixels.get(), frames.back().base());

  clear();
  auto window = go(capturer->startWindow(kNotes, 1000, 30));
  ASSERT_TRUE(window) << window.failure().description();
  EXPECT_EQ(window.value(), (PixelSize{1000, 750}));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].height(), 750);
  EXPECT_TRUE(dirty.empty());  // the first frame of a start has nothing to compare with
  // The old stream was stopped before the new one started.
  EXPECT_EQ(mac->journal("capture.stop").size(), 1u);

  auto missing = go(capturer->startWindow(4242, 1000, 30));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.failure().is(CaptureError::noWindow));
  EXPECT_TRUE(capturer->isRunning());  // the running stream is untouched
  auto noDisplay = go(capturer->startComposite(kNotes, 401, platform::DisplayID(77), {}, 1000, 30));
  EXPECT_TRUE(!noDisplay && noDisplay.failure().is(CaptureError::noDisplay));
}

TEST_F(CapturerTest, ChangeInsideTheWindowGivesMatchingRegionsAndStillnessGivesNothing) {
  ASSERT_TRUE(go(capturer->startWindow(kNotes, 1000, 30)));
  ASSERT_EQ(frames.size(), 1u);
  clear();
  driver.runFor(3s);
  EXPECT_TRUE(frames.empty());  // a still window yields no frames

  mac->bump(kNotes);  // the activity ticker at (620, 548, 168, 40) in the window changes
  driver.runUntilIdle();
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_EQ(dirty.size(), 1u);
  // The ticker in frame fractions (window 800 x 600 points).
  const UnitRect ticker{620.0 / 800, 548.0 / 600, 168.0 / 800, 40.0 / 600};
  UnitRect all = dirty[0].front();
  for (auto& r : dirty[0]) all = all.united(r);
  EXPECT_LE(all.x, ticker.x);
  EXPECT_LE(all.y, ticker.y);
  EXPECT_GE(all.maxX(), ticker.maxX());
  EXPECT_GE(all.maxY(), ticker.maxY());
  // No more than a tile (32 px of 1000 x 750) of slack around it.
  EXPECT_GE(all.x, ticker.x - 32.0 / 1000);
  EXPECT_LE(all.maxX(), ticker.maxX() + 32.0 / 1000);
  EXPECT_GE(all.y, ticker.y - 32.0 / 750);
  EXPECT_LE(all.maxY(), std::min(1.0, ticker.maxY() + 32.0 / 750));
  auto stats = capturer->takeStats();
  EXPECT_EQ(stats.fresh, 2);
  EXPECT_EQ(stats.delivered, 2);
  EXPECT_EQ(stats.handling.count, 2);
  EXPECT_EQ(capturer->takeStats(), CaptureStats{});
}

TEST_F(CapturerTest, RepeatedIdleAndEmptyFramesAreHeldBack) {
  ASSERT_TRUE(go(capturer->startWindow(kNotes, 1000, 30)));
  ASSERT_EQ(frames.size(), 1u);
  const CaptureBuffer first = frames[0];
  clear();
  (void)capturer->takeStats();

  // Identical bytes with dirty rectangles, an idle status, an empty dirty list: none passes.
  capturer->streamDidOutput(sampleLike(first, complete({Rect{0, 0, 64, 64}})));
  capturer->streamDidOutput(sampleLike(first, std::map<std::string, platform::Attachment>{
                                                  {platform::kFrameInfoStatus, int64_t(1)}}));
  capturer->streamDidOutput(sampleLike(first, complete({})));
  EXPECT_TRUE(frames.empty());

  // A changed picture with an empty dirty list is not fresh either; without attachments it is.
  auto changed = sampleLike(first, complete({}));
  for (int x = 0; x < 64; x += 4) setPixel(*changed.image, x, 0, 0xFF0000FF);
  capturer->streamDidOutput(changed);
  EXPECT_TRUE(frames.empty());
  changed.attachments = std::nullopt;
  capturer->streamDidOutput(changed);
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_EQ(dirty.size(), 1u);
  EXPECT_EQ(dirty[0], (std::vector<UnitRect>{{0, 0, 64.0 / 1000, 32.0 / 750}}));

  // Dirty hints limit the comparison to the tiles they touch.
  auto elsewhere = sampleLike(frames[0], complete({Rect{500, 500, 10, 10}}));
  for (int x = 0; x < 64; x += 4) setPixel(*elsewhere.image, x, 100, 0xFF00FF00);
  capturer->streamDidOutput(elsewhere);
  EXPECT_EQ(frames.size(), 2u);
  EXPECT_EQ(dirty.size(), 1u);  // the change lies outside the hinted tiles

  // While muted every sample is counted and timed, none passed on.
  capturer->mute();
  auto other = sampleLike(frames.back(), std::nullopt);
  setPixel(*other.image, 0, 0, 0xFF123456);
  capturer->streamDidOutput(other);
  EXPECT_EQ(frames.size(), 2u);
  auto stats = capturer->takeStats();
  EXPECT_EQ(stats.delivered, 7);
  EXPECT_EQ(stats.fresh, 2);
  EXPECT_EQ(stats.handling.count, 7);
  EXPECT_FALSE(go(capturer->snapshot()));  // no stills while muted
  // A frame of another size passes whatever its status, once the gate opens for it.
  auto resized = go(capturer->reconfigure(500, 30));
  ASSERT_TRUE(resized);
  EXPECT_EQ(resized.value(), (PixelSize{500, 374}));  // 375 made even
  auto still = go(capturer->snapshot());
  ASSERT_TRUE(still);
  EXPECT_EQ(still.width(), 500);
  EXPECT_EQ(still.height(), 374);
}

TEST_F(CapturerTest, ResizeBackComparesWithTheParkedFrameOfThatSize) {
  ASSERT_TRUE(go(capturer->startWindow(kNotes, 800, 30)));
  ASSERT_EQ(frames.size(), 1u);
  const CaptureBuffer atA = frames.back();
  ASSERT_TRUE(go(capturer->reconfigure(400, 30)));
  ASSERT_EQ(frames.size(), 2u);  // the sim renders the new size
  EXPECT_EQ(dirty.size(), 0u);   // no parked frame of 400 wide
  // While a resize is pending, frames of the new size are held back, the old size passes.
  capturer->streamDidOutput(sampleLike(atA, std::nullopt));
  EXPECT_EQ(frames.size(), 2u);
  ASSERT_TRUE(go(capturer->reconfigure(800, 30)));
  // Back at 800: compared with the last 800-wide frame. The sim renders the same picture,
  // so only what changed meanwhile would be reported: nothing.
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(dirty.size(), 0u);
  auto next = sampleLike(frames.back(), std::nullopt);
  for (int x = 0; x < 32; x += 4) setPixel(*next.image, 700 + x, 8, 0xFF0000FF);
  capturer->streamDidOutput(next);
  ASSERT_EQ(dirty.size(), 1u);
  EXPECT_EQ(dirty[0].size(), 1u);
  // A failed resize keeps the gate, the frame rate and the size.
  mac->inject("capture.update", {.code = -3808, .description = "refused", .count = 1});
  auto failed = go(capturer->reconfigure(640, 10));
  ASSERT_FALSE(failed);
  EXPECT_EQ(capturer->gate(), ScreenCapturer::Gate::open(800, 600));
  EXPECT_EQ(capturer->fps(), 30);
  // Without a stream: noStream, the gate reopened at the last size.
  EXPECT_TRUE(go(capturer->stopIfNeeded()));
  auto none = go(capturer->resize({0, 0, 100, 100}, 100, 30));
  EXPECT_TRUE(!none && none.failure().is(CaptureError::noStream));
  EXPECT_EQ(capturer->gate(), ScreenCapturer::Gate::open(0, 0));
}

// A still shows the window as it is when taken, and the engine shows it in place of the last
// stream picture. A stream picture that then shows the window as it was before the still (a
// window laid out at another scale and back, at the same size in pixels) is news to the engine
// and goes through; without a still in between, the same repeat is held back.
TEST_F(CapturerTest, AStreamPictureLikeTheOneBeforeAStillGoesThroughAfterIt) {
  ASSERT_TRUE(go(capturer->startWindow(kNotes, 800, 30)));
  ASSERT_EQ(frames.size(), 1u);
  const CaptureBuffer before = frames.back();
  const auto repeat = [&] { return sampleLike(before, complete({Rect{0, 0, 800, 600}})); };
  for (const bool stillBetween : {false, true}) {
    SCOPED_TRACE(stillBetween ? "a still in between" : "no still in between");
    clear();
    // The window changes while the capture is muted: its stream picture is not passed on.
    capturer->mute();
    mac->bump(kNotes);
    driver.runUntilIdle();
    ASSERT_TRUE(go(capturer->reconfigure(800, 30)));
    EXPECT_TRUE(frames.empty());
    if (stillBetween) {
      const CaptureBuffer still = go(capturer->snapshot());
      ASSERT_TRUE(still);
      ASSERT_FALSE(samePixels(still, before)) << "the still shows the changed window";
    }
    // The window draws its earlier picture again.
    capturer->streamDidOutput(repeat());
    if (stillBetween) {
      ASSERT_EQ(frames.size(), 1u);
      EXPECT_TRUE(samePixels(frames.back(), before));
      // Once through, a further repeat is held back again.
      capturer->streamDidOutput(repeat());
      EXPECT_EQ(frames.size(), 1u);
    } else {
      EXPECT_TRUE(frames.empty());
    }
  }
}

// The picture that met the shut gate at the new size goes through once the resize opens the gate,
// judged on the capture queue like every other picture: never beside one the stream sent, and never
// after a newer one of that size.
TEST_F(CapturerTest, APictureKeptWhileMutedIsJudgedOnTheCaptureQueueAfterTheResize) {
  ASSERT_TRUE(go(capturer->startWindow(kNotes, 800, 30)));
  std::vector<bool> onQueue;
  capturer->setOnFrame([&](const CaptureBuffer& b) {
    frames.push_back(b);
    onQueue.push_back(capturer->onCaptureQueue());
  });
  clear();
  (void)capturer->takeStats();
  capturer->mute();
  platform::FrameSample early;
  early.image = solid(400, 300, 0xFF336699);
  capturer->streamDidOutput(early);  // kept: the gate is shut
  EXPECT_TRUE(frames.empty());

  ASSERT_TRUE(go(capturer->reconfigure(400, 30)));
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.front().buffer(), early.image) << "the kept picture went through first";
  // Each picture here went on to the tab, and each was delivered once: counted once.
  EXPECT_EQ(capturer->takeStats().delivered, int64_t(frames.size()));
  EXPECT_EQ(frames.back().width(), 400);
  EXPECT_EQ(frames.back().height(), 300);
  for (std::size_t i = 0; i < onQueue.size(); ++i) EXPECT_TRUE(onQueue[i]) << "frame " << i;
  for (std::size_t i = 1; i < frames.size(); ++i)
    EXPECT_NE(frames[i].buffer(), early.image) << "the kept picture came after a newer one";
}

TEST_F(CapturerTest, IncompleteFramesAreDroppedForTwoSecondsThenLetThrough) {
  ASSERT_TRUE(go(capturer->startWindow(kNotes, 800, 30)));
  const CaptureBuffer base = frames.back();
  capturer->watchFill([this] { ++incomplete; });
  clear();
  auto withContent = [&](double width, uint32_t colour) {
    auto s = sampleLike(base, std::map<std::string, platform::Attachment>{
                                  {platform::kFrameInfoContentRect, Rect{0, 0, width, 600}},
                                  {platform::kFrameInfoScaleFactor, 1.0}});
    for (int x = 0; x < 64; x += 4) setPixel(*s.image, x, 300, colour);
    return s;
  };
  capturer->streamDidOutput(withContent(798, 0xFF0000FF));  // 2 px short: complete
  EXPECT_EQ(frames.size(), 1u);
  capturer->streamDidOutput(withContent(797, 0xFF00FF00));  // 3 px short: first of a run
  EXPECT_EQ(frames.size(), 1u);
  EXPECT_EQ(incomplete, 1);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0], "quadro incompleto (797×600 de 800×600) · descartado");
  driver.runFor(1s);
  capturer->streamDidOutput(withContent(797, 0xFFFF0000));
  EXPECT_EQ(frames.size(), 1u);
  driver.runFor(1s);
  capturer->streamDidOutput(withContent(797, 0xFF00FFFF));
  EXPECT_EQ(frames.size(), 2u);
  EXPECT_EQ(logs.back(), "quadro incompleto há 2 s · deixado passar");
  // A complete frame ends the run; after acceptFill incomplete frames pass without a line.
  capturer->streamDidOutput(withContent(800, 0xFF112233));
  capturer->acceptFill();
  const size_t lines = logs.size();
  capturer->streamDidOutput(withContent(700, 0xFF445566));
  EXPECT_EQ(frames.size(), 4u);
  EXPECT_EQ(logs.size(), lines);
  EXPECT_EQ(incomplete, 1);
}

// The run is timed on the calendar: a sleep of the Mac counts toward its 2 s.
TEST_F(CapturerTest, AnIncompleteRunTheMacSleptThroughIsLetThroughAtWake) {
  ASSERT_TRUE(go(capturer->startWindow(kNotes, 800, 30)));
  const CaptureBuffer base = frames.back();
  capturer->watchFill([this] { ++incomplete; });
  clear();
  auto withContent = [&](uint32_t colour) {
    auto s = sampleLike(base, std::map<std::string, platform::Attachment>{
                                  {platform::kFrameInfoContentRect, Rect{0, 0, 700, 600}},
                                  {platform::kFrameInfoScaleFactor, 1.0}});
    for (int x = 0; x < 64; x += 4) setPixel(*s.image, x, 300, colour);
    return s;
  };
  capturer->streamDidOutput(withContent(0xFF00FF00));
  EXPECT_TRUE(frames.empty());
  driver.runFor(100ms);
  driver.sleepMachine(3s);
  capturer->streamDidOutput(withContent(0xFFFF0000));
  EXPECT_EQ(frames.size(), 1u);
  EXPECT_EQ(logs.back(), "quadro incompleto há 2 s · deixado passar");
}

TEST_F(CapturerTest, BadgeAppearsAndTheLastFrameIsResentCoveredOnACopy) {
  loadSceneWithBadge();
  auto started = go(capturer->startScreenWindow(kNotes, 800, 30));
  ASSERT_TRUE(started) << started.failure().description();
  ASSERT_TRUE(capturer->composite());
  EXPECT_TRUE(capturer->badgeOffsets().empty());

  // The badge shows up on the window; the next picture triggers a scan.
  mac->setWindowBounds(kBadge, {120 + 14, 70 + 42, 66, 20});  // over the text
  driver.runFor(300ms);
  clear();
  mac->bump(kNotes);
  driver.runUntilIdle();
  ASSERT_EQ(capturer->badgeOffsets(), (std::vector<Rect>{{14, 42, 66, 20}}));
  ASSERT_EQ(logs, (std::vector<std::string>{"botão de compartilhamento do macOS na janela 101 · coberto com a cor da janela (1)"}));
  ASSERT_EQ(frames.size(), 2u);
  const CaptureBuffer original = frames[0], resent = frames[1];
  EXPECT_NE(original.id(), resent.id());
  // The re-sent frame is covered with the badge area's top-left colour; the frame the
  // encoder may hold was left as it was.
  const auto& px = *resent.buffer();
  const uint32_t colour = px.pixel(14, 42);
  bool uniform = true;
  for (int y = 42; y < 62; ++y)
    for (int x = 14; x < 80; ++x) uniform = uniform && px.pixel(x, y) == colour;
  EXPECT_TRUE(uniform);
  EXPECT_NE(original.buffer()->bytes, resent.buffer()->bytes);

  // A scan with the same badges logs and re-sends nothing; once gone it says "sumiu".
  clear();
  mac->bump(kNotes);
  driver.runUntilIdle();
  EXPECT_TRUE(logs.empty());
  EXPECT_EQ(frames.size(), 1u);
  mac->setWindowBounds(kBadge, {1000, 800, 66, 20});
  driver.runFor(300ms);
  mac->bump(kNotes);
  driver.runUntilIdle();
  ASSERT_FALSE(logs.empty());
  EXPECT_EQ(logs.back(), "botão de compartilhamento do macOS na janela 101 · sumiu");
  EXPECT_TRUE(capturer->badgeOffsets().empty());
}

TEST_F(CapturerTest, WindowCoverPaintsEveryFrameAndStill) {
  ASSERT_TRUE(go(capturer->startWindow(kNotes, 800, 30)));
  capturer->cover(Rect{0, 0, 100, 28});  // the title bar's left part, coloured from beside it
  clear();
  mac->bump(kNotes);
  driver.runUntilIdle();
  ASSERT_EQ(frames.size(), 1u);
  const auto& px = *frames[0].buffer();
  EXPECT_EQ(px.pixel(0, 0), px.pixel(100, 14));
  EXPECT_EQ(px.pixel(50, 20), px.pixel(100, 14));
  auto still = go(capturer->snapshot());
  ASSERT_TRUE(still);
  EXPECT_EQ(still.buffer()->pixel(5, 5), still.buffer()->pixel(100, 14));
}

TEST_F(CapturerTest, ListsOnlyOrdinaryWindowsOfOtherApps) {
  auto list = go(capturer->listWindows());
  ASSERT_TRUE(list);
  std::vector<int64_t> ids;
  for (auto& w : list.value()) ids.push_back(w.id);
  EXPECT_NE(std::find(ids.begin(), ids.end(), int64_t(kNotes)), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), int64_t(kBrowser)), ids.end());
  EXPECT_EQ(std::find(ids.begin(), ids.end(), 20), ids.end());  // the Dock
  EXPECT_EQ(std::find(ids.begin(), ids.end(), 24), ids.end());  // the menu bar (layer 24)
  auto notes = *std::find_if(list.value().begin(), list.value().end(), [](auto& w) { return w.id == kNotes; });
  EXPECT_EQ(notes, (WindowInfo{101, "TextPad", "Notes.txt", 800, 600, 401, 120, 70, std::string("com.qorm.sim.TextPad")}));
  mac->inject("capture.content", {.code = -3801, .description = "The user declined capture.", .count = 1});
  auto refused = go(capturer->listWindows());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.failure().description(), "The user declined capture.");
}

TEST_F(CapturerTest, SystemSoundReachesOnAudioAsPcm) {
  ASSERT_TRUE(go(capturer->startDisplay(1000, 30)));
  platform::AudioSample s;
  s.format = {48000, 2, true, true};
  s.buffers = {std::vector<float>{0.0f, 0.5f, 1.0f, 2.0f}, std::vector<float>{-0.5f, -1.0f, -2.0f, 0.25f}};
  mac->playSystemAudio(s);
  driver.runUntilIdle();
  ASSERT_EQ(audio.size(), 1u);
  std::vector<int16_t> got(audio[0].size() / 2);
  std::memcpy(got.data(), audio[0].data(), audio[0].size());
  EXPECT_EQ(got, (std::vector<int16_t>{0, -16383, 16383, -32767, 32767, -32767, 32767, 8191}));
}

TEST_F(CapturerTest, SystemStopIsLoggedOnceAndCursorChangesOnlyWhenDifferent) {
  ASSERT_TRUE(go(capturer->startDisplay(1000, 30)));
  const size_t updates = mac->journal("capture.update").size();
  go(capturer->setCursorVisible(true));
  EXPECT_EQ(mac->journal("capture.update").size(), updates);
  go(capturer->setCursorVisible(false));
  EXPECT_EQ(mac->journal("capture.update").size(), updates + 1);
  capturer->mute();
  go(capturer->setCursorVisible(true));  // muted: only recorded
  EXPECT_EQ(mac->journal("capture.update").size(), updates + 1);

  mac->interruptStreams({"SCStreamErrorDomain", -3821, "The display went away."});
  driver.runUntilIdle();
  EXPECT_EQ(logs, (std::vector<std::string>{"captura parou sozinha: The display went away."}));
  EXPECT_TRUE(capturer->isRunning());  // no restart; the next stop or start clears it
  EXPECT_TRUE(go(capturer->stopIfNeeded()));
  EXPECT_FALSE(capturer->isRunning());
  EXPECT_EQ(capturer->lastOpen(), (PixelSize{0, 0}));
}

TEST_F(CapturerTest, FailedStartLeavesNoStream) {
  ASSERT_TRUE(go(capturer->startDisplay(1000, 30)));
  mac->inject("capture.start", {.code = -3802, .description = "Start refused.", .count = 1});
  auto r = go(capturer->startWindow(kNotes, 800, 30));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.failure().description(), "Start refused.");
  EXPECT_FALSE(capturer->isRunning());
  mac->inject("capture.still", {.code = -3802, .description = "No still.", .count = 1});
  EXPECT_FALSE(go(capturer->snapshot()));
  EXPECT_EQ(logs.back(), "captura avulsa falhou: No still.");
}

// A reconfigure (a new frame rate or width) that starts while a resize to a new
// frame is on its way keeps that frame: the capture ends on the window as it now
// is, not on the frame it had before, whichever of the two the stream takes last.
TEST_F(CapturerTest, AReconfigureDuringAResizeKeepsTheResizedFrame) {
  ASSERT_TRUE(go(capturer->startComposite(kNotes, 401, std::nullopt, {}, 800, 30)));
  ASSERT_EQ(capturer->composite()->region.sourceRect, (Rect{120, 70, 800, 600}));
  const Rect narrower{120, 70, 400, 300};
  std::optional<CaptureResult<PixelSize>> resized, reconfigured;
  boost::asio::co_spawn(
      ctx, [&]() -> boost::asio::awaitable<void> { resized = co_await capturer->resize(narrower, 400, 30); },
      boost::asio::detached);
  boost::asio::co_spawn(
      ctx, [&]() -> boost::asio::awaitable<void> { reconfigured = co_await capturer->reconfigure(400, 60); },
      boost::asio::detached);
  driver.runUntilIdle();
  ASSERT_TRUE(resized && *resized);
  ASSERT_TRUE(reconfigured && *reconfigured);
  EXPECT_EQ(capturer->composite()->region.sourceRect, narrower);
  EXPECT_EQ(capturer->displayBounds(), narrower);
  EXPECT_EQ(capturer->fps(), 60);
}

TEST_F(CapturerTest, CompositeRefreshChangesExclusionsOnly) {
  auto r = go(capturer->startComposite(kNotes, 401, std::nullopt, {}, 800, 30));
  ASSERT_TRUE(r) << r.failure().description();
  EXPECT_EQ(r.value(), (PixelSize{800, 600}));
  auto spec = capturer->composite();
  ASSERT_TRUE(spec);
  EXPECT_FALSE(spec->onlyWindow);
  EXPECT_EQ(spec->region.sourceRect, (Rect{120, 70, 800, 600}));
  EXPECT_EQ(go(capturer->refreshComposite({555})), std::nullopt);
  EXPECT_EQ(capturer->composite()->excludedWindowIds, (std::vector<int64_t>{555}));
  EXPECT_EQ(mac->journal("capture.filter").size(), 1u);
  // A window in place is not refreshed.
  ASSERT_TRUE(go(capturer->startScreenWindow(kNotes, 800, 30)));
  EXPECT_EQ(go(capturer->refreshComposite({1})), std::nullopt);
  EXPECT_EQ(mac->journal("capture.filter").size(), 1u);
}

}  // namespace

#include "CorvaneEngine/Capture/CursorShapeReader.h"

namespace {

TEST_F(CapturerTest, StillsFollowTheCompositesChangedExclusions) {
  // A small red TextPad window in front of the notes, inside the composite's source.
  auto scene = boost::json::parse(platform::sim::SimMac::defaultSceneText());
  for (auto& app : scene.as_object()["apps"].as_array()) {
    auto& o = app.as_object();
    if (o["bundleId"] != "com.qorm.sim.TextPad") continue;
    auto& windows = o["windows"].as_array();
    windows.insert(windows.begin(), boost::json::parse(
        R"({"number": 150, "title": "", "bounds": [300, 300, 66, 20], "titleBar": false, "color": "#ff0000"})"));
  }
  ASSERT_EQ(mac->loadScene(scene), std::nullopt);
  ASSERT_TRUE(go(capturer->startComposite(kNotes, 401, std::nullopt, {}, 800, 30)));  // one pixel per point
  const int x = 300 - 120 + 33, y = 300 - 70 + 10;
  auto before = go(capturer->snapshot());
  ASSERT_TRUE(before);
  ASSERT_EQ(before.buffer()->pixel(x, y), 0xFFFF0000u);
  // Once the stream leaves the window out, a still leaves it out too: a still never shows what
  // the device's video does not.
  ASSERT_EQ(go(capturer->refreshComposite({150})), std::nullopt);
  auto after = go(capturer->snapshot());
  ASSERT_TRUE(after);
  EXPECT_NE(after.buffer()->pixel(x, y), 0xFFFF0000u);
  EXPECT_EQ(after.width(), 800);
  EXPECT_EQ(after.height(), 600);
  // And taken in again, it shows again.
  ASSERT_EQ(go(capturer->refreshComposite({})), std::nullopt);
  auto again = go(capturer->snapshot());
  ASSERT_TRUE(again);
  EXPECT_EQ(again.buffer()->pixel(x, y), 0xFFFF0000u);
}

TEST_F(CapturerTest, StillsFollowThePointerSwitch) {
  ASSERT_TRUE(go(capturer->startDisplay(1512, 30)));  // one pixel per point
  const auto at = mac->mouseLocation();
  auto shown = go(capturer->snapshot());
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown.buffer()->pixel(int(at.x), int(at.y)), 0xFF000000u);  // the pointer's outline
  go(capturer->setCursorVisible(false));
  auto hidden = go(capturer->snapshot());
  ASSERT_TRUE(hidden);
  EXPECT_NE(hidden.buffer()->pixel(int(at.x), int(at.y)), 0xFF000000u);
  EXPECT_EQ(hidden.width(), 1512);
  EXPECT_EQ(hidden.height(), 982);
}

TEST_F(CapturerTest, CursorShapeIsTextOverTextOnly) {
  CursorShapeReader reader(mac->platform().cursors);
  ASSERT_TRUE(mac->warpMouseCursorPosition({140, 300}));  // inside the notes' text area
  EXPECT_EQ(reader.current(), CursorShape::text);
  ASSERT_TRUE(mac->warpMouseCursorPosition({700, 950}));  // the Dock
  EXPECT_EQ(reader.current(), CursorShape::arrow);
}

}  // namespace

namespace {

// Counts the window-list queries that badge scans make.
struct CountingWindowServer : platform::WindowServer {
  std::shared_ptr<platform::WindowServer> inner;
  int queries = 0;
  std::optional<std::vector<platform::WindowRecord>> copyWindowInfo(uint32_t options,
                                                                    platform::WindowNumber relativeTo) override {
    ++queries;
    return inner->copyWindowInfo(options, relativeTo);
  }
};

TEST_F(CapturerTest, BadgeScansRunAtMostEveryQuarterSecondAndOnlyForOneWindow) {
  auto counting = std::make_shared<CountingWindowServer>();
  auto p = mac->platform();
  counting->inner = p.windowServer;
  p.windowServer = counting;
  auto scanned = ScreenCapturer::make(ctx, p);
  int seen = 0;
  scanned->setOnFrame([&](const CaptureBuffer&) { ++seen; });

  ASSERT_TRUE(go(scanned->startDisplay(1000, 30)));
  for (int i = 0; i < 5; ++i) {
    mac->bump(kNotes);
    driver.runFor(100ms);
  }
  EXPECT_EQ(counting->queries, 0);  // no composite, no scans

  ASSERT_TRUE(go(scanned->startScreenWindow(kNotes, 800, 30)));
  const int afterStart = counting->queries;
  EXPECT_EQ(afterStart, 1);  // the first frame scans
  const int framesBefore = seen;
  for (int i = 0; i < 9; ++i) {
    mac->bump(kNotes);
    driver.runFor(100ms);
  }
  EXPECT_EQ(seen - framesBefore, 9);
  // Frames 0.1 s apart: a scan on every third frame at most.
  EXPECT_GE(counting->queries - afterStart, 2);
  EXPECT_LE(counting->queries - afterStart, 3);
}

}  // namespace

namespace {

TEST_F(CapturerTest, RepeatsAreHeldBackWithAndWithoutRowPadding) {
  for (int width : {1000, 1024}) {  // 1000 pixels pad their rows; 1024 do not
    ASSERT_TRUE(go(capturer->startWindow(kNotes, width, 30)));
    ASSERT_FALSE(frames.empty());
    const CaptureBuffer last = frames.back();
    EXPECT_EQ(last.bytesPerRow() == width * 4, width == 1024);
    clear();
    capturer->streamDidOutput(sampleLike(last, complete({Rect{0, 0, 32, 32}})));
    EXPECT_TRUE(frames.empty()) << width;
    auto changed = sampleLike(last, complete({Rect{0, 0, 32, 32}}));
    changed.image->bytes[size_t(changed.image->bytesPerRow) * 700 + 40] ^= 0x80;  // one byte, far down
    capturer->streamDidOutput(changed);
    EXPECT_EQ(frames.size(), 1u) << width;
  }
}

TEST_F(CapturerTest, WindowInPlaceFallsBackToTheDisplayItOverlaps) {
  mac->setWindowBounds(kNotes, {-500, 70, 800, 600});  // centre off every display
  auto r = go(capturer->startScreenWindow(kNotes, 800, 30));
  ASSERT_TRUE(r) << r.failure().description();
  ASSERT_TRUE(capturer->composite());
  EXPECT_EQ(capturer->composite()->displayID, 1u);
  EXPECT_EQ(capturer->composite()->region.sourceRect, (Rect{-500, 70, 800, 600}));
  EXPECT_TRUE(capturer->composite()->onlyWindow);
}

}  // namespace

namespace {

// The debug switch is read once per process, so the check runs in a fresh child.
TEST_F(CapturerTest, DebugSwitchWritesFrameLines) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("CORVANE_DEBUG_CAPTURE", "1", 1);
        bool ok = ScreenCapturer::isDebugging() && bool(go(capturer->startWindow(kNotes, 1000, 30)));
        mac->bump(kNotes);
        driver.runUntilIdle();
        auto has = [&](const std::string& prefix) {
          return std::any_of(logs.begin(), logs.end(), [&](auto& l) { return l.rfind(prefix, 0) == 0; });
        };
        ok = ok && has("quadro 1 novoTamanho=true fresco=true · SCStreamFrameInfo.contentRect=(") &&
             has("livro: nada a comparar · tamanho novo 1000x750") && has("quadro 2 novoTamanho=false fresco=true") &&
             has("livro: 2 retângulo(s) visíveis · 2 % · SCK marcou 1");
        // A sample without attachments: the line ends with its separator and no entries.
        const auto before = logs.size();
        capturer->streamDidOutput(sampleLike(frames.back(), std::nullopt));
        ok = ok && logs.size() == before + 1 && logs.back().rfind("quadro ", 0) == 0 &&
             logs.back().ends_with(" novoTamanho=false fresco=false · ");
        for (auto& l : logs) std::fprintf(stderr, "%s\n", l.c_str());
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// The host's own windows are not listed, except its Precision Zoom Lab; only
// windows wider than 120 and taller than 80 points are.
TEST_F(CapturerTest, ListsTheHostsZoomLabAndOnlyWindowsAboveTheSizeLimit) {
  auto scene = boost::json::parse(platform::sim::SimMac::defaultSceneText());
  auto& apps = scene.as_object()["apps"].as_array();
  for (auto& app : apps) {
    auto& o = app.as_object();
    if (o["bundleId"] != "com.qorm.sim.TextPad") continue;
    auto& windows = o["windows"].as_array();
    windows.push_back(boost::json::parse(R"({"number": 162, "title": "Small", "bounds": [600, 500, 121, 81]})"));
    windows.push_back(boost::json::parse(R"({"number": 163, "title": "Narrow", "bounds": [600, 650, 120, 200]})"));
    windows.push_back(boost::json::parse(R"({"number": 164, "title": "Low", "bounds": [800, 650, 300, 80]})"));
  }
  apps.push_back(boost::json::parse(R"({
    "bundleId": "com.qorm.vorn.host", "name": "Vorn Host", "path": "/Applications/Vorn Host.app",
    "policy": "regular", "running": {"pid": 700},
    "windows": [
      {"number": 160, "title": "Precision Zoom Lab", "bounds": [200, 200, 300, 200]},
      {"number": 161, "title": "Settings", "bounds": [240, 240, 300, 200]}
    ]})"));
  ASSERT_EQ(mac->loadScene(scene), std::nullopt);
  auto list = go(capturer->listWindows());
  ASSERT_TRUE(list);
  std::set<int64_t> ids;
  for (auto& w : list.value()) ids.insert(w.id);
  EXPECT_TRUE(ids.count(160)) << "the host's zoom lab";
  EXPECT_FALSE(ids.count(161)) << "another window of the host";
  EXPECT_TRUE(ids.count(162)) << "121 x 81";
  EXPECT_FALSE(ids.count(163)) << "120 wide";
  EXPECT_FALSE(ids.count(164)) << "80 high";
}

}  // namespace
