#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <cmath>
#include <limits>

#include "CaptureTestSupport.h"
#include "CorvaneEngine/Capture/CaptureRules.h"
#include "CorvaneEngine/Capture/CursorShapeReader.h"
#include "CorvaneEngine/Capture/FrameShade.h"
#include "CorvaneEngine/Capture/JpegEncoder.h"
#include "CorvaneEngine/Capture/ScreenCapturer.h"
#include "CorvaneEngine/Capture/SharingBadge.h"

using namespace corvane;
using namespace std::chrono_literals;
using capture_test::setPixel;
using capture_test::solid;
using platform::Rect;

namespace {

constexpr uint32_t kGrey = 0xFF808080;

std::vector<Rect> diff(const platform::PixelBuffer& a, const platform::PixelBuffer& b,
                       std::optional<std::vector<Rect>> within = std::nullopt) {
  return FrameDiff::changedRects(a.bytes.data(), size_t(a.bytesPerRow), b.bytes.data(), size_t(b.bytesPerRow),
                                 b.width, b.height, within);
}

TEST(FrameDiff, SamplesTilesOnTheGridAndJoinsRunsPerTileRow) {
  auto a = solid(100, 50, kGrey, 448);
  {
    auto b = solid(100, 50, kGrey);  // other stride, same picture
    EXPECT_TRUE(diff(*a, *b).empty());
    setPixel(*b, 1, 1, 0xFF000000);  // off the sampling grid
    EXPECT_TRUE(diff(*a, *b).empty());
    setPixel(*b, 0, 0, 0xFF000000);  // one hit is not enough
    EXPECT_TRUE(diff(*a, *b).empty());
    setPixel(*b, 4, 0, 0xFF000000);
    EXPECT_EQ(diff(*a, *b), (std::vector<Rect>{{0, 0, 32, 32}}));
  }
  {
    // A difference of exactly 24 is no hit; 25 is. Alpha never counts.
    auto b = solid(100, 50, kGrey);
    setPixel(*b, 0, 0, 0x00808080 | (0x80u + 24) << 16);
    setPixel(*b, 4, 0, 0x00808080 | (0x80u + 24) << 16);
    EXPECT_TRUE(diff(*a, *b).empty());
    setPixel(*b, 4, 0, 0xFF808080u - 25);
    EXPECT_TRUE(diff(*a, *b).empty());  // still only one hit
    setPixel(*b, 0, 0, 0xFF808080u + 25);
    EXPECT_EQ(diff(*a, *b).size(), 1u);
    auto c = solid(100, 50, 0x00808080);
    EXPECT_TRUE(diff(*a, *c).empty());
  }
  {
    // Tiles (row 0, columns 2 and 3) of a 100 x 50 frame: one clipped rectangle.
    auto b = solid(100, 50, kGrey);
    for (int x : {64, 68, 96}) setPixel(*b, x, 0, 0xFF000000);
    setPixel(*b, 96, 4, 0xFF000000);
    EXPECT_EQ(diff(*a, *b), (std::vector<Rect>{{64, 0, 36, 32}}));
  }
  {
    // The same column in two tile rows gives two rectangles.
    auto b = solid(100, 50, kGrey);
    for (int y : {0, 4, 32, 36}) setPixel(*b, 32, y, 0xFF000000);
    EXPECT_EQ(diff(*a, *b), (std::vector<Rect>{{32, 0, 32, 32}, {32, 32, 32, 18}}));
  }
}

TEST(FrameDiff, HintsLimitTheTilesCompared) {
  auto a = solid(100, 50, kGrey);
  auto b = solid(100, 50, kGrey);
  for (int x : {64, 68}) setPixel(*b, x, 0, 0xFF000000);
  EXPECT_TRUE(diff(*a, *b, std::vector<Rect>{{10, 10, 5, 5}}).empty());
  EXPECT_EQ(diff(*a, *b, std::vector<Rect>{{10, 10, 5, 5}, {70, 1, 2, 2}}), (std::vector<Rect>{{64, 0, 32, 32}}));
  // An edge exactly on a tile border also takes the next tile; empty hints give nothing to compare.
  EXPECT_EQ(FrameDiff::candidateTiles(4, 2, std::vector<Rect>{{0, 0, 32, 10}}), (std::vector<int>{0, 1}));
  EXPECT_TRUE(FrameDiff::candidateTiles(4, 2, std::vector<Rect>{{5, 5, 0, 3}}).empty());
  EXPECT_EQ(FrameDiff::candidateTiles(4, 2, std::nullopt).size(), 8u);
  // Hints far outside the frame neither crash nor select tiles beyond it.
  auto far = FrameDiff::candidateTiles(4, 2, std::vector<Rect>{{-1e12, -5, 2e12, 1e12}});
  EXPECT_EQ(far.size(), 8u);
  EXPECT_TRUE(FrameDiff::changedRects(a->bytes.data(), 400, b->bytes.data(), 400, 0, 50, std::nullopt).empty());
}

TEST(FrameFill, IncompleteRuleAndRun) {
  const platform::Size window{1000, 500};
  EXPECT_EQ(FrameFill::expectedPixels(window, 1920, 1080), (platform::Size{1920, 960}));
  EXPECT_EQ(FrameFill::expectedPixels({0, 500}, 1920, 1080), (platform::Size{1920, 1080}));
  EXPECT_TRUE(FrameFill::isIncomplete(Rect{0, 0, 998, 500}, 2.0, window, 2000, 1000));
  EXPECT_FALSE(FrameFill::isIncomplete(Rect{0, 0, 999, 500}, 2.0, window, 2000, 1000));
  EXPECT_FALSE(FrameFill::isIncomplete(std::nullopt, 2.0, window, 2000, 1000));
  EXPECT_FALSE(FrameFill::isIncomplete(Rect{0, 0, 10, 10}, std::nullopt, window, 2000, 1000));
  EXPECT_FALSE(FrameFill::isIncomplete(Rect{0, 0, 10, 10}, 0.0, window, 2000, 1000));

  const auto t0 = HostClock::wallNow();
  using V = FrameFill::Verdict;
  FrameFill::Run run;
  std::vector<std::pair<HostClock::duration, V>> steps{{0s, V::dropFirst}, {500ms, V::drop}, {2s, V::keepStale},
                                                       {2100ms, V::keep}};
  for (auto [at, want] : steps) {
    auto [next, v] = run.noting(true, t0 + at);
    EXPECT_EQ(v, want);
    run = next;
  }
  EXPECT_EQ(run.afterResize(false), run);
  EXPECT_EQ(run.afterResize(true), FrameFill::Run{});
  EXPECT_EQ(run.noting(false, t0 + 3s).first, FrameFill::Run{});
  EXPECT_EQ(FrameFill::Run{}.accepted().noting(true, t0).second, V::keep);
}

TEST(CaptureRegion, ResizeUsesLiveOriginElseRecorded) {
  auto r = CaptureRegion::started({1600, 100, 800, 600}, {1512, 0});
  EXPECT_EQ(r.sourceRect, (Rect{88, 100, 800, 600}));
  auto moved = r.proposingResize({1600, 100, 900, 700}, {1400, 0, 1920, 1080});
  EXPECT_EQ(moved.requestedRect(), (Rect{200, 100, 900, 700}));
  EXPECT_EQ(moved.settled(false), r);
  EXPECT_EQ(r.resizing({1600, 100, 900, 700}, {}).sourceRect, (Rect{88, 100, 900, 700}));
}

TEST(DesktopShape, FromArea) {
  struct Case { int64_t w, h; std::optional<DesktopShape> want; };
  std::vector<Case> cases{{1170, 2532, DesktopShape{1170, 2532}}, {390, 844, DesktopShape{640, 1384}},
                          {2000, 4000, DesktopShape{1600, 3200}}, {100, 1000, std::nullopt},
                          {0, 500, std::nullopt}, {-1, 500, std::nullopt}};
  for (auto& c : cases) EXPECT_EQ(DesktopShape::fromArea(c.w, c.h), c.want) << c.w << "x" << c.h;
  EXPECT_EQ((DesktopShape{1384, 640}.pointWidth()), 692);
}

TEST(DesktopShape, OrientationCaptureWidthAndGrace) {
  const DesktopShape portrait{640, 1384}, tall{1170, 2532}, landscape{2532, 1170}, square{1000, 1000};
  EXPECT_TRUE(portrait.sameOrientation(tall));
  EXPECT_FALSE(portrait.sameOrientation(landscape));
  EXPECT_TRUE(landscape.sameOrientation(square));  // a square shape is not portrait
  EXPECT_FALSE(portrait.sameOrientation(std::nullopt));
  EXPECT_FALSE(square.sameOrientation(std::nullopt));
  EXPECT_EQ(tall.captureWidth(), 1170);
  EXPECT_EQ(tall.pointHeight(), 1266);
  EXPECT_EQ(DesktopShape::dropGrace, std::chrono::seconds(10));
}

TEST(DesktopShapePlan, WantedKeptAndSteps) {
  using Step = DesktopShapePlan::Step;
  const DesktopShape portrait{640, 1384}, tall{1170, 2532}, landscape{1600, 900}, square{1000, 1000};
  struct Wanting {
    std::optional<DesktopShape> requested;
    bool open, drives;
    std::optional<DesktopShape> wanted;
    bool kept;
  } wanting[] = {
      {portrait, true, true, portrait, true},
      {landscape, true, true, std::nullopt, true},  // kept on record, never wanted
      {square, true, true, std::nullopt, true},
      {portrait, false, true, std::nullopt, false},
      {portrait, true, false, std::nullopt, false},
      {std::nullopt, true, true, std::nullopt, false},
  };
  for (const auto& c : wanting) {
    EXPECT_EQ(DesktopShapePlan::wanted(c.requested, c.open, c.drives), c.wanted);
    EXPECT_EQ(DesktopShapePlan::keepsRequest(c.requested, c.open, c.drives), c.kept);
  }

  struct Stepping {
    std::optional<DesktopShape> wanted, current;
    Step step;
  } steps[] = {
      {std::nullopt, tall, Step::removing()},
      {std::nullopt, std::nullopt, Step::keeping()},
      {portrait, std::nullopt, Step::applying(portrait)},
      {portrait, DesktopShape{2532, 1170}, Step::applying(portrait)},
      {portrait, tall, Step::keeping()},  // same orientation, other size
  };
  for (const auto& c : steps) EXPECT_EQ(DesktopShapePlan::step(c.wanted, c.current), c.step);
}

TEST(OwnApps, MembershipIsExact) {
  EXPECT_TRUE(OwnApps::isOwn(std::string("com.qorm.vorn.host")));
  EXPECT_TRUE(OwnApps::isOwn(std::string("com.qorm.vorn")));
  EXPECT_FALSE(OwnApps::isOwn(std::string("com.qorm.vorn.host.rodazi")));
  EXPECT_FALSE(OwnApps::isOwn(std::nullopt));
  EXPECT_EQ(OwnApps::hiddenOwners().size(), 9u);
  EXPECT_TRUE(OwnApps::hiddenOwners().count("Dock"));
  EXPECT_FALSE(OwnApps::hiddenOwners().count("Finder"));
}

TEST(SharingBadge, OffsetsKeepOnlyBadgesOfTheWindowsOwner) {
  using W = SharingBadge::Window;
  const Rect target{100, 100, 800, 600};
  std::vector<W> windows{
      {7, 1, 0, target},
      {7, 2, 0, {200, 110, 66.9, 19.2}},  // a badge
      {7, 3, 0, {300, 110, 67.5, 20}},    // too wide
      {7, 4, 3, {400, 110, 66, 20}},      // wrong layer
      {8, 5, 0, {500, 110, 66, 20}},      // other process
      {7, 6, 0, {870, 110, 66, 20}},      // sticks out of the window
      {7, 7, 0, {834, 680, 66, 20}},      // touches the bottom-right corner: inside
  };
  auto found = SharingBadge::offsets(windows, 7, 1);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (Rect{100, 10, 66.9, 19.2}));
  EXPECT_EQ(found[1], (Rect{734, 580, 66, 20}));
  EXPECT_TRUE(SharingBadge::offsets(windows, 7, 99).empty());
}

