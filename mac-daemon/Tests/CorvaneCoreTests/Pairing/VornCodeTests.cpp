#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "CorvaneCore/Pairing/VornCode.h"
#include "Fixture.h"

using namespace corvane;

// ------------------------------------------------------------------- layout

TEST(VornCode, LayoutIsTheSharedFormat) {
  EXPECT_EQ(VornCode::layoutCandidates(), 675);
  const auto& pos = VornCode::positions();
  ASSERT_EQ(pos.size(), 72u);
  EXPECT_NEAR(pos[0].x, -0.343622, 5e-7);
  EXPECT_NEAR(pos[0].y, -0.000625, 5e-7);
  EXPECT_NEAR(pos[1].x, 0.724584, 5e-7);
  EXPECT_NEAR(pos[2].y, -0.406668, 5e-7);
  EXPECT_NEAR(pos[71].x, 0.030645, 5e-7);
  EXPECT_NEAR(pos[71].y, -0.502887, 5e-7);
  const auto& expected = pairing_test::vectors().at("layout").as_object();
  EXPECT_EQ(expected.at("candidates").to_number<int>(), VornCode::layoutCandidates());
  const auto& list = expected.at("positions").as_array();
  for (std::size_t i = 0; i < pos.size(); ++i) {
    EXPECT_NEAR(pos[i].x, list[i].as_array()[0].as_double(), 1e-12) << i;
    EXPECT_NEAR(pos[i].y, list[i].as_array()[1].as_double(), 1e-12) << i;
  }
  auto anchors = VornCode::anchors();
  const int signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(anchors[k].x, signs[k][0] * 0.43840620433565945, 1e-12);
    EXPECT_NEAR(anchors[k].y, signs[k][1] * 0.43840620433565945, 1e-12);
  }
  for (std::size_t i = 0; i < pos.size(); ++i) {
    double r = std::hypot(pos[i].x, pos[i].y);
    EXPECT_GE(r, 0.1);
    EXPECT_LT(r, 1.0);
    for (const auto& a : anchors) EXPECT_GE(std::hypot(pos[i].x - a.x, pos[i].y - a.y), 0.183);
    for (std::size_t j = i + 1; j < pos.size(); ++j) EXPECT_GE(std::hypot(pos[i].x - pos[j].x, pos[i].y - pos[j].y), 0.16);
  }
}

