#pragma once
// The kit's pictures: a decoded image is shared, never copied. Two pictures
// are equal when they hold the same picture, whether or not they are the same
// object, so a picture decoded again from the same bytes changes nothing that
// observes it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace tethra {

struct DecodedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
  friend bool operator==(const DecodedImage&, const DecodedImage&) = default;
};

// A shared picture, or none. Used as a shared pointer; compared by what it shows:
// two nones are equal, a none and a picture differ, and two pictures are equal
// when they have the same size and the same pixels.
class KitImage : public std::shared_ptr<const DecodedImage> {
 public:
  using Shared = std::shared_ptr<const DecodedImage>;
  constexpr KitImage() noexcept = default;
  constexpr KitImage(std::nullptr_t) noexcept {}
  KitImage(Shared picture) noexcept : Shared(std::move(picture)) {}
  KitImage(std::shared_ptr<DecodedImage> picture) noexcept : Shared(std::move(picture)) {}

  friend bool operator==(const KitImage& a, const KitImage& b) {
    if (a.get() == b.get()) return true;
    if (!a || !b) return false;
    return *a == *b;
  }
  friend bool operator==(const KitImage& a, std::nullptr_t) noexcept { return !a; }
};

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