TEST(SharingBadge, PixelAreasAndPainting) {
  // x 10.4 points in a 2x frame starts at pixel 20 and ends at ceil of the scaled right edge.
  auto area = SharingBadge::pixelArea({10.4, 0, 66, 20}, {400, 300}, 800, 600);
  ASSERT_TRUE(area);
  EXPECT_EQ(*area, (SharingBadge::PixelArea{20, 0, 133, 40}));  // right edge ceil(152.8) = 153
  EXPECT_EQ(SharingBadge::pixelArea({380, 0, 66, 20}, {400, 300}, 800, 600)->width, 40);  // cut at the last column
  EXPECT_FALSE(SharingBadge::pixelArea({500, 0, 66, 20}, {400, 300}, 800, 600));
  EXPECT_FALSE(SharingBadge::pixelArea({0, 0, 66, 20}, {0, 300}, 800, 600));

  auto pb = solid(80, 60, kGrey, 400);
  setPixel(*pb, 10, 10, 0xFF112233);  // the badge's own top-left pixel
  setPixel(*pb, 79, 15, 0xFF445566);  // the last column, beside a rectangle at the right edge
  CaptureBuffer buf(pb);
  SharingBadge::cover(buf, std::vector<Rect>{{5, 5, 5, 5}}, {40, 30});  // 2x: pixels 10..20
  EXPECT_EQ(pb->pixel(10, 10), 0xFF112233u);
  EXPECT_EQ(pb->pixel(19, 19), 0xFF112233u);
  EXPECT_EQ(pb->pixel(20, 20), kGrey);
  SharingBadge::coverBeside(buf, {30, 5, 10, 5}, {40, 30});  // pixels 60..80, sample at column 79, row 15
  EXPECT_EQ(pb->pixel(60, 10), 0xFF445566u);
  // Padding is never painted; other formats are left alone.
  EXPECT_EQ(pb->bytes[size_t(80 * 4)], 0xEE);
  auto yuv = solid(8, 8, kGrey);
  yuv->pixelFormat = 0x34323076;  // '420v'
  SharingBadge::cover(CaptureBuffer(yuv), std::vector<SharingBadge::PixelArea>{{0, 0, 4, 4}});
  setPixel(*yuv, 0, 0, kGrey);
  EXPECT_EQ(yuv->pixel(1, 1), kGrey);
}

