#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "CorvaneCore/Policies/WindowShots.h"

using namespace corvane;

TEST(WindowShotPayload, HeaderIsBigEndianIdThenLow16BitsOfSeq) {
  const std::vector<uint8_t> jpeg{0xFF, 0xD8, 0xFF, 0xD9};
  struct Case {
    int64_t windowId, seq;
    std::vector<uint8_t> header;
  } cases[] = {
      {0x1020304, 0x506, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}},
      {7, 70000, {0, 0, 0, 7, 0x11, 0x70}},                       // 70000 - 65536 = 4464
      {0x1'0000'0005LL, 1, {0xFF, 0xFF, 0xFF, 0xFF, 0, 1}},       // above 32 bits: held at the top
      {-9, 65535, {0, 0, 0, 0, 0xFF, 0xFF}},                      // negative ids are written as 0
      {std::numeric_limits<int64_t>::min(), -1, {0, 0, 0, 0, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    auto bytes = WindowShotPayload::encode(c.windowId, c.seq, jpeg);
    ASSERT_EQ(bytes.size(), 6u + jpeg.size()) << c.windowId;
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 6), c.header) << c.windowId;
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 6, bytes.end()), jpeg) << c.windowId;
  }
}

TEST(WindowShotPayload, DecodeNeedsAHeaderAndOneByteOfPicture) {
  const std::vector<uint8_t> six{1, 2, 3, 4, 5, 6};
  EXPECT_FALSE(WindowShotPayload::decode(six));
  EXPECT_FALSE(WindowShotPayload::decode(std::vector<uint8_t>{}));

  const std::vector<uint8_t> seven{0xFF, 0xFF, 0xFF, 0xFE, 0x80, 0x01, 0x42};
  auto d = WindowShotPayload::decode(seven);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->windowId, 0xFFFFFFFEu);  // read unsigned: no sign from the top bit
  EXPECT_EQ(d->seq, 0x8001);
  EXPECT_EQ(d->jpeg, std::vector<uint8_t>{0x42});

  const std::vector<uint8_t> jpeg{0xFF, 0xD8, 1, 2, 3};
  auto round = WindowShotPayload::decode(WindowShotPayload::encode(40, 12, jpeg));
  ASSERT_TRUE(round);
  EXPECT_EQ(*round, (WindowShotPayload::Decoded{40, 12, jpeg}));
}

TEST(WindowShotPacing, Steps) {
  using S = WindowShotPacing::Step;
  struct Case {
    bool acked;
    int64_t unacked;
    double waited;
    S step;
  } cases[] = {
      {true, 1, 0, S::ship},    {true, 0, 5, S::ship},     {true, 2, 1.9, S::wait},
      {false, 0, 2.0, S::giveUp}, {false, 0, 1.999, S::wait}, {true, 2, 2.0, S::giveUp},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowShotPacing::step(c.acked, c.unacked, c.waited), c.step)
        << c.acked << " " << c.unacked << " " << c.waited;
  }
}

TEST(WindowShotPacing, SizeKeepsAspectUpToTwiceTheWidthTall) {
  const double nan = std::nan("");
  struct Case {
    double w, h;
    int64_t width;
    std::pair<int64_t, int64_t> size;
  } cases[] = {
      {1000, 500, 400, {400, 200}},
      {400, 2000, 300, {120, 600}},
      {0, 500, 400, {400, 400}},
      {1000, 1, 300, {300, 1}},
      {1000, 625, 300, {300, 188}},  // 187.5 rounds away from zero
      {1000, 2000, 300, {300, 600}}, // exactly twice: no narrowing
      {-5, 500, 400, {400, 400}},
      {nan, 500, 400, {400, 400}},
      {500, nan, 400, {400, 400}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowShotPacing::size(c.w, c.h, c.width), c.size) << c.w << "x" << c.h << " @" << c.width;
  }
}
