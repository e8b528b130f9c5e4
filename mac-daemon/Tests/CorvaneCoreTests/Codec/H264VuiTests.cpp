#include <gtest/gtest.h>

#include <vector>

#include "CorvaneCore/Codec/H264Vui.h"
#include "CorvaneCore/Codec/RbspBits.h"

using namespace corvane;

namespace {

// x264's SPS for 320x240 High at 120 fps with the sRGB primaries and transfer
// and the BT.601 matrix: its timing (a tick of 1/240 s, marked fixed) carries
// two emulation-prevention bytes.
const std::vector<uint8_t> kTimedSps{0x67, 0x64, 0x00, 0x1E, 0xAC, 0xB4, 0x0A, 0x0F, 0xD3, 0x50, 0x10, 0xD0, 0x64, 0x00,
                                     0x00, 0x03, 0x00, 0x04, 0x00, 0x00, 0x03, 0x03, 0xC2, 0x3C, 0x58, 0xBA, 0x80};

TEST(H264Vui, ReadsColourAndTiming) {
  const auto v = H264Vui::of(kTimedSps);
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->present);
  EXPECT_TRUE(v->signalType);
  EXPECT_FALSE(v->fullRange);
  EXPECT_TRUE(v->colourDescription);
  EXPECT_EQ(v->primaries, 1u);
  EXPECT_EQ(v->transfer, 13u);
  EXPECT_EQ(v->matrix, 6u);
  EXPECT_TRUE(v->timing);
  EXPECT_EQ(v->unitsInTick, 1u);
  EXPECT_EQ(v->timeScale, 240u);
  EXPECT_TRUE(v->fixedFrameRate);
}

TEST(H264Vui, TimingComesOutAndEverythingElseStays) {
  const auto untimed = H264Vui::withoutTiming(kTimedSps);
  ASSERT_TRUE(untimed);
  EXPECT_EQ((*untimed)[0], kTimedSps[0]);
  EXPECT_LT(untimed->size(), kTimedSps.size()) << "65 bits fewer";
  auto want = *H264Vui::of(kTimedSps);
  want.timing = false;
  want.unitsInTick = want.timeScale = 0;
  want.fixedFrameRate = false;
  EXPECT_EQ(H264Vui::of(*untimed), want);
  // The rest of the set (the bitstream restriction after the timing) still
  // reads to its stop bit: its last byte ends in the stop bit and zeros.
  EXPECT_NE(untimed->back(), 0);
  EXPECT_EQ(H264Vui::withoutTiming(*untimed), untimed) << "a set without timing stays as it is";
}

TEST(H264Vui, RefusesWhatDoesNotRead) {
  EXPECT_FALSE(H264Vui::of(std::vector<uint8_t>{}));
  EXPECT_FALSE(H264Vui::of(std::vector<uint8_t>{0x68, 0xEE, 0x3C, 0x80})) << "a PPS";
  const std::vector<uint8_t> cut(kTimedSps.begin(), kTimedSps.begin() + 12);
  EXPECT_FALSE(H264Vui::of(cut));
  EXPECT_FALSE(H264Vui::withoutTiming(cut));
}

TEST(RbspBits, EscapesWhatWouldReadAsAStartCode) {
  struct Case {
    std::vector<uint8_t> rbsp, nal;
  };
  for (const auto& c : std::vector<Case>{{{0, 0, 0}, {0, 0, 3, 0}},
                                         {{0, 0, 1, 0, 0, 2}, {0, 0, 3, 1, 0, 0, 3, 2}},
                                         {{0, 0, 4}, {0, 0, 4}},
                                         {{0, 0, 3, 0}, {0, 0, 3, 3, 0}}}) {
    EXPECT_EQ(RbspBits::escaped(c.rbsp), c.nal);
    EXPECT_EQ(RbspBits(c.nal).rbsp(), c.rbsp);
  }
}

}  // namespace
