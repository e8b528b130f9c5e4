#include <gtest/gtest.h>

#include <cmath>

#include "CorvaneCore/Measure/EncoderDemand.h"
#include "MeasureTestTime.h"

using namespace corvane;
using corvane::measure_test::T;

namespace {
EncoderDemand frames(std::initializer_list<std::pair<double, int64_t>> list, double scale = 0) {
  EncoderDemand d;
  for (auto [at, bytes] : list) d = std::move(d).noting(bytes, false, T(at), scale);
  return d;
}
ResolutionLadder ladderAt(int64_t index) { return ResolutionLadder(index, std::nullopt, std::nullopt); }
}  // namespace

TEST(EncoderDemand, RatesNeedASecondOfFrames) {
  const auto some = frames({{0, 10'000}, {0.5, 10'000}});
  EXPECT_EQ(some.noting(1'000'000, true, T(100), 1), some);  // a keyframe changes nothing at all

  EXPECT_FALSE(frames({{0, 10'000}}).bitsPerSecond(T(0)));
  EXPECT_FALSE(frames({{0, 10'000}, {0.9, 10'000}}).bitsPerSecond(T(0.9)));
  EXPECT_EQ(frames({{0, 10'000}, {1, 10'000}}).bitsPerSecond(T(1)), 160'000);
  // Four frames of 10,000 bytes over 1.5 s.
  const auto four = frames({{0, 10'000}, {0.5, 10'000}, {1, 10'000}, {1.5, 10'000}});
  EXPECT_EQ(four.bitsPerSecond(T(1.5)), 213'333);
  // A frame 2 s old is no longer recent; 1.999 s old still is. Reading does not prune.
  EXPECT_EQ(four.bitsPerSecond(T(2.0)), 160'000);
  EXPECT_EQ(four.bitsPerSecond(T(1.999)), static_cast<int64_t>(std::round(40'000 * 8 / 1.999)));
  EXPECT_EQ(four.bitsPerSecond(T(3.0)), 53'333);  // only the frame at 1.5 s, over its age
  EXPECT_EQ(four.frames.size(), 4u);
  // Frames older than 2 s leave when the next delta frame is noted; spans beyond 2 s count as 2 s.
  const auto pruned = four.noting(10'000, false, T(2.0), 0);
  EXPECT_EQ(pruned.frames.size(), 4u);
  EXPECT_EQ(pruned.frames.front().at, T(0.5));
}

TEST(EncoderDemand, PeaksFormADecreasingStaircase) {
  // At half scale, 1,000,000 bit/s is a full-scale peak of 4,000,000.
  const auto half = frames({{0, 62'500}, {1, 62'500}}, 0.5);
  ASSERT_EQ(half.bitsPerSecond(T(1)), 1'000'000);
  EXPECT_EQ(half.fullScalePeak(T(1)), 4'000'000);

  EncoderDemand d;
  d.peaks = {{T(0), 5'000'000}, {T(10), 2'000'000}};
  const auto threeMillion = [](EncoderDemand d, double at) {
    // Two frames 1 s apart whose rate is 3,000,000 at full scale.
    d.frames = {};
    return std::move(d).noting(187'500, false, T(at - 1), 1).noting(187'500, false, T(at), 1);
  };
  auto added = threeMillion(d, 20);
  EXPECT_EQ(added.peaks, (std::vector<EncoderDemand::Peak>{{T(0), 5'000'000}, {T(20), 3'000'000}}));
  // Within 1 s of the larger peak the smaller one is not remembered.
  EncoderDemand recent;
  recent.peaks = {{T(19.5), 5'000'000}};
  auto skipped = threeMillion(recent, 20);
  EXPECT_EQ(skipped.peaks, (std::vector<EncoderDemand::Peak>{{T(19.5), 5'000'000}}));
  // A peak at least as large as every remembered one replaces them all.
  EncoderDemand low;
  low.peaks = {{T(19.9), 3'000'000}, {T(19.95), 1'000'000}};
  EXPECT_EQ(threeMillion(low, 20).peaks, (std::vector<EncoderDemand::Peak>{{T(20), 3'000'000}}));
  // Peaks 120 s old or older are forgotten and skipped.
  EncoderDemand old;
  old.peaks = {{T(0), 9'000'000}, {T(50), 4'000'000}};
  EXPECT_EQ(old.fullScalePeak(T(120)), 4'000'000);
  EXPECT_EQ(old.fullScalePeak(T(119.9)), 9'000'000);
  EXPECT_FALSE(old.fullScalePeak(T(170)));
  EXPECT_EQ(threeMillion(old, 130).peaks,
            (std::vector<EncoderDemand::Peak>{{T(50), 4'000'000}, {T(130), 3'000'000}}));
  // A scale of 0 leaves the peaks alone.
  EXPECT_TRUE(frames({{0, 62'500}, {1, 62'500}}, 0).peaks.empty());
}

TEST(ResolutionDemand, RatioRiseAndText) {
  const auto none = ResolutionDemand::reading(std::nullopt, 3'000'000, 0, ladderAt(2), std::nullopt);
  EXPECT_EQ(none.ratio, 3'000'000.0);
  EXPECT_TRUE(none.mayRise);
  EXPECT_EQ(none.text(), "bitrate efetivo a 300000000 % do orçamento · encoder —");

  auto mid = ResolutionDemand::reading(1'000'000, 3'000'000, 4'000'000, ladderAt(2), std::nullopt);
  EXPECT_TRUE(mid.mayRise);
  EXPECT_EQ(mid.ratio, 1.0);
  // The peak term: 0.5625 × peak must stay within 2,550,000.
  EXPECT_TRUE(ResolutionDemand::reading(1'000'000, 3'000'000, 4'000'000, ladderAt(2), 4'533'333).mayRise);
  EXPECT_FALSE(ResolutionDemand::reading(1'000'000, 3'000'000, 4'000'000, ladderAt(2), 4'533'334).mayRise);
  // The rate term, and full resolution always may rise.
  EXPECT_FALSE(ResolutionDemand::reading(1'200'000, 3'000'000, 4'000'000, ladderAt(2), std::nullopt).mayRise);
  EXPECT_TRUE(ResolutionDemand::reading(9'000'000, 3'000'000, 4'000'000, ladderAt(0), 1e9).mayRise);

  EXPECT_EQ(ResolutionDemand::reading(850'000, 1'000'000, 2'000'000, ladderAt(0), std::nullopt).ratio, 0.5);
  EXPECT_EQ(ResolutionDemand::reading(849'999, 1'000'000, 2'000'000, ladderAt(0), std::nullopt).ratio, 1.0);

  ResolutionDemand text{1, true, 1'234'567, 0.624};
  EXPECT_EQ(text.text(), "bitrate efetivo a 62 % do orçamento · encoder 1234 kbps");
  EXPECT_EQ((ResolutionDemand{1, true, 999, 0.625}).text(), "bitrate efetivo a 63 % do orçamento · encoder 0 kbps");
}