TEST(FrameShade, GridSamplesDecideBlack) {
  auto dark = solid(64, 64, 0xFF080808);
  EXPECT_EQ(FrameShade::isBlack(CaptureBuffer(dark)), true);
  setPixel(*dark, 0, 0, 0xFFFFFFFF);  // row 0 is never sampled
  setPixel(*dark, 5, 2, 0xFFFFFFFF);
  EXPECT_EQ(FrameShade::isBlack(CaptureBuffer(dark)), true);
  for (uint32_t px : {0xFF080809u, 0xFF080908u, 0xFF090808u}) {
    auto one = solid(64, 64, 0xFF080808);
    setPixel(*one, 63, 63, px);
    EXPECT_EQ(FrameShade::isBlack(CaptureBuffer(one)), false);
  }
  EXPECT_EQ(FrameShade::isBlack(CaptureBuffer(solid(1, 1, 0x00000000))), true);
  EXPECT_EQ(FrameShade::isBlack(CaptureBuffer(solid(1, 1, 0x00000900))), false);
  auto yuv = solid(4, 4, 0);
  yuv->pixelFormat = 0x34323076;
  EXPECT_EQ(FrameShade::isBlack(CaptureBuffer(yuv)), std::nullopt);
  auto empty = std::make_shared<platform::PixelBuffer>();
  empty->width = empty->height = 4;
  EXPECT_EQ(FrameShade::isBlack(CaptureBuffer(empty)), std::nullopt);

  const auto t0 = HostClock::wallNow();
  FrameShade::Watch watch;
  EXPECT_TRUE(watch.isDue(t0));
  EXPECT_EQ(watch.noting(true, t0), (std::optional<FrameShade::Change>(FrameShade::WentBlack{})));
  EXPECT_FALSE(watch.isDue(t0 + 499ms));
  EXPECT_EQ(watch.noting(true, t0 + 500ms), std::nullopt);
  EXPECT_EQ(watch.noting(false, t0 + 2250ms), (std::optional<FrameShade::Change>(FrameShade::CameBack{2.25})));
  EXPECT_EQ(watch.blackSince, std::nullopt);
}