TEST(VornCode, BitsAndCheck) {
  for (const auto& c : pairing_test::vectors().at("crc24").as_array())
    EXPECT_EQ(VornCode::crc24(c.at("value").to_number<uint64_t>()), c.at("crc").to_number<uint32_t>());
  for (uint64_t v : {uint64_t{0}, uint64_t{1}, uint64_t{0xFFFFFFFFFFFF}, uint64_t{0x123456789ABC}}) {
    auto b = VornCode::bits(v);
    ASSERT_EQ(b.size(), 72u);
    EXPECT_EQ(VornCode::secret(b), v);
    for (int i = 0; i < 72; ++i) {
      auto flipped = b;
      flipped[i] = !flipped[i];
      EXPECT_FALSE(VornCode::secret(flipped)) << v << " bit " << i;
    }
    auto shortBits = b;
    shortBits.pop_back();
    EXPECT_FALSE(VornCode::secret(shortBits));
    auto longBits = b;
    longBits.push_back(false);
    EXPECT_FALSE(VornCode::secret(longBits));
  }
  EXPECT_EQ(VornCode::bits(0xABCD'0000'0000'0001ULL), VornCode::bits(1));
  EXPECT_TRUE(VornCode::bits(0x800000000000)[0]);
}

TEST(VornCode, DotsAndSpecks) {
  uint64_t secret = 0x5A5A12345678;
  auto small = VornCode::dots(secret, [](int) { return -0.5; });
  auto big = VornCode::dots(secret, [](int) { return 7.0; });
  auto nan = VornCode::dots(secret, [](int) { return std::nan(""); });
  ASSERT_EQ(small.size(), 76u);
  auto bits = VornCode::bits(secret);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(small[k].kind, VornCode::Kind::anchor);
    EXPECT_DOUBLE_EQ(small[k].radius, 0.085);
  }
  for (int i = 0; i < 72; ++i) {
    const auto& s = small[4 + i];
    EXPECT_EQ(s.kind, VornCode::Kind::data);
    EXPECT_EQ(s.bit, bits[i]);
    EXPECT_EQ(s.position, VornCode::positions()[i]);
    EXPECT_DOUBLE_EQ(s.radius, bits[i] ? 0.04 : 0.016);
    EXPECT_DOUBLE_EQ(big[4 + i].radius, bits[i] ? 0.062 : 0.028);
    EXPECT_DOUBLE_EQ(nan[4 + i].radius, s.radius);
  }
  EXPECT_EQ(VornCode::specks(std::sqrt(12.0) - 1e-9), 2);
  EXPECT_EQ(VornCode::specks(0), 2);
  EXPECT_EQ(VornCode::specks(4), 4);
  EXPECT_EQ(VornCode::specks(10), 25);
}

// ------------------------------------------------------------------- reader

namespace {

struct Scene {
  int width = 640, height = 600;
  double scale = 240;  // pixels per code unit
  double angle = 0;    // radians
  bool mirror = false;
  double cx = 320, cy = 300;
  int background = 232, ink = 28;
  double breath = 0.5;
  int blur = 0;
  int noise = 0;  // uniform, +-noise
  uint32_t seed = 7;
};

// Draws the code with 4x4 supersampled discs, then blurs and adds noise.
std::vector<uint8_t> render(uint64_t secret, const Scene& s) {
  std::vector<double> cover(static_cast<std::size_t>(s.width) * s.height, 0.0);
  for (const auto& dot : VornCode::dots(secret, [&](int) { return s.breath; })) {
    double x = s.mirror ? -dot.position.x : dot.position.x, y = dot.position.y;
    double rx = x * std::cos(s.angle) - y * std::sin(s.angle), ry = x * std::sin(s.angle) + y * std::cos(s.angle);
    double px = s.cx + rx * s.scale, py = s.cy - ry * s.scale, r = dot.radius * s.scale;
    for (int yy = std::max(0, int(py - r - 1)); yy <= std::min(s.height - 1, int(py + r + 1)); ++yy)
      for (int xx = std::max(0, int(px - r - 1)); xx <= std::min(s.width - 1, int(px + r + 1)); ++xx) {
        int inside = 0;
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx) {
            double dx = xx + (sx + 0.5) / 4 - px, dy = yy + (sy + 0.5) / 4 - py;
            if (dx * dx + dy * dy <= r * r) ++inside;
          }
        auto& c = cover[static_cast<std::size_t>(yy) * s.width + xx];
        c = std::min(1.0, c + inside / 16.0);
      }
  }
  std::vector<uint8_t> img(cover.size());
  for (std::size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(std::lround(s.background + (s.ink - s.background) * cover[i]));
  if (s.blur > 0) img = VornCodeImage::blur(img, s.width, s.height, s.blur);
  if (s.noise > 0) {
    uint32_t state = s.seed;
    for (auto& p : img) {
      state = state * 1664525u + 1013904223u;
      int n = static_cast<int>((state >> 8) % (2 * s.noise + 1)) - s.noise;
      p = static_cast<uint8_t>(std::clamp(int(p) + n, 0, 255));
    }
  }
  return img;
}

}  // namespace

TEST(VornCodeReader, ReadsDrawnCodes) {
  const uint64_t secret = 0x9E37'79B9'7F4A;
  struct Case {
    const char* name;
    Scene scene;
  };
  std::vector<Case> cases;
  cases.push_back({"upright", {}});
  { Scene s; s.angle = std::numbers::pi / 2; cases.push_back({"quarter turn", s}); }
  { Scene s; s.mirror = true; cases.push_back({"mirrored", s}); }
  { Scene s; s.angle = 0.3; s.mirror = true; cases.push_back({"turned and mirrored", s}); }
  { Scene s; s.blur = 2; cases.push_back({"blurred", s}); }
  { Scene s; s.noise = 30; s.angle = -0.7; cases.push_back({"noisy", s}); }
  { Scene s; s.blur = 1; s.noise = 20; s.breath = 0; cases.push_back({"blurred, noisy, smallest dots", s}); }
  { Scene s; s.background = 20; s.ink = 220; s.breath = 1; cases.push_back({"light dots on dark", s}); }
  { Scene s; s.width = 1400; s.height = 1000; s.scale = 420; s.cx = 700; s.cy = 520; s.angle = 1.1; cases.push_back({"large picture shrunk", s}); }
  { Scene s; s.width = 300; s.height = 280; s.scale = 125; s.cx = 150; s.cy = 140; cases.push_back({"small picture", s}); }
  for (const auto& c : cases) {
    auto img = render(secret, c.scene);
    EXPECT_EQ(VornCode::decode(img, c.scene.width, c.scene.height), secret) << c.name;
  }
  // Another secret, so a reader stuck on one answer cannot pass.
  Scene s;
  s.angle = 2.5;
  EXPECT_EQ(VornCode::decode(render(0x000000000001, s), s.width, s.height), 1u);
}

TEST(VornCodeReader, RefusesWhatIsNotACode) {
  std::vector<uint8_t> grey(200 * 150, 128);
  EXPECT_TRUE(VornCodeImage::inkMasks(grey, 200, 150).empty());
  EXPECT_FALSE(VornCode::decode(grey, 200, 150));
  EXPECT_FALSE(VornCode::decode(grey, 200, 149));  // size does not match
  EXPECT_FALSE(VornCode::decode({}, 0, 0));
  EXPECT_FALSE(VornCode::decode(grey, -200, -150));
  // Four dots alone are anchors without data.
  Scene s;
  auto img = render(0x123456789ABC, s);
  for (auto& p : img) p = std::max<uint8_t>(p, 200);
  EXPECT_FALSE(VornCode::decode(img, s.width, s.height));
}

TEST(VornCodeImage, ReadingSizesAndShrink) {
  EXPECT_EQ(VornCodeImage::readingSizes(380, 300).size(), 1u);
  EXPECT_EQ(VornCodeImage::readingSizes(1000, 500), (std::vector<std::pair<int, int>>{{560, 280}, {380, 190}}));
  EXPECT_EQ(VornCodeImage::readingSizes(500, 400), (std::vector<std::pair<int, int>>{{500, 400}, {380, 304}}));
  std::vector<uint8_t> checker(100 * 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 100; ++x) checker[y * 100 + x] = ((x + y) % 2) ? 200 : 0;
  auto small = VornCodeImage::shrink(checker, 100, 10, 50);
  EXPECT_EQ(small.width, 50);
  EXPECT_EQ(small.height, 5);
  for (auto p : small.pixels) EXPECT_EQ(p, 100);  // smoothed, not sampled
  auto same = VornCodeImage::shrink(checker, 100, 10, 100);
  EXPECT_EQ(same.pixels, checker);
}

TEST(VornCodeImage, BlurAndPercentile) {
  std::vector<uint8_t> line = {0, 0, 90, 0, 0};
  auto once = VornCodeImage::blur(line, 5, 1, 1);
  // Rows then columns, twice; a single row repeats its edges vertically.
  EXPECT_EQ(once, (std::vector<uint8_t>{10, 20, 30, 20, 10}));
  std::array<int64_t, 256> h{};
  h[10] = 5;
  h[200] = 5;
  EXPECT_EQ(VornCodeImage::percentile(h, 0.4, 10), 10);
  EXPECT_EQ(VornCodeImage::percentile(h, 0.5, 10), 200);
  EXPECT_EQ(VornCodeImage::percentile(h, 1.0, 10), 255);
}

TEST(VornCodeImage, BlobLimits) {
  const int w = 40, h = 40;  // 1 % of 1600 pixels is 16
  VornCodeImage::Mask mask(w * h, 0);
  auto set = [&](int x, int y) { mask[y * w + x] = 1; };
  set(1, 1), set(2, 1);                                   // 2 pixels: too small
  set(10, 10), set(11, 10), set(10, 11);                  // 3 pixels
  for (int y = 20; y < 24; ++y)
    for (int x = 20; x < 24; ++x) set(x, y);              // 16 pixels: largest allowed
  for (int y = 30; y < 35; ++y)
    for (int x = 30; x < 34; ++x) set(x, y);              // 20 pixels: too large
  auto blobs = VornCodeImage::blobs(mask, w, h);
  ASSERT_EQ(blobs.size(), 2u);
  EXPECT_DOUBLE_EQ(blobs[0].area, 3);
  EXPECT_NEAR(blobs[0].x, (10.5 + 11.5 + 10.5) / 3, 1e-12);
  EXPECT_NEAR(blobs[0].y, (10.5 + 10.5 + 11.5) / 3, 1e-12);
  EXPECT_DOUBLE_EQ(blobs[1].area, 16);
  EXPECT_DOUBLE_EQ(blobs[1].x, 22);
}

TEST(Homography, SolvesAndRefusesDegenerateQuads) {
  std::array<VornCode::Point, 4> src = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  std::array<VornCode::Point, 4> dst = {{{10, 20}, {30, 20}, {30, 40}, {10, 40}}};
  auto h = Homography::from(src, dst);
  ASSERT_TRUE(h);
  auto p = h->apply({0.5, 0.25});
  EXPECT_NEAR(p.x, 20, 1e-9);
  EXPECT_NEAR(p.y, 25, 1e-9);
  std::array<VornCode::Point, 4> keystone = {{{0, 0}, {100, 10}, {90, 80}, {5, 100}}};
  auto k = Homography::from(src, keystone);
  ASSERT_TRUE(k);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(k->apply(src[i]).x, keystone[i].x, 1e-9);
    EXPECT_NEAR(k->apply(src[i]).y, keystone[i].y, 1e-9);
  }
  std::array<VornCode::Point, 4> line = {{{0, 0}, {1, 1}, {2, 2}, {3, 3}}};
  EXPECT_FALSE(Homography::from(line, dst));
  EXPECT_FALSE(Homography::from(std::span(src.data(), 3), std::span(dst.data(), 3)));
}

