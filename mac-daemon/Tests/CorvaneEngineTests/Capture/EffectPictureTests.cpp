#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "CorvaneCore/Base64.h"
#include "CorvaneEngine/Capture/EffectPicture.h"
#include "platform/ScreenCapture.h"

using namespace corvane;
namespace EI = corvane::EffectImage;

namespace {

struct EffectBgr {
  int b, g, r;
};

constexpr EffectBgr effectBlue{200, 60, 30};
constexpr EffectBgr effectRed{20, 30, 220};

// A frame of one colour with `rect` painted in another, rows padded past the width.
PixelBuffer effectFrame(int64_t w, int64_t h, EffectBgr fill, std::optional<EI::Rect> rect = std::nullopt,
                        EffectBgr paint = effectRed, std::size_t padding = 64) {
  PixelBuffer p;
  p.width = w;
  p.height = h;
  p.stride = std::size_t(w) * 4 + padding;
  auto store = std::make_shared<std::vector<uint8_t>>(p.stride * std::size_t(h), 0xEE);
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      const bool in = rect && x >= rect->x && x < rect->x + rect->width && y >= rect->y && y < rect->y + rect->height;
      const EffectBgr c = in ? paint : fill;
      uint8_t* px = store->data() + std::size_t(y) * p.stride + std::size_t(x) * 4;
      px[0] = uint8_t(c.b);
      px[1] = uint8_t(c.g);
      px[2] = uint8_t(c.r);
      px[3] = 0xFF;
    }
  p.pixels = std::shared_ptr<const uint8_t>(store, store->data());
  return p;
}

struct EffectDecoded {
  int width = 0, height = 0;
  std::vector<uint8_t> bgrx;
  EffectBgr at(int x, int y) const {
    const uint8_t* p = bgrx.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
    return {p[0], p[1], p[2]};
  }
};

EffectDecoded effectDecode(const std::vector<uint8_t>& jpeg) {
  EffectDecoded out;
  tjhandle h = tjInitDecompress();
  int sub = 0, cs = 0;
  if (tjDecompressHeader3(h, jpeg.data(), (unsigned long)jpeg.size(), &out.width, &out.height, &sub, &cs) == 0) {
    out.bgrx.resize(std::size_t(out.width) * std::size_t(out.height) * 4);
    if (tjDecompress2(h, jpeg.data(), (unsigned long)jpeg.size(), out.bgrx.data(), out.width, 0, out.height,
                      TJPF_BGRX, 0) != 0)
      out = {};
  }
  tjDestroy(h);
  return out;
}

// JPEG keeps colours close, not exact.
::testing::AssertionResult effectNear(EffectBgr got, EffectBgr want, int tolerance = 24) {
  if (std::abs(got.b - want.b) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
      std::abs(got.r - want.r) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << got.b << "," << got.g << "," << got.r << " want " << want.b << ","
                                       << want.g << "," << want.r;
}

}  // namespace

TEST(EffectPicture, ImageCopiesOnlyTheCropRows) {
  // Every pixel names its own place, so a wrong row or column shows.
  PixelBuffer frame = effectFrame(20, 10, effectBlue);
  auto* bytes = const_cast<uint8_t*>(frame.pixels.get());
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      bytes[std::size_t(y) * frame.stride + std::size_t(x) * 4] = uint8_t(x);
      bytes[std::size_t(y) * frame.stride + std::size_t(x) * 4 + 1] = uint8_t(y);
    }
  struct Case {
    const char* name;
    std::optional<EI::Rect> crop;
    std::optional<EI::Rect> got;  // in whole pixels; nothing when no image
  } cases[] = {
      {"whole frame", std::nullopt, EI::Rect{0, 0, 20, 10}},
      {"inside", EI::Rect{3, 2, 5, 4}, EI::Rect{3, 2, 5, 4}},
      {"fractions round outward", EI::Rect{2.5, 1.5, 5, 4}, EI::Rect{2, 1, 6, 5}},
      {"clipped at the right and bottom", EI::Rect{15, 8, 10, 10}, EI::Rect{15, 8, 5, 2}},
      {"clipped at the left and top", EI::Rect{-4, -4, 6, 5}, EI::Rect{0, 0, 2, 1}},
      {"outside", EI::Rect{20, 0, 5, 5}, std::nullopt},
      {"empty", EI::Rect{4, 4, 0, 3}, std::nullopt},
      {"not a number", EI::Rect{std::nan(""), 0, 5, 5}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto image = EI::image(frame.pixels.get(), frame.stride, 20, 10, c.crop);
    ASSERT_EQ(image.has_value(), c.got.has_value()) << c.name;
    if (!image) continue;
    EXPECT_EQ(image->width, int64_t(c.got->width)) << c.name;
    EXPECT_EQ(image->height, int64_t(c.got->height)) << c.name;
    EXPECT_EQ(image->stride, std::size_t(c.got->width) * 4) << c.name;
    for (int64_t y = 0; y < image->height; ++y)
      for (int64_t x = 0; x < image->width; ++x) {
        const uint8_t* p = image->pixels.get() + std::size_t(y) * image->stride + std::size_t(x) * 4;
        ASSERT_EQ(p[0], uint8_t(c.got->x + double(x))) << c.name;
        ASSERT_EQ(p[1], uint8_t(c.got->y + double(y))) << c.name;
      }
  }
  EXPECT_FALSE(EI::image(nullptr, 80, 20, 10, std::nullopt));
  EXPECT_FALSE(EI::image(frame.pixels.get(), 79, 20, 10, std::nullopt));  // rows shorter than the width
  EXPECT_FALSE(EI::image(frame.pixels.get(), frame.stride, 0, 10, std::nullopt));
}