TEST(SystemAudio, Pcm16FromPlanarAndInterleavedFloats) {
  platform::AudioSample planar;
  planar.format = {48000, 2, true, true};
  planar.buffers = {std::vector<float>{0.0f, 0.5f, 1.0f, 2.0f}, std::vector<float>{-0.5f, -1.0f, -2.0f, 0.25f}};
  auto bytes = ScreenCapturer::pcm16(planar);
  ASSERT_TRUE(bytes);
  std::vector<int16_t> got(bytes->size() / 2);
  std::memcpy(got.data(), bytes->data(), bytes->size());
  const std::vector<int16_t> want{0, -16383, 16383, -32767, 32767, -32767, 32767, 8191};
  EXPECT_EQ(got, want);
  // Little-endian bytes: -16383 is 0xC001.
  EXPECT_EQ((*bytes)[2], 0x01);
  EXPECT_EQ((*bytes)[3], 0xC0);

  platform::AudioSample interleaved;
  interleaved.format = {48000, 2, true, false};
  interleaved.buffers = {std::vector<float>{0.0f, -0.5f, 0.5f, -1.0f, 1.0f, -2.0f, 2.0f, 0.25f,
                                            std::numeric_limits<float>::quiet_NaN()}};
  auto ib = ScreenCapturer::pcm16(interleaved);
  ASSERT_TRUE(ib);
  std::vector<int16_t> ig(ib->size() / 2);
  std::memcpy(ig.data(), ib->data(), ib->size());
  auto wantNaN = want;
  wantNaN.push_back(32767);
  EXPECT_EQ(ig, wantNaN);

  // A channel without data is silent; a shorter channel is read only as far as it goes.
  platform::AudioSample gap = planar;
  gap.buffers[1] = std::nullopt;
  auto gb = ScreenCapturer::pcm16(gap);
  ASSERT_TRUE(gb);
  for (size_t i = 1; i < gb->size() / 2; i += 2) EXPECT_EQ(int16_t((*gb)[i * 2] | (*gb)[i * 2 + 1] << 8), 0);
  platform::AudioSample shortRight = planar;
  shortRight.buffers[1] = std::vector<float>{1.0f};
  auto sb = ScreenCapturer::pcm16(shortRight);
  ASSERT_TRUE(sb);
  EXPECT_EQ(sb->size(), 16u);

  platform::AudioSample integer = planar;
  integer.format.isFloat = false;
  EXPECT_FALSE(ScreenCapturer::pcm16(integer));
  platform::AudioSample none = planar;
  none.format.channelsPerFrame = 0;
  EXPECT_FALSE(ScreenCapturer::pcm16(none));
  platform::AudioSample missing = planar;
  missing.buffers.resize(1);
  EXPECT_FALSE(ScreenCapturer::pcm16(missing));
  platform::AudioSample empty = planar;
  empty.buffers = {std::vector<float>{}, std::vector<float>{}};
  auto eb = ScreenCapturer::pcm16(empty);
  ASSERT_TRUE(eb);
  EXPECT_TRUE(eb->empty());
}

