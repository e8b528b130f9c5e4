#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CorvaneCore/Link/IrohFrame.h"

using namespace corvane;

namespace {
std::vector<uint8_t> header(uint32_t length, uint8_t kind) {
  return {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length), kind};
}
std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
}  // namespace

TEST(IrohFrame, Encoded) {
  EXPECT_EQ(IrohFrame(IrohFrameKind::close, {}).encoded(), (std::vector<uint8_t>{0, 0, 0, 0, 5}));
  EXPECT_EQ(IrohFrame::text("hi").encoded(), (std::vector<uint8_t>{0, 0, 0, 2, 1, 'h', 'i'}));
}

TEST(IrohFrameReader, ByteByByteDeliversOnTheLastByte) {
  const IrohFrame frame(IrohFrameKind::binary, std::vector<uint8_t>(300, 7));
  const auto wire = frame.encoded();
  IrohFrameReader reader(IrohFrame::helloLimit);
  for (std::size_t i = 0; i + 1 < wire.size(); ++i) {
    auto r = reader.push(std::span(&wire[i], 1));
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r.frames.empty()) << i;
  }
  auto last = reader.push(std::span(&wire.back(), 1));
  ASSERT_TRUE(last.ok());
  ASSERT_EQ(last.frames.size(), 1u);
  EXPECT_EQ(last.frames[0], frame);
  EXPECT_EQ(reader.buffered(), 0u);
}

TEST(IrohFrameReader, WholeFramesAndAHalf) {
  const auto a = IrohFrame::text("{}").encoded();
  const auto b = IrohFrame(IrohFrameKind::ping, {}).encoded();  // zero-length ping is valid
  const auto c = IrohFrame(IrohFrameKind::binary, std::vector<uint8_t>(10, 1)).encoded();
  const std::vector<uint8_t> half(c.begin(), c.begin() + 8);
  IrohFrameReader reader(IrohFrame::helloLimit);
  auto r = reader.push(concat({a, b, half}));
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.frames.size(), 2u);
  EXPECT_EQ(r.frames[1].kind, IrohFrameKind::ping);
  EXPECT_TRUE(r.frames[1].payload.empty());
  EXPECT_EQ(reader.buffered(), half.size());
  auto rest = reader.push(std::span(c).subspan(8));
  ASSERT_EQ(rest.frames.size(), 1u);
  EXPECT_EQ(rest.frames[0].payload.size(), 10u);
}

TEST(IrohFrameReader, LimitIsCheckedFromTheHeader) {
  IrohFrameReader reader(65'536);
  auto atLimit = reader.push(header(65'536, 2));
  EXPECT_TRUE(atLimit.ok());
  EXPECT_EQ(reader.buffered(), 5u);

  IrohFrameReader other(65'536);
  auto over = other.push(header(65'537, 2));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.failure->kind, IrohFrameReader::Failure::Kind::tooLarge);
  EXPECT_EQ(over.failure->length, 65'537);
  // Nothing skips the bad frame: every later push fails on it again.
  EXPECT_FALSE(other.push(std::vector<uint8_t>{1, 2, 3}).ok());

  // Raising the limit after the hello lets the same size through.
  IrohFrameReader raised(65'536);
  raised.limit = IrohFrame::messageLimit;
  EXPECT_TRUE(raised.push(header(65'537, 2)).ok());
  // The largest announced length (4 GiB - 1) is refused and reported whole.
  IrohFrameReader huge(IrohFrame::messageLimit);
  EXPECT_EQ(huge.push(header(0xFFFFFFFFu, 1)).failure->length, 0xFFFFFFFFll);
}

TEST(IrohFrameReader, UnknownKindDiscardsFramesOfTheSamePush) {
  for (uint8_t bad : {uint8_t{0}, uint8_t{6}, uint8_t{255}}) {
    IrohFrameReader reader(IrohFrame::helloLimit);
    auto r = reader.push(concat({IrohFrame::text("ok").encoded(), header(1, bad), {9}}));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.frames.empty());
    EXPECT_EQ(r.failure->kind, IrohFrameReader::Failure::Kind::unknownKind);
    EXPECT_EQ(r.failure->kindByte, bad);
    // The buffer now starts with the offending header.
    EXPECT_EQ(reader.buffered(), 6u);
  }
  // A frame delivered by an earlier push stays delivered.
  IrohFrameReader reader(IrohFrame::helloLimit);
  EXPECT_EQ(reader.push(IrohFrame::text("a").encoded()).frames.size(), 1u);
  EXPECT_FALSE(reader.push(header(0, 0)).ok());
}

TEST(IrohFrameReader, ManySmallFramesFedInOddChunks) {
  std::vector<uint8_t> stream;
  std::vector<IrohFrame> sent;
  for (int i = 0; i < 500; ++i) {
    IrohFrame f(i % 2 ? IrohFrameKind::binary : IrohFrameKind::text, std::vector<uint8_t>(i % 37, uint8_t(i)));
    sent.push_back(f);
    auto e = f.encoded();
    stream.insert(stream.end(), e.begin(), e.end());
  }
  IrohFrameReader reader(IrohFrame::helloLimit);
  std::vector<IrohFrame> got;
  std::size_t at = 0, step = 1;
  while (at < stream.size()) {
    const std::size_t n = std::min(step, stream.size() - at);
    auto r = reader.push(std::span(stream).subspan(at, n));
    ASSERT_TRUE(r.ok());
    got.insert(got.end(), r.frames.begin(), r.frames.end());
    at += n;
    step = step * 7 % 61 + 1;
  }
  EXPECT_EQ(got, sent);
  EXPECT_EQ(reader.buffered(), 0u);
}

TEST(IrohFrameReader, LargeFrameFedByteByByteStaysLinear) {
  // A quadratic reader (re-copying its buffer on every push) would not finish
  // this in any reasonable time; a linear one takes a moment.
  const IrohFrame frame(IrohFrameKind::binary, std::vector<uint8_t>(1 << 20, 0x5A));
  const auto wire = frame.encoded();
  IrohFrameReader reader(IrohFrame::messageLimit);
  std::size_t frames = 0;
  for (const uint8_t& b : wire) {
    auto r = reader.push(std::span(&b, 1));
    ASSERT_TRUE(r.ok());
    frames += r.frames.size();
    if (!r.frames.empty()) {
      EXPECT_EQ(r.frames[0], frame);
    }
  }
  EXPECT_EQ(frames, 1u);
  EXPECT_EQ(reader.buffered(), 0u);
}
