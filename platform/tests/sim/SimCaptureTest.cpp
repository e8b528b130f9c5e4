// Capture: frames of the configured size, dirty rectangles, pool, audio, stills.
#include "SimFixture.h"

namespace platform::sim::testing {

namespace {

struct Collected {
  std::vector<FrameSample> frames;
  std::vector<AudioSample> audio;
  std::vector<PlatformError> stops;
};

std::vector<Rect> dirtyOf(const FrameSample& s) {
  std::vector<Rect> out;
  auto& list = std::get<std::vector<std::optional<Rect>>>(s.attachments->at(kFrameInfoDirtyRects));
  for (auto& r : list) out.push_back(*r);
  return out;
}

}  // namespace

class SimCaptureTest : public SimFixture {
 protected:
  Collected got;
  std::shared_ptr<CaptureStream> stream;

  StreamConfiguration config(int w, int h) {
    StreamConfiguration c;
    c.width = w;
    c.height = h;
    c.minimumFrameInterval = std::chrono::milliseconds(30);
    c.queueDepth = 5;
    c.capturesAudio = true;
    return c;
  }
  void start(const ContentFilter& f, const StreamConfiguration& c) {
    StreamHandlers h;
    h.onFrame = [this](const FrameSample& s) { got.frames.push_back(s); };
    h.onAudio = [this](const AudioSample& a) { got.audio.push_back(a); };
    h.onStop = [this](const PlatformError& e) { got.stops.push_back(e); };
    stream = p.screenCapture->makeStream(f, c, h);
    ASSERT_FALSE(stream->addOutput(StreamOutputType::screen));
    ASSERT_FALSE(stream->addOutput(StreamOutputType::audio));
    std::optional<std::optional<PlatformError>> result;
    stream->startCapture([&](std::optional<PlatformError> e) { result = e; });
    driver.runUntilIdle();
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result) << (*result)->description;
  }
  static ContentFilter windowFilter(WindowNumber n) {
    ContentFilter f;
    f.kind = ContentFilter::Kind::desktopIndependentWindow;
    f.window = n;
    return f;
  }
};

TEST_F(SimCaptureTest, WindowFramesChangeOnlyWhereTheContentChangedWithMatchingDirtyRects) {
  start(windowFilter(101), config(400, 300));
  ASSERT_EQ(got.frames.size(), 1u);
  auto& first = *got.frames[0].image;
  EXPECT_EQ(first.width, 400);
  EXPECT_EQ(first.height, 300);
  EXPECT_GE(first.bytesPerRow, 400 * 4);
  EXPECT_EQ(first.pixelFormat, kPixelFormat32BGRA);
  EXPECT_EQ(dirtyOf(got.frames[0]), (std::vector<Rect>{{0, 0, 400, 300}}));
  PixelBuffer before = first;

  // Nothing changed: no frame.
  driver.runFor(1s);
  EXPECT_EQ(got.frames.size(), 1u);

  mac->bump(101);
  driver.runUntilIdle();
  ASSERT_EQ(got.frames.size(), 2u);
  const PixelBuffer& after = *got.frames[1].image;
  auto dirty = dirtyOf(got.frames[1]);
  ASSERT_FALSE(dirty.empty());
  int changed = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x)
      if (before.pixel(x, y) != after.pixel(x, y)) {
        ++changed;
        bool inside = std::any_of(dirty.begin(), dirty.end(), [&](auto& r) { return r.contains(Point{x + 0.5, y + 0.5}); });
        ASSERT_TRUE(inside) << x << "," << y;
      }
  EXPECT_GT(changed, 0);
  // The ticker sits at the bottom right of the window: the rest stays clean.
  double area = 0;
  for (auto& r : dirty) area += r.width * r.height;
  EXPECT_LT(area, 400 * 300 / 4);
  for (auto& r : dirty) EXPECT_GT(r.y, 150);
}