TEST(StreamConfiguration, HeightAndFrameInterval) {
  EXPECT_EQ(ScreenCapturer::captureHeight(1000, 1512, 982), 648);
  EXPECT_EQ(ScreenCapturer::captureHeight(1000, 1000, 1), 2);  // 1 gives 2
  EXPECT_EQ(ScreenCapturer::captureHeight(1000, 1000, 3), 2);  // 3 rounds down to 2
  for (int fps : {0, 1}) EXPECT_EQ(ScreenCapturer::configuration(10, 10, {}, fps, true).minimumFrameInterval, 900ms);
  auto c = ScreenCapturer::configuration(1000, 648, Rect{1, 2, 3, 4}, 30, false);
  EXPECT_EQ(c.minimumFrameInterval, 30ms);
  EXPECT_EQ(c.queueDepth, 5);
  EXPECT_FALSE(c.showsCursor);
  EXPECT_TRUE(c.capturesAudio && c.excludesCurrentProcessAudio);
  EXPECT_EQ(c.sampleRate, 48000);
  EXPECT_EQ(c.channelCount, 2);
  EXPECT_EQ(c.sourceRect, (Rect{1, 2, 3, 4}));
}

std::pair<int, int> jpegSize(const std::vector<uint8_t>& data) {
  tjhandle h = tjInitDecompress();
  int w = 0, ht = 0, sub = 0, cs = 0;
  int rc = tjDecompressHeader3(h, data.data(), (unsigned long)data.size(), &w, &ht, &sub, &cs);
  tjDestroy(h);
  return rc == 0 ? std::pair{w, ht} : std::pair{-1, -1};
}

