#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/Codec/AVCC.h"
#include "CorvaneCore/Codec/AudioSpec.h"
#include "CorvaneCore/Codec/H264ParameterSets.h"
#include "CorvaneCore/Codec/VideoCodec.h"

using namespace corvane;
using Bytes = std::vector<uint8_t>;
using Names = std::optional<std::vector<std::string>>;

TEST(VideoCodec, WireNamesAndDecoding) {
  EXPECT_EQ(VideoCodecs::rawValue(VideoCodec::h264), "h264");
  EXPECT_EQ(VideoCodecs::rawValue(VideoCodec::hevc), "hevc");
  EXPECT_EQ(VideoCodecs::allCases[0], VideoCodec::h264);
  EXPECT_EQ(VideoCodecs::allCases[1], VideoCodec::hevc);

  const std::set<VideoCodec> h264{VideoCodec::h264};
  const std::set<VideoCodec> hevc{VideoCodec::hevc};
  const std::set<VideoCodec> both{VideoCodec::h264, VideoCodec::hevc};
  const std::vector<std::pair<Names, std::set<VideoCodec>>> cases = {
      {Names{{"hevc", "av1"}}, hevc},
      {Names{std::vector<std::string>{}}, h264},
      {std::nullopt, h264},
      {Names{{"H264"}}, h264},
      {Names{{"HEVC"}}, h264},
      {Names{{"hevc", "h264", "hevc"}}, both},
      {Names{{" h264", ""}}, h264},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(VideoCodecs::decode(in), want);
}

TEST(H264ParameterSets, EncodesDecodesAndRejectsTruncation) {
  Bytes x{0xA1, 0xA2, 0xA3}, y{0xB1, 0xB2};
  Bytes payload = H264ParameterSets::encode({x, y});
  EXPECT_EQ(payload, (Bytes{0x02, 0x00, 0x03, 0xA1, 0xA2, 0xA3, 0x00, 0x02, 0xB1, 0xB2}));
  auto back = H264ParameterSets::decode(payload);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (std::vector<Bytes>{x, y}));

  // Every proper prefix of a payload with sets is malformed.
  for (std::size_t cut = 0; cut < payload.size(); ++cut) {
    EXPECT_FALSE(H264ParameterSets::decode(std::span(payload.data(), cut))) << cut;
  }
  // Bytes after the last set are ignored.
  Bytes trailing = payload;
  trailing.push_back(0xFF);
  EXPECT_EQ(H264ParameterSets::decode(trailing), back);

  EXPECT_EQ(H264ParameterSets::encode({}), Bytes{0x00});
  auto none = H264ParameterSets::decode(Bytes{0x00});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_FALSE(H264ParameterSets::decode(Bytes{0x01, 0x00}));
  // A zero-length set is a set.
  auto emptySet = H264ParameterSets::decode(Bytes{0x01, 0x00, 0x00});
  ASSERT_TRUE(emptySet);
  EXPECT_EQ(*emptySet, std::vector<Bytes>{Bytes{}});
}

TEST(H264ParameterSets, CutsLongSetsAndLongLists) {
  Bytes big(70000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  Bytes p = H264ParameterSets::encode({big});
  ASSERT_EQ(p.size(), 1u + 2u + 65535u);
  EXPECT_EQ(p[1], 0xFF);
  EXPECT_EQ(p[2], 0xFF);
  auto d = H264ParameterSets::decode(p);
  ASSERT_TRUE(d);
  ASSERT_EQ(d->size(), 1u);
  EXPECT_EQ((*d)[0], Bytes(big.begin(), big.begin() + 65535));

  std::vector<Bytes> many;
  for (int i = 0; i < 300; ++i) many.push_back(Bytes{static_cast<uint8_t>(i)});
  auto m = H264ParameterSets::decode(H264ParameterSets::encode(many));
  ASSERT_TRUE(m);
  ASSERT_EQ(m->size(), 255u);
  EXPECT_EQ(m->back(), Bytes{254});
}

TEST(AVCC, NormalizesLengthFields) {
  struct Case {
    Bytes in;
    int header;
    std::optional<Bytes> want;
  };
  const std::vector<Case> cases = {
      {{0x00, 0x03, 'a', 'b', 'c'}, 2, Bytes{0, 0, 0, 3, 'a', 'b', 'c'}},
      {{0x00, 0x03, 'a', 'b', 'c'}, 5, std::nullopt},
      {{0x00, 0x03, 'a', 'b', 'c'}, 0, std::nullopt},
      {{0x00, 0x05, 'a', 'b', 'c'}, 2, std::nullopt},
      {{}, 2, Bytes{}},
      {{0x00, 0x00}, 2, Bytes{0, 0, 0, 0}},
      {{0x00}, 2, std::nullopt},                                   // truncated length field
      {{0x02, 'a', 'b', 0x01, 'c'}, 1, Bytes{0, 0, 0, 2, 'a', 'b', 0, 0, 0, 1, 'c'}},
      {{0x00, 0x00, 0x01, 'z'}, 3, Bytes{0, 0, 0, 1, 'z'}},
      {{0x00, 0x00, 0x00, 0x01, 'z'}, 4, Bytes{0, 0, 0, 1, 'z'}},
      {{0xFF, 0xFF, 0xFF, 0xFF, 'z'}, 4, std::nullopt},            // huge length, no overflow
      {{0x00, 0x01, 'a', 0x00}, 2, std::nullopt},                  // second unit's length cut
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AVCC::normalized(c.in, c.header), c.want) << "header " << c.header << " size " << c.in.size();
  }
}

TEST(AudioSpec, FixedFormats) {
  static_assert(AudioSpec::sampleRate == 48000 && AudioSpec::channels == 2);
  static_assert(MicSpec::sampleRate == 48000 && MicSpec::channels == 1);
}