TEST_F(SimCaptureTest, FramesComeNoFasterThanTheFrameIntervalAndTypingShowsUp) {
  start(windowFilter(101), config(320, 240));
  auto t0 = got.frames.back().presentationTime;
  mac->bump(101);
  mac->bump(101);
  driver.runUntilIdle();
  ASSERT_EQ(got.frames.size(), 2u);
  EXPECT_GE(got.frames[1].presentationTime - t0, std::chrono::milliseconds(30));

  typeText(u"eggs");
  driver.runUntilIdle();
  EXPECT_EQ(got.frames.size(), 3u);
}

TEST_F(SimCaptureTest, DisplayCaptureShowsTheDesktopAndFollowsConfigurationChanges) {
  ContentFilter f;
  f.kind = ContentFilter::Kind::displayExcludingWindows;
  f.display = 1;
  start(f, config(756, 491));
  ASSERT_EQ(got.frames.size(), 1u);
  auto& img = *got.frames[0].image;
  // The top-left corner shows the menu bar, a point of bare desktop its colour.
  uint32_t desktop = img.pixel(750, 440);
  EXPECT_EQ(desktop & 0xFFFFFF, 0x1e3a5fu) << std::hex << desktop;
  EXPECT_EQ(std::get<double>(got.frames[0].attachments->at(kFrameInfoScaleFactor)), 2.0);

  std::optional<std::optional<PlatformError>> result;
  stream->updateConfiguration(config(378, 246), [&](auto e) { result = e; });
  driver.runUntilIdle();
  ASSERT_TRUE(result && !*result);
  ASSERT_EQ(got.frames.size(), 2u);
  EXPECT_EQ(got.frames[1].image->width, 378);
  EXPECT_EQ(dirtyOf(got.frames[1]), (std::vector<Rect>{{0, 0, 378, 246}}));
}

TEST_F(SimCaptureTest, BuffersComeFromASmallPoolAndFramesWaitForAFreeOne) {
  start(windowFilter(101), config(64, 48));
  std::vector<PixelBufferRef> held;
  for (int i = 0; i < 8; ++i) {
    mac->bump(101);
    driver.runFor(50ms);
  }
  // Five buffers (the queue depth) are out; the rest of the bumps waited.
  EXPECT_EQ(got.frames.size(), 5u);
  EXPECT_FALSE(mac->journal("capture.dropped").empty());
  const uint8_t* firstBytes = got.frames[0].image->bytes.data();
  got.frames.clear();  // the consumer lets go
  driver.runUntilIdle();
  ASSERT_EQ(got.frames.size(), 1u);
  (void)firstBytes;
}

TEST_F(SimCaptureTest, AStreamMadeSmallerKeepsNoBufferOfItsFormerSize) {
  start(windowFilter(101), config(1200, 900));
  for (int i = 0; i < 4; ++i) {
    mac->bump(101);
    driver.runFor(50ms);
  }
  ASSERT_GE(got.frames.size(), 3u);
  got.frames.clear();  // every large buffer goes back to the pool
  driver.runUntilIdle();
  got.frames.clear();

  std::optional<std::optional<PlatformError>> result;
  stream->updateConfiguration(config(300, 225), [&](auto e) { result = e; });
  driver.runUntilIdle();
  ASSERT_TRUE(result && !*result);
  for (int i = 0; i < 6; ++i) {
    mac->bump(101);
    driver.runFor(50ms);
  }
  ASSERT_GE(got.frames.size(), 4u);
  for (const auto& f : got.frames) {
    ASSERT_EQ(f.image->width, 300);
    EXPECT_LE(f.image->bytes.capacity(), 2 * f.image->bytes.size()) << "a reused buffer kept the 1200-wide size";
  }
}

TEST_F(SimCaptureTest, IncompleteWindowContentShowsInTheContentRect) {
  start(windowFilter(101), config(400, 300));
  mac->setWindowFill(101, 0.5);
  driver.runUntilIdle();
  ASSERT_EQ(got.frames.size(), 2u);
  auto rect = std::get<Rect>(got.frames[1].attachments->at(kFrameInfoContentRect));
  auto full = std::get<Rect>(got.frames[0].attachments->at(kFrameInfoContentRect));
  EXPECT_NEAR(rect.width, full.width / 2, 1);
  EXPECT_EQ(rect.height, full.height);
}

