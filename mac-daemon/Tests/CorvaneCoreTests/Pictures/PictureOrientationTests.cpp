// A JPEG's recorded orientation through our APP1 reader, and the turn on
// four-byte pixels the device's pictures use.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "CorvaneCore/Pictures/PictureOrientation.h"

namespace picture_orientation_tests {

using namespace corvane::PictureOrientation;
using Bytes = std::vector<uint8_t>;

namespace {
// A TIFF block of one directory with the given entries (tag, type, count, value).
Bytes tiff(bool little, std::vector<std::array<uint32_t, 4>> entries) {
  Bytes b;
  auto u16 = [&](uint32_t v) {
    if (little) b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
    else b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
  };
  auto u32 = [&](uint32_t v) {
    if (little) u16(v & 0xffff), u16(v >> 16);
    else u16(v >> 16), u16(v & 0xffff);
  };
  const uint8_t order = little ? 'I' : 'M';
  b.insert(b.end(), {order, order});
  u16(42);
  u32(8);
  u16(uint32_t(entries.size()));
  for (auto [tag, type, count, value] : entries) {
    u16(tag), u16(type), u32(count);
    // A short sits in the first two bytes of the value field.
    u16(value), u16(0);
  }
  u32(0);
  return b;
}
Bytes segment(uint8_t marker, const Bytes& body) {
  Bytes s{0xFF, marker, uint8_t((body.size() + 2) >> 8), uint8_t(body.size() + 2)};
  s.insert(s.end(), body.begin(), body.end());
  return s;
}
Bytes jpeg(std::vector<Bytes> segments) {
  Bytes j{0xFF, 0xD8};
  for (auto& s : segments) j.insert(j.end(), s.begin(), s.end());
  j.insert(j.end(), {0xFF, 0xDA, 0x00, 0x02, 0x11, 0x22, 0xFF, 0xD9});
  return j;
}
Bytes exif(const Bytes& t) {
  Bytes b{'E', 'x', 'i', 'f', 0, 0};
  b.insert(b.end(), t.begin(), t.end());
  return segment(0xE1, b);
}
// A PNG of the given chunks (type, body); the checksums are not read, so they are zero.
Bytes png(std::vector<std::pair<std::string, Bytes>> chunks) {
  Bytes p{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const auto& [type, body] : chunks) {
    const auto n = uint32_t(body.size());
    p.insert(p.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    p.insert(p.end(), type.begin(), type.end());
    p.insert(p.end(), body.begin(), body.end());
    p.insert(p.end(), {0, 0, 0, 0});
  }
  return p;
}
}  // namespace

TEST(PictureOrientation, APngsExifChunkAndATiffFileCarryTheTagToo) {
  const Bytes header(13, 1);
  EXPECT_EQ(pngOrientation(png({{"IHDR", header}, {"eXIf", tiff(false, {{0x0112, 3, 1, 6}})}, {"IDAT", {1}}})), 6);
  EXPECT_EQ(pngOrientation(png({{"IHDR", header}, {"IDAT", {1}}})), std::nullopt);
  // After the picture data begins nothing is read.
  EXPECT_EQ(pngOrientation(png({{"IHDR", header}, {"IDAT", {1}}, {"eXIf", tiff(true, {{0x0112, 3, 1, 8}})}})),
            std::nullopt);
  EXPECT_EQ(pngOrientation(jpeg({exif(tiff(false, {{0x0112, 3, 1, 6}}))})), std::nullopt);
  const Bytes whole = png({{"IHDR", header}, {"eXIf", tiff(true, {{0x0112, 3, 1, 3}})}});
  for (std::size_t n = 0; n < whole.size(); ++n) {
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(n));
    EXPECT_EQ(pngOrientation(cut), std::nullopt) << n;
  }
  EXPECT_EQ(tiffOrientation(tiff(true, {{0x0100, 4, 1, 64}, {0x0112, 3, 1, 5}})), 5);
}

TEST(PictureOrientation, ReadsTheTagFromTheExifBlockInEitherByteOrder) {
  const Bytes app0 = segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  EXPECT_EQ(jpegOrientation(jpeg({app0, exif(tiff(false, {{0x0100, 3, 1, 640}, {0x0112, 3, 1, 6}}))})), 6);
  EXPECT_EQ(jpegOrientation(jpeg({exif(tiff(true, {{0x0112, 3, 1, 8}}))})), 8);
  // An XMP block in APP1 is not EXIF; the EXIF block after it still counts.
  EXPECT_EQ(jpegOrientation(jpeg({segment(0xE1, {'h', 't', 't', 'p'}), exif(tiff(true, {{0x0112, 3, 1, 3}}))})), 3);
}

TEST(PictureOrientation, AnythingOddReadsAsNoOrientation) {
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"not a jpeg", Bytes{0x89, 'P', 'N', 'G', 0, 0, 0, 0}},
      {"no exif", jpeg({segment(0xE0, {1, 2, 3})})},
      {"value out of range", jpeg({exif(tiff(false, {{0x0112, 3, 1, 9}}))})},
      {"zero", jpeg({exif(tiff(false, {{0x0112, 3, 1, 0}}))})},
      {"wrong type", jpeg({exif(tiff(false, {{0x0112, 4, 1, 6}}))})},
      {"two values", jpeg({exif(tiff(false, {{0x0112, 3, 2, 6}}))})},
      {"no tag", jpeg({exif(tiff(true, {{0x0100, 3, 1, 6}}))})},
      {"bad byte order", jpeg({exif(Bytes{'X', 'X', 0, 42, 0, 0, 0, 8})})},
  };
  for (const auto& c : cases) EXPECT_EQ(jpegOrientation(c.bytes), std::nullopt) << c.what;
  // After the picture data begins nothing is read.
  Bytes late{0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02};
  auto block = exif(tiff(false, {{0x0112, 3, 1, 6}}));
  late.insert(late.end(), block.begin(), block.end());
  EXPECT_EQ(jpegOrientation(late), std::nullopt);
}

