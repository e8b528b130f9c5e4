#pragma once
// A picture's recorded orientation and the turn that makes it upright. The
// EXIF orientation tag (1 to 8) is read from a JPEG's APP1 segment by a small
// reader of our own that never reads past the bytes it is given; the turn
// works on any packed pixel layout (3 bytes RGB, 4 bytes RGBA).
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvane::PictureOrientation {

// The orientation a JPEG's EXIF block records; nothing when the bytes are no
// JPEG, carry no EXIF block before the picture data, or the tag is absent or
// not within 1 to 8.
std::optional<int> jpegOrientation(std::span<const uint8_t> jpeg);
// The orientation in one EXIF (TIFF) block, the bytes after "Exif\0\0"; a
// TIFF file is such a block too.
std::optional<int> tiffOrientation(std::span<const uint8_t> tiff);
// The orientation a PNG's "eXIf" chunk records; nothing when the bytes are no
// PNG or carry no such chunk before the picture data.
std::optional<int> pngOrientation(std::span<const uint8_t> png);

struct Pixels {
  int width = 0;
  int height = 0;
  int bytesPerPixel = 3;
  std::vector<uint8_t> data;  // rows top to bottom, packed
};
// The picture turned as an EXIF orientation asks; 1 and unknown values leave it as it is.
Pixels oriented(const Pixels& picture, int orientation);

}  // namespace corvane::PictureOrientation