TEST_F(SimCaptureTest, SystemAudioReachesStreamsThatCaptureIt) {
  start(windowFilter(101), config(64, 48));
  AudioSample a;
  a.buffers = {std::vector<float>{0.0f, 0.5f}, std::vector<float>{-0.5f, 1.0f}};
  mac->playSystemAudio(a);
  driver.runUntilIdle();
  ASSERT_EQ(got.audio.size(), 1u);
  EXPECT_TRUE(got.audio[0].format.isFloat);
  EXPECT_TRUE(got.audio[0].format.isNonInterleaved);
  EXPECT_EQ(got.audio[0].format.sampleRate, 48000);
  EXPECT_EQ((*got.audio[0].buffers[1])[0], -0.5f);
}

TEST_F(SimCaptureTest, TheSystemCanStopAStream) {
  start(windowFilter(101), config(64, 48));
  mac->interruptStreams({"SCStreamErrorDomain", -3821, "The display was disconnected."});
  driver.runUntilIdle();
  ASSERT_EQ(got.stops.size(), 1u);
  EXPECT_EQ(got.stops[0].code, -3821);
  mac->bump(101);
  driver.runUntilIdle();
  EXPECT_EQ(got.frames.size(), 1u);
}

TEST_F(SimCaptureTest, TheSharingButtonAppearsOnAWindowCapturedInPlace) {
  mac->setSharingBadges(true);
  ContentFilter f;
  f.kind = ContentFilter::Kind::displayIncludingWindows;
  f.display = 1;
  f.windows = {101};
  auto c = config(400, 300);
  c.sourceRect = Rect{120, 70, 800, 600};
  c.showsCursor = false;
  start(f, c);
  auto list = onScreen();
  ASSERT_EQ(numbers(list).size(), 6u);
  auto& badge = list[2];
  EXPECT_EQ(badge.ownerPid(), 401);
  EXPECT_EQ(badge.layer(), 0);
  EXPECT_EQ(badge.bounds()->width, 66);
  EXPECT_EQ(badge.bounds()->height, 20);
  EXPECT_TRUE((Rect{120, 70, 800, 600}).contains(*badge.bounds()));
  EXPECT_EQ(list[3].number(), 101);
  // The frame shows it where it sits.
  Rect b = *badge.bounds();
  auto& img = *got.frames.back().image;
  EXPECT_EQ(img.pixel(int((b.midX() - 120) / 2), int((b.midY() - 70) / 2)) & 0xFFFFFF, 0x5a5a5au);

  std::optional<std::optional<PlatformError>> stopped;
  stream->stopCapture([&](auto e) { stopped = e; });
  driver.runUntilIdle();
  EXPECT_EQ(onScreen().size(), 5u);
}

TEST_F(SimCaptureTest, ClosingTheCapturedWindowEndsItsStream) {
  start(windowFilter(101), config(64, 48));
  key(13, EventFlags::command);  // Command-W closes Notes.txt
  driver.runUntilIdle();
  ASSERT_EQ(got.stops.size(), 1u);
  EXPECT_EQ(got.stops[0].code, -3815);
  EXPECT_EQ(got.frames.size(), 1u);
}

