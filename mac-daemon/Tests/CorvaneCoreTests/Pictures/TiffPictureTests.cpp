// The core's TIFF reader, which the host's clipboard and the kit's pictures
// share: a small uncompressed picture made here, read with its rows as stored
// or top to bottom, and what it refuses.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "CorvaneCore/Pictures/TiffPicture.h"

namespace tiff_picture_tests {

using corvane::TiffPicture;
using Bytes = std::vector<uint8_t>;

namespace {

// A little-endian RGB TIFF of 2 x 2 pixels, stored red green / blue white,
// with the given orientation tag.
Bytes twoByTwo(uint32_t orientation) {
  Bytes b{'I', 'I', 42, 0, 8, 0, 0, 0};
  auto u16 = [&](uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  auto u32 = [&](uint32_t v) { u16(v & 0xffff), u16(v >> 16); };
  constexpr uint32_t shortType = 3, longType = 4, entries = 11;
  constexpr uint32_t pixelsAt = 8 + 2 + entries * 12 + 4;
  const std::array<std::array<uint32_t, 3>, entries> tags{{
      {256, shortType, 2},           {257, shortType, 2},        {258, shortType, 8},
      {259, shortType, 1},           {262, shortType, 2},        {273, longType, pixelsAt},
      {274, shortType, orientation}, {277, shortType, 3},        {278, shortType, 2},
      {279, longType, 12},           {284, shortType, 1},
  }};
  u16(entries);
  for (auto [tag, type, value] : tags) u16(tag), u16(type), u32(1), u32(value);
  u32(0);
  b.insert(b.end(), {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
  return b;
}

constexpr std::array<uint8_t, 4> red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255},
    white{255, 255, 255, 255};

Bytes pixels(std::vector<std::array<uint8_t, 4>> in) {
  Bytes out;
  for (const auto& p : in) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::optional<Bytes> read(const Bytes& file, TiffPicture::Rows rows) {
  const TiffPicture t(file);
  const auto size = t.size();
  if (!size) return std::nullopt;
  Bytes rgba(std::size_t(size->width * size->height * 4));
  if (!t.read(rgba, rows)) return std::nullopt;
  return rgba;
}

}  // namespace

TEST(TiffPictureTest, RowsComeAsStoredOrTopToBottomWithTheRecordedOrientation) {
  struct Case {
    uint32_t tag;
    int orientation;
    Bytes topToBottom;
  };
  const Case cases[] = {
      {1, 1, pixels({red, green, blue, white})},
      {3, 3, pixels({white, blue, green, red})},  // stored turned half round
      {4, 4, pixels({blue, white, red, green})},  // stored upside down
      {0, 1, pixels({red, green, blue, white})},  // out of range: as stored
      {9, 1, pixels({red, green, blue, white})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    const auto file = twoByTwo(c.tag);
    const TiffPicture t(file);
    ASSERT_TRUE(t.size());
    EXPECT_EQ(t.size()->width, 2);
    EXPECT_EQ(t.size()->height, 2);
    EXPECT_EQ(t.orientation(), c.orientation);
    EXPECT_EQ(read(file, TiffPicture::Rows::asStored), pixels({red, green, blue, white}));
    EXPECT_EQ(read(file, TiffPicture::Rows::topToBottom), c.topToBottom);
  }
}

TEST(TiffPictureTest, WhatCannotBeReadGivesNothing) {
  const auto file = twoByTwo(1);
  const TiffPicture t(file);
  for (std::size_t bytes : {0, 12, 15, 17, 32}) {
    Bytes wrong(bytes);
    EXPECT_FALSE(t.read(wrong, TiffPicture::Rows::asStored)) << bytes << " bytes for 2 x 2 pixels";
  }
  const Bytes header(file.begin(), file.begin() + 8);
  const Bytes notTiff{'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0};
  for (const auto& bad : {Bytes{}, header, notTiff}) {
    const TiffPicture b(bad);
    EXPECT_FALSE(b.size());
    EXPECT_EQ(b.orientation(), 1);
    Bytes rgba(16);
    EXPECT_FALSE(b.read(rgba, TiffPicture::Rows::asStored));
  }
}

}  // namespace tiff_picture_tests
