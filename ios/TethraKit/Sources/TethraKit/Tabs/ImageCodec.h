#pragma once
// The kit's pictures: a decoded image is shared, never copied, and two
// pictures are the same only when they are the same object (comparing pixels
// would cost more than drawing them again).
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tethra {

struct DecodedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};
// Equal by identity: std::shared_ptr compares the objects' addresses.
using KitImage = std::shared_ptr<const DecodedImage>;

class ImageCodec {
 public:
  virtual ~ImageCodec() = default;
  // The first picture in the bytes, or nothing when they are not an image.
  virtual KitImage decode(std::span<const uint8_t> bytes) const = 0;

  // The kit's decoder (JPEG through libjpeg-turbo, PNG through libpng, HEIF through libheif,
  // TIFF through libtiff); shared by every client. Pictures come as stored: a recorded
  // orientation is not applied (HEIF's own rotation is, by its decoder).
  static const ImageCodec& standard();

  // A host must not exhaust the device's memory: a picture wider or taller
  // than this, or with more pixels, does not decode. Its header is read first,
  // so its pixels never get memory.
  static constexpr int64_t maxSide = 16384;
  static constexpr int64_t maxPixels = 64'000'000;
  static bool fits(int64_t width, int64_t height);
};

}  // namespace tethra