TEST_F(SimCaptureTest, ShareableContentAndStills) {
  std::optional<Result<ShareableContent>> content;
  p.screenCapture->shareableContent(false, true, [&](Result<ShareableContent> r) { content = r; });
  driver.runUntilIdle();
  ASSERT_TRUE(content && content->ok());
  auto& c = content->value();
  ASSERT_EQ(c.displays.size(), 1u);
  EXPECT_EQ(c.displays[0].width, 1512);
  ASSERT_GE(c.windows.size(), 5u);
  EXPECT_EQ(c.windows[0].windowID, 24u);
  auto it = std::find_if(c.windows.begin(), c.windows.end(), [](auto& w) { return w.windowID == 101; });
  ASSERT_NE(it, c.windows.end());
  EXPECT_EQ(it->owningApplication->bundleIdentifier, "com.qorm.sim.TextPad");

  std::optional<Result<FrameSample>> still;
  p.screenCapture->captureSample(windowFilter(102), config(200, 140), [&](Result<FrameSample> r) { still = r; });
  driver.runUntilIdle();
  ASSERT_TRUE(still && still->ok());
  EXPECT_EQ(still->value().image->width, 200);
  EXPECT_EQ(still->value().image->height, 140);

  // An asleep display is not shareable and cannot be captured.
  mac->setDisplayAsleep(1, true);
  p.screenCapture->shareableContent(false, true, [&](Result<ShareableContent> r) { content = r; });
  driver.runUntilIdle();
  EXPECT_TRUE(content->value().displays.empty());
  EXPECT_TRUE(p.displays->declareUserActivity("Vorn: entrada remota"));
  EXPECT_FALSE(p.displays->isAsleep(1));
}

TEST_F(SimCaptureTest, AWindowScriptedBlackGivesBlackStillsForItsCountOrUntilCleared) {
  // Every channel of every pixel at most 8: what the host's black test looks for.
  auto isBlack = [](const PixelBuffer& b) {
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x) {
        const uint32_t px = b.pixel(x, y);
        if ((px & 0xFF) > 8 || ((px >> 8) & 0xFF) > 8 || ((px >> 16) & 0xFF) > 8) return false;
      }
    return true;
  };
  auto still = [&] {
    std::optional<Result<FrameSample>> r;
    p.screenCapture->captureSample(windowFilter(102), config(200, 140), [&](Result<FrameSample> x) { r = x; });
    driver.runUntilIdle();
    EXPECT_TRUE(r && r->ok());
    return r && r->ok() ? isBlack(*r->value().image) : false;
  };
  EXPECT_FALSE(still());
  mac->setWindowBlack(102, 2);
  EXPECT_TRUE(still());
  EXPECT_TRUE(still());
  EXPECT_FALSE(still());  // the count ran out
  mac->setWindowBlack(102);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(still());
  mac->setWindowBlack(102, 0);
  EXPECT_FALSE(still());

  // A live capture of the window delivers black pictures too.
  mac->setWindowBlack(102);
  start(windowFilter(102), config(200, 140));
  driver.runFor(std::chrono::milliseconds(200));
  ASSERT_FALSE(got.frames.empty());
  EXPECT_TRUE(isBlack(*got.frames.back().image));
}

TEST_F(SimCaptureTest, ANoiseRegionGivesAFreshPictureEveryFrameIntervalAndLeavesTheRestAlone) {
  load(R"({
    "displays": [{"id": 1, "main": true, "origin": [0, 0], "modes": [{"points": [800, 600], "current": true}]}],
    "apps": [{"bundleId": "com.qorm.sim.Noise", "name": "Noise", "path": "/Applications/Noise.app",
              "policy": "regular", "running": {"pid": 410, "frontmost": true},
              "windows": [{"number": 150, "title": "Noise", "bounds": [0, 0, 400, 300], "color": "#ffffff",
                           "elements": [{"role": "AXImage", "frame": [0, 100, 200, 100], "noise": 7}]}]}]
  })");
  // The consumer copies each picture and hands its buffer back at once.
  std::vector<PixelBuffer> pictures;
  std::vector<HostClock::time_point> times;
  StreamHandlers h;
  h.onFrame = [&](const FrameSample& s) {
    pictures.push_back(*s.image);
    times.push_back(s.presentationTime);
  };
  stream = p.screenCapture->makeStream(windowFilter(150), config(400, 300), h);
  ASSERT_FALSE(stream->addOutput(StreamOutputType::screen));
  stream->startCapture([](std::optional<PlatformError>) {});
  driver.runFor(300ms);

  // Nothing else changes, yet a picture comes every 30 ms.
  ASSERT_GE(pictures.size(), 9u);
  ASSERT_LE(pictures.size(), 11u);
  for (std::size_t i = 1; i < pictures.size(); ++i) {
    EXPECT_GE(times[i] - times[i - 1], 30ms);
    int insideChanged = 0, outsideChanged = 0;
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 400; ++x)
        if (pictures[i].pixel(x, y) != pictures[i - 1].pixel(x, y))
          ++((x < 200 && y >= 100 && y < 200) ? insideChanged : outsideChanged);
    EXPECT_GT(insideChanged, 200 * 100 / 2) << i;  // most of the region is new
    EXPECT_EQ(outsideChanged, 0) << i;
  }
  stream->stopCapture([](std::optional<PlatformError>) {});
  driver.runUntilIdle();
}


