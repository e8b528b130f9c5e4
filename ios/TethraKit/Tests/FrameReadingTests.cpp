#include <gtest/gtest.h>

#include <vector>

#include "TethraKit/Video/FrameReading.h"

using namespace tethra;
using corvane::FrameKind;

TEST(FrameReading, TabByteRules) {
  struct Resolve {
    std::vector<int64_t> ids;
    int byte;
    int64_t want;
  };
  const std::vector<Resolve> resolves{
      {{5, 261}, 5, 5},       // an exact match wins over a larger id with the same low bits
      {{261, 517}, 5, 517},   // the larger of two matches
      {{-1, 300}, 255, 255},  // a negative id never matches; 300 has low bits 44
      {{}, 7, 7},             // nothing known: the byte itself
  };
  for (const auto& r : resolves) EXPECT_EQ(FrameReading::resolveTab(r.byte, r.ids), r.want) << r.byte;

  const std::vector<int64_t> ids{261};
  EXPECT_EQ(FrameReading::thumbnailTab(5, ids, 325), 5);
  EXPECT_EQ(FrameReading::thumbnailTab(5, ids, std::nullopt), 5);
  EXPECT_EQ(FrameReading::thumbnailTab(5, ids, 326), 261);
  EXPECT_FALSE(FrameReading::truncatesTabByte(std::nullopt));
  EXPECT_TRUE(FrameReading::truncatesTabByte(400));

  EXPECT_FALSE(FrameReading::carries(5, -1));
  EXPECT_FALSE(FrameReading::carries(255, -1));  // -1's low bits are 255, but no tab is played
  EXPECT_TRUE(FrameReading::carries(5, 261));
  EXPECT_TRUE(FrameReading::carries(5, 5));
  EXPECT_FALSE(FrameReading::carries(6, 5));
}

TEST(FrameReading, OnlyVideoWithAPictureByteHasAStamp) {
  corvane::VideoFramePrefix p{65535, 4294967295u, 12};
  auto enc = p.encoded();
  std::vector<uint8_t> eight(enc.begin(), enc.end());
  std::vector<uint8_t> nine = eight;
  nine.push_back(0x42);
  EXPECT_FALSE(FrameReading::stamp(FrameKind::video, eight));
  auto s = FrameReading::stamp(FrameKind::video, nine);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->seq, 65535);
  EXPECT_EQ(s->sentMs, 4294967295u);
  EXPECT_FALSE(FrameReading::stamp(FrameKind::thumbnail, nine));
  EXPECT_FALSE(FrameReading::stamp(FrameKind::full, nine));
  // Full width, no sign, no grouping, no round trip.
  EXPECT_EQ(FrameReading::ack(FrameKind::video, nine), R"({"type":"ack","seq":65535,"sent":4294967295})");
  EXPECT_FALSE(FrameReading::ack(FrameKind::video, eight));
}