TEST(VornCodeReader, SamplingAndSizes) {
  // Blobs exactly at the projected layout under a plain scale.
  std::array<VornCode::Point, 4> target;
  auto anchors = VornCode::anchors();
  for (int k = 0; k < 4; ++k) target[k] = {200 + anchors[k].x * 150, 200 + anchors[k].y * 150};
  auto h = *Homography::from(anchors, target);
  std::vector<VornCodeBlob> blobs;
  for (const auto& q : VornCode::positions()) blobs.push_back({200 + q.x * 150, 200 + q.y * 150, 20});
  std::vector<uint8_t> flat(400 * 400, 100);
  VornCodeReader reader(blobs, 400, 400, VornCodeImage::integral(flat, 400, 400));
  auto good = reader.sample(h);
  EXPECT_EQ(good.hits, 72);
  EXPECT_EQ(good.sizes.size(), 72u);
  // The same anchors in mirrored order project the layout elsewhere: too few hits, no sizes.
  std::array<VornCode::Point, 4> mirrored = {target[1], target[0], target[3], target[2]};
  auto wrong = reader.sample(*Homography::from(anchors, mirrored));
  EXPECT_LT(wrong.hits, 36);
  EXPECT_TRUE(wrong.sizes.empty());

  auto bits = VornCode::bits(0xCAFEBABE1234);
  std::vector<double> sizes;
  for (bool b : bits) sizes.push_back(b ? 180 : 40);
  EXPECT_EQ(VornCodeReader::secret(sizes), 0xCAFEBABE1234u);
  auto oneWrong = sizes;
  oneWrong[5] = oneWrong[5] > 100 ? 40 : 180;
  EXPECT_FALSE(VornCodeReader::secret(oneWrong));
  std::vector<double> flatSizes;
  for (bool b : bits) flatSizes.push_back(b ? 14 : 10);  // largest only 1.4 times the smallest
  EXPECT_FALSE(VornCodeReader::secret(flatSizes));
  EXPECT_FALSE(VornCodeReader::secret({}));
}

