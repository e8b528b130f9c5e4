#include "TethraKit/Tabs/ImageCodec.h"

#include <libheif/heif.h>
#include <png.h>
#include <turbojpeg.h>

#include <cstring>

#include "CorvaneCore/Pictures/TiffPicture.h"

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

// The Mac sends its thumbnails as HEIF pictures; the first picture of the container is read.
KitImage decodeHeif(std::span<const uint8_t> bytes) {
  heif_context* context = heif_context_alloc();
  if (!context) return nullptr;
  heif_image_handle* handle = nullptr;
  heif_image* decoded = nullptr;
  KitImage out;
  if (heif_context_read_from_memory_without_copy(context, bytes.data(), bytes.size(), nullptr).code == heif_error_Ok &&
      heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok &&
      ImageCodec::fits(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle)) &&
      heif_decode_image(handle, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code ==
          heif_error_Ok) {
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(decoded, heif_channel_interleaved);
    const int height = heif_image_get_height(decoded, heif_channel_interleaved);
    if (plane && ImageCodec::fits(width, height) && stride >= width * 4) {
      auto image = std::make_shared<DecodedImage>();
      image->width = width;
      image->height = height;
      image->rgba.resize(std::size_t(width) * std::size_t(height) * 4);
      for (int row = 0; row < height; ++row)
        std::memcpy(image->rgba.data() + std::size_t(row) * std::size_t(width) * 4,
                    plane + std::size_t(row) * std::size_t(stride), std::size_t(width) * 4);
      out = std::move(image);
    }
  }
  if (decoded) heif_image_release(decoded);
  if (handle) heif_image_handle_release(handle);
  heif_context_free(context);
  return out;
}

// A TIFF with its rows as the file stores them: the recorded orientation (a
// quarter turn among them, which libtiff's reader does not make) is the
// caller's to apply, as for a JPEG's EXIF block.
KitImage decodeTiff(std::span<const uint8_t> bytes) {
  const corvane::TiffPicture tiff(bytes);
  const auto size = tiff.size();
  if (!size || !ImageCodec::fits(size->width, size->height)) return nullptr;
  auto image = std::make_shared<DecodedImage>();
  image->width = int(size->width);
  image->height = int(size->height);
  image->rgba.resize(std::size_t(size->width) * std::size_t(size->height) * 4);
  if (!tiff.read(image->rgba, corvane::TiffPicture::Rows::asStored)) return nullptr;
  return image;
}

class KitCodec final : public ImageCodec {
 public:
  KitImage decode(std::span<const uint8_t> bytes) const override {
    if (bytes.size() >= sizeof pngSignature && std::memcmp(bytes.data(), pngSignature, sizeof pngSignature) == 0)
      return decodePng(bytes);
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return decodeJpeg(bytes);
    if (bytes.size() >= 12 && std::memcmp(bytes.data() + 4, "ftyp", 4) == 0) return decodeHeif(bytes);
    if (bytes.size() >= 8 && (std::memcmp(bytes.data(), "II*\0", 4) == 0 || std::memcmp(bytes.data(), "MM\0*", 4) == 0))
      return decodeTiff(bytes);
    return nullptr;
  }
};

}  // namespace image_codec_detail

const ImageCodec& ImageCodec::standard() {
  static const image_codec_detail::KitCodec codec;
  return codec;
}

}  // namespace tethra