// A text editor's text view fills its window at any size: when the host makes the
// window larger for a device, the text area grows with it and the status line and
// activity image keep to the bottom (and right) edge; back at its own size, the
// window is drawn exactly as before.
TEST_F(SimCaptureTest, TextPadsTextAreaAndStatusLineFollowTheWindowsSize) {
  auto rgb = [](const PixelBuffer& b, int x, int y) { return b.pixel(x, y) & 0xFFFFFFu; };
  const uint32_t paper = 0xFFFFFF, windowColor = 0xF4EFE6;
  auto window = windowElement(401, 101);
  AXElement area, status, image;
  for (auto& c : get<std::vector<AXElement>>(window, AX::children)) {
    const auto role = get<std::string>(c, AX::role);
    if (role == AX::textAreaRole) area = c;
    if (role == AX::staticTextRole) status = c;
    if (role == AX::imageRole) image = c;
  }
  auto frameOf = [&](const AXElement& e) { return get<Rect>(e, AX::frame); };
  const Rect areaBefore = frameOf(area), statusBefore = frameOf(status), imageBefore = frameOf(image);
  const PixelBuffer before = still(101, 800, 600);
  // A point inside the grown text area, well outside the one of the scene's size.
  EXPECT_EQ(rgb(before, 700, 450), paper);
  EXPECT_EQ(rgb(before, 794, 450), windowColor);

  ASSERT_EQ(ax().setAttributeValue(window, AX::size, AXValue{Size{1200, 1500}}), AXError::success);
  EXPECT_EQ(frameOf(area), (Rect{132, 110, 1176, 1400}));
  EXPECT_EQ(frameOf(status), statusBefore.offsetBy(0, 900));
  EXPECT_EQ(frameOf(image), imageBefore.offsetBy(400, 900));
  const PixelBuffer grown = still(101, 1200, 1500);
  EXPECT_EQ(rgb(grown, 1150, 1400), paper);           // the text area reaches the new corner
  EXPECT_EQ(rgb(grown, 1194, 1400), windowColor);     // with the scene's 12-point margin
  EXPECT_EQ(rgb(grown, 700, 548 + 10), paper);        // where the status line was is text area now
  EXPECT_NE(rgb(grown, 620 + 400 + 84, 548 + 900 + 20), windowColor);  // the activity image at the corner
  // The window's text is still drawn in the text area's top-left corner.
  bool ink = false;
  for (int y = 44; y < 60 && !ink; ++y)
    for (int x = 16; x < 100 && !ink; ++x) ink = rgb(grown, x, y) != paper;
  EXPECT_TRUE(ink);

  // Smaller than the scene and back again: every frame is the scene's once more.
  ASSERT_EQ(ax().setAttributeValue(window, AX::size, AXValue{Size{300, 200}}), AXError::success);
  EXPECT_EQ(get<Size>(area, AX::size), (Size{276, 100}));
  ASSERT_EQ(ax().setAttributeValue(window, AX::size, AXValue{Size{800, 600}}), AXError::success);
  EXPECT_EQ(frameOf(area), areaBefore);
  EXPECT_EQ(frameOf(status), statusBefore);
  EXPECT_EQ(frameOf(image), imageBefore);
  EXPECT_EQ(still(101, 800, 600).bytes, before.bytes);
}