TEST(PictureOrientation, TruncatedBlocksNeverReadPastTheirBytes) {
  const Bytes whole = jpeg({exif(tiff(false, {{0x0100, 3, 1, 1}, {0x0112, 3, 1, 6}}))});
  for (std::size_t n = 0; n < whole.size(); ++n) {
    // A copy of exactly n bytes, so a read past the end is caught by the sanitizers.
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(n));
    auto found = jpegOrientation(cut);
    if (found) EXPECT_EQ(*found, 6) << n;
  }
  // A directory that claims more entries than the block holds.
  Bytes lying = tiff(false, {{0x0112, 3, 1, 6}});
  lying[9] = 0xFF;
  lying[8] = 0xFF;
  EXPECT_EQ(tiffOrientation(Bytes(lying.begin(), lying.begin() + 12)), std::nullopt);
}

TEST(PictureOrientation, TurnsFourBytePixelsUpright) {
  // 2 × 1: A B. Orientation 6 is a quarter turn clockwise: a 1 × 2 column A over B.
  Pixels wide{2, 1, 4, {1, 1, 1, 1, 2, 2, 2, 2}};
  auto six = oriented(wide, 6);
  EXPECT_EQ(six.width, 1);
  EXPECT_EQ(six.height, 2);
  EXPECT_EQ(six.data, (Bytes{1, 1, 1, 1, 2, 2, 2, 2}));
  auto three = oriented(wide, 3);
  EXPECT_EQ(three.data, (Bytes{2, 2, 2, 2, 1, 1, 1, 1}));
  EXPECT_EQ(oriented(wide, 1).data, wide.data);
  EXPECT_EQ(oriented(wide, 12).data, wide.data);
}

}  // namespace picture_orientation_tests