TEST(JpegEncoder, NarrowsButNeverEnlarges) {
  JpegEncoder encoder;
  CaptureBuffer big(solid(2400, 1500, 0xFF3366CC, 2400 * 4 + 64));
  struct Case { std::optional<int> maxWidth; std::pair<int, int> size; };
  for (auto c : std::vector<Case>{{1200, {1200, 750}}, {3000, {2400, 1500}}, {std::nullopt, {2400, 1500}},
                                  {2400, {2400, 1500}}}) {
    auto data = encoder.encode(big, 0.7, c.maxWidth);
    ASSERT_TRUE(data);
    EXPECT_EQ(jpegSize(*data), c.size);
  }
  auto yuv = solid(16, 16, 0);
  yuv->pixelFormat = 0x34323076;
  EXPECT_FALSE(encoder.encode(CaptureBuffer(yuv), 0.7));
  EXPECT_FALSE(encoder.encode(CaptureBuffer(), 0.7));
  auto shot = JpegEncoding::data(CaptureBuffer(solid(64, 48, kGrey)), 0.6);
  ASSERT_TRUE(shot);
  EXPECT_EQ(jpegSize(*shot), (std::pair{64, 48}));
}

TEST(CursorShapeReader, MatchesByHotSpotAndSizeElseBytes) {
  platform::CursorImage beam{{4, 9}, {9, 18}, std::string("beam")};
  EXPECT_TRUE(CursorShapeReader::matches({{4, 9}, {9, 18}, std::nullopt}, beam));  // custom, same shape
  EXPECT_TRUE(CursorShapeReader::matches({{0, 0}, {9, 18}, std::string("beam")}, beam));
  EXPECT_FALSE(CursorShapeReader::matches({{0, 0}, {9, 18}, std::nullopt}, beam));
  EXPECT_FALSE(CursorShapeReader::matches({{0, 0}, {9, 18}, std::string("hand")}, beam));
  EXPECT_EQ(CursorShapeReader(nullptr).current(), CursorShape::arrow);
}

}  // namespace