TEST(EffectPicture, ComposedPairShowsBeforeGapAndAfter) {
  // A 40 x 40 change at (480, 380) of a 1000 x 800 frame: the crop is (436, 336, 128, 128).
  const EI::Rect change{480, 380, 40, 40};
  PixelBuffer before = effectFrame(1000, 800, effectBlue);
  PixelBuffer after = effectFrame(1000, 800, effectBlue, change);
  auto plan = EI::plan({AXFrame{0.48, 0.475, 0.04, 0.05}}, 1000, 800, EI::Size{1000, 800});
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->crop, (EI::Rect{436, 336, 128, 128}));
  auto beforeCut = EI::image(before.pixels.get(), before.stride, 1000, 800, plan->crop);
  auto afterCut = EI::image(after.pixels.get(), after.stride, 1000, 800, plan->crop);
  ASSERT_TRUE(beforeCut && afterCut);
  auto canvas = EI::compose(beforeCut, *afterCut, *plan);
  ASSERT_TRUE(canvas);
  auto jpeg = EI::jpeg(*canvas, 0.9);
  ASSERT_TRUE(jpeg);
  auto d = effectDecode(*jpeg);
  EXPECT_EQ(d.width, 264);
  EXPECT_EQ(d.height, 128);
  EXPECT_TRUE(effectNear(d.at(64, 64), effectBlue));         // the before half: no change yet
  for (int x = 130; x <= 133; ++x) EXPECT_TRUE(effectNear(d.at(x, 64), {128, 128, 128}, 12)) << x;  // the gap
  EXPECT_TRUE(effectNear(d.at(136 + 64, 64), effectRed));    // the after half where the change was
  EXPECT_TRUE(effectNear(d.at(136 + 10, 10), effectBlue));   // and around it
  EXPECT_TRUE(effectNear(d.at(263, 127), effectBlue));

  // A pair without its before picture is no picture.
  EXPECT_FALSE(EI::compose(std::nullopt, *afterCut, *plan));
  EXPECT_FALSE(EI::compose(beforeCut, PixelBuffer{}, *plan));
}

TEST(EffectPicture, ScaledPicturesKeepTheirPlannedSize) {
  struct Case {
    const char* name;
    int64_t w, h;
    EI::Rect change;
    bool withBefore;
    int width, height;
  } cases[] = {
      // 2000 x 128 crop scaled by 0.384 into one after picture.
      {"wide band without before", 2400, 1600, EI::Rect{224, 774, 1952, 52}, false, 768, 49},
      // 448 x 368 crop: each half 380 x 312.
      {"large pair", 1000, 800, EI::Rect{200, 240, 400, 320}, true, 768, 312},
  };
  for (const auto& c : cases) {
    PixelBuffer frame = effectFrame(c.w, c.h, effectBlue, c.change);
    std::vector<AXFrame> changed{AXFrame{c.change.x / double(c.w), c.change.y / double(c.h),
                                         c.change.width / double(c.w), c.change.height / double(c.h)}};
    std::optional<EffectBase> base;
    if (c.withBefore) base = EffectBase{41, effectFrame(c.w, c.h, effectBlue)};
    auto effect = EI::effect(frame, changed, base ? &*base : nullptr, 0.8);
    ASSERT_TRUE(effect) << c.name;
    EXPECT_EQ(effect->width, c.width) << c.name;
    EXPECT_EQ(effect->height, c.height) << c.name;
    EXPECT_EQ(effect->base, c.withBefore ? std::optional<int64_t>(41) : std::nullopt) << c.name;
    auto d = effectDecode(effect->jpeg);
    EXPECT_EQ(d.width, c.width) << c.name;
    EXPECT_EQ(d.height, c.height) << c.name;
    // The changed part sits in the middle of the (after) picture.
    const int afterLeft = effect->side ? int(*effect->side) + 8 : 0;
    const int afterWidth = effect->side ? int(*effect->side) : c.width;
    EXPECT_TRUE(effectNear(d.at(afterLeft + afterWidth / 2, c.height / 2), effectRed)) << c.name;
    if (effect->side) EXPECT_TRUE(effectNear(d.at(afterWidth / 2, c.height / 2), effectBlue)) << c.name;
    auto json = effect->json();
    EXPECT_EQ(Base64::decode(json.at("image").as_string()), effect->jpeg) << c.name;
  }
}

