#include "TethraKit/Tabs/ImageCodec.h"

#include <png.h>
#include <turbojpeg.h>

#include <cstring>

namespace tethra {

bool ImageCodec::fits(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= maxSide && height <= maxSide && width * height <= maxPixels;
}

namespace image_codec_detail {

constexpr uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

KitImage decodeJpeg(std::span<const uint8_t> bytes) {
  tjhandle handle = tjInitDecompress();
  if (!handle) return nullptr;
  KitImage out;
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  auto* data = const_cast<unsigned char*>(bytes.data());
  // The header is read first: a picture too large is refused before its pixels get memory.
  if (tjDecompressHeader3(handle, data, static_cast<unsigned long>(bytes.size()), &width, &height, &subsampling,
                          &colorspace) == 0 &&
      ImageCodec::fits(width, height)) {
    auto image = std::make_shared<DecodedImage>();
    image->width = width;
    image->height = height;
    image->rgba.resize(std::size_t(width) * std::size_t(height) * 4);
    if (tjDecompress2(handle, data, static_cast<unsigned long>(bytes.size()), image->rgba.data(), width, 0, height,
                      TJPF_RGBA, 0) == 0)
      out = std::move(image);
  }
  tjDestroy(handle);
  return out;
}

KitImage decodePng(std::span<const uint8_t> bytes) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return nullptr;
  if (!ImageCodec::fits(png.width, png.height)) {
    png_image_free(&png);
    return nullptr;
  }
  png.format = PNG_FORMAT_RGBA;
  auto image = std::make_shared<DecodedImage>();
  image->width = int(png.width);
  image->height = int(png.height);
  image->rgba.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image->rgba.data(), 0, nullptr)) {
    png_image_free(&png);
    return nullptr;
  }
  return image;
}

class KitCodec final : public ImageCodec {
 public:
  KitImage decode(std::span<const uint8_t> bytes) const override {
    if (bytes.size() >= sizeof pngSignature && std::memcmp(bytes.data(), pngSignature, sizeof pngSignature) == 0)
      return decodePng(bytes);
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return decodeJpeg(bytes);
    return nullptr;
  }
};

}  // namespace image_codec_detail

const ImageCodec& ImageCodec::standard() {
  static const image_codec_detail::KitCodec codec;
  return codec;
}

}  // namespace tethra