// -------------------------------------------------------------- frame stack

namespace {
std::vector<uint8_t> texture(int w, int h, int shiftX = 0) {
  // A smoothed random field, wider than the frame, so that shifted crops of it
  // are the same scene seen by a camera that moved. Not periodic, so a move
  // cannot alias to a small one.
  const int margin = 64, fw = w + 2 * margin;
  std::vector<uint8_t> field(static_cast<std::size_t>(fw) * h);
  uint32_t state = 12345;
  for (auto& p : field) {
    state = state * 1664525u + 1013904223u;
    p = static_cast<uint8_t>(state >> 24);
  }
  // Features of a few pixels and larger ones, as a real scene has both.
  auto fine = VornCodeImage::blur(field, fw, h, 1);
  auto broad = VornCodeImage::blur(field, fw, h, 6);
  for (std::size_t i = 0; i < field.size(); ++i)
    field[i] = static_cast<uint8_t>(std::clamp(128 + (int(fine[i]) - 128) + 4 * (int(broad[i]) - 128), 0, 255));
  std::vector<uint8_t> img(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img[static_cast<std::size_t>(y) * w + x] = field[static_cast<std::size_t>(y) * fw + x - shiftX + margin];
  return img;
}
}  // namespace

TEST(VornCodeStack, AccumulatesAndStartsOver) {
  VornCodeStack stack(96, 96, 3);
  auto frame = texture(96, 96);
  stack.add(std::vector<uint8_t>(10, 0));  // wrong size: ignored
  EXPECT_EQ(stack.count(), 0);
  EXPECT_FALSE(stack.hasReference());
  for (int i = 1; i <= 4; ++i) {
    stack.add(frame);
    EXPECT_EQ(stack.count(), std::min(i, 3)) << i;
  }
  EXPECT_EQ(stack.sinceReference(), 3);
  stack.add(frame);
  EXPECT_EQ(stack.count(), 1);
  EXPECT_EQ(stack.sinceReference(), 0);
  EXPECT_EQ(stack.mean(), frame);
  stack.reset();
  EXPECT_EQ(stack.count(), 0);
  EXPECT_EQ(stack.mean(), std::vector<uint8_t>(96 * 96, 0));
  EXPECT_EQ(VornCodeStack(10, 10, 0).capacity(), 1);
}

TEST(VornCodeStack, AlignsShiftedFrames) {
  const int w = 256, h = 192;
  VornCodeStack stack(w, h, 4);
  auto reference = texture(w, h);
  stack.add(reference);
  stack.add(texture(w, h, 4));  // content 4 pixels to the right
  // The second frame was shifted back: the mean equals the reference except the last 4 columns.
  auto mean = stack.mean();
  int mismatches = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::size_t i = static_cast<std::size_t>(y) * w + x;
      int want = x < w - 4 ? reference[i] : reference[i] / 2;  // the aligned frame holds 0 there
      mismatches += mean[i] != want;
    }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(stack.count(), 2);
  // A move of 32 pixels or more (8 coarse pixels) starts the stack over.
  stack.add(texture(w, h, 40));
  EXPECT_EQ(stack.count(), 1);
  EXPECT_EQ(stack.sinceReference(), 0);
}

TEST(VornCodeStack, NarrowStreamsAreNeverShiftedAndAverageStretches) {
  VornCodeStack narrow(63, 80, 5);
  auto a = texture(63, 80), b = texture(63, 80, 6);
  narrow.add(a);
  narrow.add(b);
  auto mean = narrow.mean();
  for (std::size_t i = 0; i < mean.size(); ++i) EXPECT_EQ(mean[i], (a[i] + b[i]) / 2);
  EXPECT_FALSE(narrow.hasReference());

  VornCodeStack flat(70, 70, 2);
  flat.add(std::vector<uint8_t>(70 * 70, 77));
  EXPECT_EQ(flat.average(), flat.mean());
  VornCodeStack two(8, 8, 2);
  std::vector<uint8_t> ramp(64);
  for (int i = 0; i < 64; ++i) ramp[i] = static_cast<uint8_t>(50 + i);
  two.add(ramp);
  auto avg = two.average();
  EXPECT_EQ(avg.front(), 0);
  EXPECT_EQ(avg.back(), 255);
  EXPECT_EQ(avg[32], (32 * 255) / 63);
}