TEST(EffectPicture, WholeStepAnswersNothingInsteadOfFailing) {
  PixelBuffer frame = effectFrame(1000, 800, effectBlue);
  const std::vector<AXFrame> spot{AXFrame{0.5, 0.5, 0.01, 0.01}};
  EXPECT_FALSE(EI::effect(frame, {}, nullptr, 0.8));                         // nothing changed
  EXPECT_FALSE(EI::effect(frame, {AXFrame{2, 2, 0.1, 0.1}}, nullptr, 0.8));  // outside the frame
  EXPECT_FALSE(EI::effect(PixelBuffer{}, spot, nullptr, 0.8));               // no picture
  // A before picture of another size gives an after picture, but keeps its sequence number.
  const EffectBase resizedBase{7, effectFrame(999, 800, effectBlue)};
  auto resized = EI::effect(frame, spot, &resizedBase, 0.8);
  ASSERT_TRUE(resized);
  EXPECT_EQ(resized->kind, EI::Kind::after);
  EXPECT_EQ(resized->reason, EI::Reason::resized);
  EXPECT_EQ(resized->base, 7);
  EXPECT_EQ(resized->side, std::nullopt);
  // The caller's quality reaches the encoder.
  PixelBuffer noisy = effectFrame(300, 200, effectBlue);
  auto* bytes = const_cast<uint8_t*>(noisy.pixels.get());
  uint32_t seed = 1;
  for (std::size_t i = 0; i < noisy.stride * 200; ++i) {
    seed = seed * 1664525u + 1013904223u;
    bytes[i] = uint8_t(seed >> 24);
  }
  auto low = EI::jpeg(noisy, 0.1), high = EI::jpeg(noisy, 0.95);
  ASSERT_TRUE(low && high);
  EXPECT_LT(low->size() * 2, high->size());
  EXPECT_EQ(effectDecode(*low).width, 300);
}

// A captured frame is read only when it is 32-bit BGRA in one plane and its
// memory holds every row it claims; any other frame gives no picture.
TEST(EffectPicture, OnlyAReadableOnePlaneBgraFrameGivesAPicture) {
  const std::vector<AXFrame> spot{AXFrame{0.4, 0.4, 0.1, 0.1}};
  auto captured = [](uint8_t level) {
    auto pixels = std::make_shared<platform::PixelBuffer>();
    pixels->width = 400;
    pixels->height = 300;
    pixels->bytesPerRow = 400 * 4;
    pixels->bytes.assign(std::size_t(400) * 300 * 4, level);
    return pixels;
  };
  struct Case {
    const char* what;
    std::function<void(platform::PixelBuffer&)> change;
    bool pictured;
  };
  const Case cases[] = {
      {"one-plane BGRA", [](platform::PixelBuffer&) {}, true},
      {"BGRA in planes", [](platform::PixelBuffer& p) { p.planar = true; }, false},
      {"another format in one plane", [](platform::PixelBuffer& p) { p.pixelFormat = 0x34323076; }, false},
      {"memory shorter than its rows", [](platform::PixelBuffer& p) { p.bytes.resize(p.bytes.size() - 1); }, false},
      {"rows shorter than the width", [](platform::PixelBuffer& p) { p.bytesPerRow = 399 * 4; }, false},
      {"no memory", [](platform::PixelBuffer& p) { p.bytes.clear(); }, false},
  };
  const EffectBase base{12, effectFrame(400, 300, effectBlue)};
  for (const auto& c : cases) {
    auto pixels = captured(0x40);
    c.change(*pixels);
    const CaptureBuffer frame(pixels);
    const auto after = EffectFrames::picture(frame, nullptr, spot, 0.8);
    const auto pair = EffectFrames::picture(frame, &base, spot, 0.8);
    EXPECT_EQ(after.has_value(), c.pictured) << c.what;
    EXPECT_EQ(pair.has_value(), c.pictured) << c.what;
    if (!c.pictured || !after || !pair) continue;
    EXPECT_EQ(after->kind, EI::Kind::after) << c.what;
    EXPECT_EQ(after->base, std::nullopt) << c.what;
    EXPECT_EQ(pair->kind, EI::Kind::pair) << c.what;
    EXPECT_EQ(pair->base, 12) << c.what;
  }
  // Nothing changed inside the frame: no picture even from a good one.
  EXPECT_FALSE(EffectFrames::picture(CaptureBuffer(captured(0x40)), &base, {AXFrame{1.5, 1.5, 0.2, 0.2}}, 0.8));
}
