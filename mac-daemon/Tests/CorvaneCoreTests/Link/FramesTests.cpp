#include <gtest/gtest.h>

#include <vector>

#include "CorvaneCore/Link/Frames.h"

using namespace corvane;

namespace {
std::vector<uint8_t> bytes(std::initializer_list<int> v) { return std::vector<uint8_t>(v.begin(), v.end()); }
}  // namespace

TEST(FrameHeader, TaggedWritesLowTabByteAndParsesBack) {
  auto payload = bytes({1, 2, 3});
  auto frame = FrameHeader::tagged(payload, 261, FrameKind::video, VideoFrameFlags::keyframe);
  EXPECT_EQ(frame, bytes({0xE5, 5, 2, 1, 1, 2, 3}));
  auto parsed = FrameHeader::parse(frame);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->tab, 5);
  EXPECT_EQ(parsed->kind, FrameKind::video);
  EXPECT_EQ(parsed->flags, 1);
  EXPECT_EQ(parsed->payload, payload);

  EXPECT_EQ(FrameHeader::tabByte(-1), 255);
  EXPECT_EQ(FrameHeader::tabByte(256), 0);
  EXPECT_EQ(FrameHeader::tagged({}, 3, FrameKind::mic, 0), bytes({0xE5, 3, 8, 0}));
}

TEST(FrameHeader, ParseTable) {
  struct Case {
    std::vector<uint8_t> in;
    bool ok;
    FrameKind kind;
  };
  const std::vector<Case> cases{
      {bytes({0xE5, 1, 0, 0}), false, {}},            // bare header
      {bytes({0xE5, 1, 0, 0, 9}), true, FrameKind::full},
      {bytes({0xE5, 1, 4, 0, 9}), false, {}},         // 4 is not assigned
      {bytes({0xE5, 1, 8, 0, 9}), true, FrameKind::mic},
      {bytes({0xE5, 1, 9, 0, 9}), false, {}},
      {bytes({0xE5, 1, 255, 0, 9}), false, {}},
      {bytes({0xE4, 1, 0, 0, 9}), false, {}},         // wrong marker
      {bytes({'{', '"', 'a', '"', '}'}), false, {}},  // JSON text
      {bytes({}), false, {}},
      {bytes({0xE5, 0, 7, 0xFF, 1, 2}), true, FrameKind::terminal},  // unknown flag bits pass through
  };
  for (const auto& c : cases) {
    auto p = FrameHeader::parse(c.in);
    ASSERT_EQ(p.has_value(), c.ok) << testing::PrintToString(c.in);
    if (c.ok) {
      EXPECT_EQ(p->kind, c.kind);
      EXPECT_EQ(p->payload.size(), c.in.size() - 4);
    }
  }
  EXPECT_EQ(FrameHeader::parse(bytes({0xE5, 0, 7, 0xFF, 1, 2}))->flags, 0xFF);
}

TEST(FrameHeader, PickTabIdSkipsTakenBytes) {
  std::vector<int64_t> live{1, 257};
  EXPECT_EQ(FrameHeader::pickTabId(257, live), (TabIdPick{258, false}));
  EXPECT_FALSE(FrameHeader::pickTabId(257, live).warning());

  // The display tab 0 is always among the live ids, so 256 is skipped.
  std::vector<int64_t> displayOnly{0};
  EXPECT_EQ(FrameHeader::freeTabId(256, displayOnly), 257);

  std::vector<int64_t> all;
  for (int64_t i = 0; i < 256; ++i) all.push_back(i + 512);
  auto pick = FrameHeader::pickTabId(1, all);
  EXPECT_EQ(pick, (TabIdPick{1, true}));
  EXPECT_EQ(pick.warning(),
            "aba 1: byte 1 do cabeçalho já usado por outra aba viva (todos os 256 tomados)");

  // A free byte found by wrapping past the high end of the byte range.
  std::vector<int64_t> most;
  for (int64_t i = 3; i < 256; ++i) most.push_back(i);
  EXPECT_EQ(FrameHeader::freeTabId(3, most), 256);  // byte 0 free: no display tab in this list
}

TEST(FrameHeader, PickTabIdNearTheTopDoesNotOverflow) {
  const int64_t top = INT64_MAX - 10;
  std::vector<int64_t> live{0};
  auto pick = FrameHeader::pickTabId(top, live);
  EXPECT_EQ(pick.id, top);
}

TEST(TerminalFramePrefix, EncodesBigEndianAndParses) {
  TerminalFramePrefix p{1, 2, 3};
  EXPECT_EQ(p.encoded(), bytes({0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3}));
  EXPECT_FALSE(TerminalFramePrefix::parse(p.encoded()));
  auto withOutput = p.encoded();
  withOutput.push_back('x');
  auto parsed = TerminalFramePrefix::parse(withOutput);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->first, p);
  EXPECT_EQ(parsed->second, bytes({'x'}));

  TerminalFramePrefix big{0xFFFFFFFFu, 0x01020304u, 0x0102030405060708ull};
  auto e = big.encoded();
  e.push_back(0);
  EXPECT_EQ(TerminalFramePrefix::parse(e)->first, big);
}