TEST_F(SimCaptureTest, ElementsWithoutFollowsKeepTheirFramesAndABadFollowsIsRefused) {
  load(R"({
    "displays": [{"id": 1, "main": true, "origin": [0, 0], "modes": [{"points": [800, 600], "current": true}]}],
    "apps": [{"bundleId": "com.qorm.sim.Pad", "name": "Pad", "path": "/Applications/Pad.app",
              "policy": "regular", "running": {"pid": 410, "frontmost": true},
              "windows": [{"number": 150, "title": "Pad", "bounds": [0, 0, 400, 300],
                           "elements": [{"role": "AXTextArea", "frame": [10, 40, 380, 200], "follows": ["width"]},
                                        {"role": "AXButton", "frame": [10, 250, 80, 30], "title": "OK"}]}]}]
  })");
  mac->reshapeWindow(150, {0, 0, 600, 500});
  std::vector<Rect> frames;  // the title-bar buttons first, then the scene's elements
  for (auto& c : get<std::vector<AXElement>>(windowElement(410, 150), AX::children))
    frames.push_back(get<Rect>(c, AX::frame));
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(std::vector<Rect>(frames.end() - 2, frames.end()), (std::vector<Rect>{{10, 40, 580, 200}, {10, 250, 80, 30}}));

  auto err = mac->loadScene(boost::json::parse(R"({"apps": [{"name": "A", "running": {"pid": 7},
    "windows": [{"number": 5, "bounds": [0, 0, 10, 10], "elements": [{"role": "AXGroup", "frame": [0, 0, 5, 5], "follows": ["left"]}]}]}]})"));
  ASSERT_TRUE(err);
  EXPECT_NE(err->find("'follows' takes width, height, right and bottom"), std::string::npos) << *err;
}

// A page with a narrow layout: narrower than its `narrowBelow` its second
// column stands below the first, wider it is back beside it; the address
// field follows the width either way, and a window that opens narrow starts
// in the narrow layout.
TEST_F(SimCaptureTest, ANarrowWindowLaysItsPageOutInItsNarrowFrames) {
  auto scene = [](int width) {
    return R"({
    "displays": [{"id": 1, "main": true, "origin": [0, 0], "modes": [{"points": [1200, 900], "current": true}]}],
    "apps": [{"bundleId": "com.qorm.sim.Web", "name": "Web", "path": "/Applications/Web.app",
              "policy": "regular", "running": {"pid": 411, "frontmost": true},
              "windows": [{"number": 151, "title": "Page", "bounds": [0, 0, )" +
           std::to_string(width) + R"(, 700], "narrowBelow": 1000,
                           "elements": [{"role": "AXTextField", "frame": [90, 36, 820, 26], "follows": ["width"]},
                                        {"role": "AXTextField", "frame": [520, 244, 440, 26], "narrow": [40, 604, 440, 26]}]}]}]
  })";
  };
  auto frames = [&] {
    std::vector<Rect> out;  // the title-bar buttons first, then the scene's elements
    for (auto& c : get<std::vector<AXElement>>(windowElement(411, 151), AX::children)) out.push_back(get<Rect>(c, AX::frame));
    return std::vector<Rect>(out.end() - 2, out.end());
  };
  load(scene(1000).c_str());
  EXPECT_EQ(frames(), (std::vector<Rect>{{90, 36, 820, 26}, {520, 244, 440, 26}}));
  mac->reshapeWindow(151, {0, 0, 600, 1200});
  EXPECT_EQ(frames(), (std::vector<Rect>{{90, 36, 420, 26}, {40, 604, 440, 26}}));
  mac->reshapeWindow(151, {0, 0, 1000, 700});
  EXPECT_EQ(frames(), (std::vector<Rect>{{90, 36, 820, 26}, {520, 244, 440, 26}}));
  load(scene(500).c_str());
  EXPECT_EQ(frames(), (std::vector<Rect>{{90, 36, 820, 26}, {40, 604, 440, 26}}));
}

}  // namespace platform::sim::testing
