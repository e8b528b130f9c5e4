#include "CorvaneEngine/Clipboard/ClipboardImageCodec.h"

#include <libheif/heif.h>
#include <png.h>
#include <turbojpeg.h>

#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "CorvaneCore/Pictures/PictureOrientation.h"
#include "CorvaneCore/Pictures/TiffPicture.h"

namespace corvane::ClipboardImageCodec {

namespace {

enum class Format { png, jpeg, tiff, heif, gif, bmp, webp, unknown };

Format sniff(std::string_view d) {
  auto starts = [&](std::string_view magic, std::size_t at = 0) {
    return d.size() >= at + magic.size() && d.substr(at, magic.size()) == magic;
  };
  if (starts("\x89PNG\r\n\x1a\n")) return Format::png;
  if (starts("\xFF\xD8\xFF")) return Format::jpeg;
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) return Format::tiff;
  if (starts("ftyp", 4)) return Format::heif;
  if (starts("GIF87a") || starts("GIF89a")) return Format::gif;
  if (starts("BM")) return Format::bmp;
  if (starts("RIFF") && starts("WEBP", 8)) return Format::webp;
  return Format::unknown;
}

// ---- Sizes read from the headers of the other image kinds (never decoded here)

uint32_t littleEndian(std::string_view d, std::size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | uint8_t(d[at + std::size_t(i)]);
  return v;
}

// GIF: the logical screen's width and height follow the six-byte signature.
std::optional<PixelSize> gifSize(std::string_view d) {
  if (d.size() < 10) return std::nullopt;
  return PixelSize{littleEndian(d, 6, 2), littleEndian(d, 8, 2)};
}

// BMP: the information header after the 14-byte file header; an old 12-byte
// one holds 16-bit sides, the others signed 32-bit ones (a negative height is
// a picture stored top-down).
std::optional<PixelSize> bmpSize(std::string_view d) {
  if (d.size() < 18) return std::nullopt;
  const uint32_t header = littleEndian(d, 14, 4);
  if (header == 12) {
    if (d.size() < 26) return std::nullopt;
    return PixelSize{littleEndian(d, 18, 2), littleEndian(d, 20, 2)};
  }
  if (header < 40 || d.size() < 26) return std::nullopt;
  const auto width = int64_t(int32_t(littleEndian(d, 18, 4)));
  const auto height = int64_t(int32_t(littleEndian(d, 22, 4)));
  return PixelSize{width, height < 0 ? -height : height};
}

// WebP: the first chunk after "WEBP" says the size, in the form of its kind.
std::optional<PixelSize> webpSize(std::string_view d) {
  if (d.size() < 30) return std::nullopt;
  const auto chunk = d.substr(12, 4);
  if (chunk == "VP8 ") {
    // A key frame's start code, then 14-bit width and height.
    if (d.substr(23, 3) != "\x9d\x01\x2a") return std::nullopt;
    return PixelSize{littleEndian(d, 26, 2) & 0x3FFF, littleEndian(d, 28, 2) & 0x3FFF};
  }
  if (chunk == "VP8L") {
    // The signature byte, then width - 1 and height - 1 in 14 bits each.
    if (uint8_t(d[20]) != 0x2F) return std::nullopt;
    const uint32_t bits = littleEndian(d, 21, 4);
    return PixelSize{int64_t(bits & 0x3FFF) + 1, int64_t((bits >> 14) & 0x3FFF) + 1};
  }
  if (chunk == "VP8X") {
    // The canvas: width - 1 and height - 1 in 24 bits each.
    return PixelSize{int64_t(littleEndian(d, 24, 3)) + 1, int64_t(littleEndian(d, 27, 3)) + 1};
  }
  return std::nullopt;
}

bool sane(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= maxSide && height <= maxSide && width * height <= maxPixels;
}

// ---- PNG

std::optional<PixelSize> pngSize(std::string_view d, png_image& image) {
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, d.data(), d.size())) return std::nullopt;
  return PixelSize{int64_t(image.width), int64_t(image.height)};
}

std::optional<Bitmap> pngDecode(std::string_view d) {
  png_image image;
  const auto size = pngSize(d, image);
  if (!size || !sane(size->width, size->height)) {
    png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGBA;
  Bitmap out{size->width, size->height, std::string(std::size_t(size->width * size->height * 4), '\0')};
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

// ---- JPEG

struct TurboHandle {
  tjhandle h = tjInitDecompress();
  ~TurboHandle() {
    if (h) tjDestroy(h);
  }
};

std::optional<PixelSize> jpegSize(std::string_view d, TurboHandle& t) {
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (!t.h || tjDecompressHeader3(t.h, reinterpret_cast<const unsigned char*>(d.data()), d.size(), &width, &height,
                                  &subsampling, &colorspace) != 0)
    return std::nullopt;
  return PixelSize{width, height};
}

std::optional<Bitmap> jpegDecode(std::string_view d) {
  TurboHandle t;
  const auto size = jpegSize(d, t);
  if (!size || !sane(size->width, size->height)) return std::nullopt;
  Bitmap out{size->width, size->height, std::string(std::size_t(size->width * size->height * 4), '\0')};
  if (tjDecompress2(t.h, reinterpret_cast<const unsigned char*>(d.data()), d.size(),
                    reinterpret_cast<unsigned char*>(out.rgba.data()), int(size->width), 0, int(size->height),
                    TJPF_RGBA, 0) != 0)
    return std::nullopt;
  return out;
}

// ---- TIFF

std::span<const uint8_t> tiffBytes(std::string_view d) { return {reinterpret_cast<const uint8_t*>(d.data()), d.size()}; }

std::optional<PixelSize> tiffSize(const TiffPicture& t) {
  const auto size = t.size();
  if (!size) return std::nullopt;
  return PixelSize{size->width, size->height};
}

// Rows top to bottom; given `stored`, the rows as the file stores them, and `stored` set to the
// file's orientation.
std::optional<Bitmap> tiffDecode(std::string_view d, int* stored = nullptr) {
  const TiffPicture t(tiffBytes(d));
  const auto size = tiffSize(t);
  if (!size || !sane(size->width, size->height)) return std::nullopt;
  if (stored) *stored = t.orientation();
  Bitmap out{size->width, size->height, std::string(std::size_t(size->width * size->height * 4), '\0')};
  const std::span<uint8_t> rgba(reinterpret_cast<uint8_t*>(out.rgba.data()), out.rgba.size());
  if (!t.read(rgba, stored ? TiffPicture::Rows::asStored : TiffPicture::Rows::topToBottom)) return std::nullopt;
  return out;
}

// ---- HEIC / HEIF

struct HeifHandle {
  heif_context* ctx = heif_context_alloc();
  heif_image_handle* primary = nullptr;
  explicit HeifHandle(std::string_view d) {
    if (!ctx) return;
    heif_context_set_maximum_image_size_limit(ctx, int(maxSide));
    if (heif_context_read_from_memory_without_copy(ctx, d.data(), d.size(), nullptr).code != heif_error_Ok) return;
    if (heif_context_get_primary_image_handle(ctx, &primary).code != heif_error_Ok) primary = nullptr;
  }
  ~HeifHandle() {
    if (primary) heif_image_handle_release(primary);
    if (ctx) heif_context_free(ctx);
  }
};

std::optional<PixelSize> heifSize(HeifHandle& h) {
  if (!h.primary) return std::nullopt;
  return PixelSize{heif_image_handle_get_width(h.primary), heif_image_handle_get_height(h.primary)};
}

std::optional<Bitmap> heifDecode(std::string_view d) {
  HeifHandle h(d);
  const auto size = heifSize(h);
  if (!size || !sane(size->width, size->height)) return std::nullopt;
  heif_image* image = nullptr;
  if (heif_decode_image(h.primary, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code !=
      heif_error_Ok)
    return std::nullopt;
  std::unique_ptr<heif_image, void (*)(const heif_image*)> held(image, heif_image_release);
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
  const int width = heif_image_get_width(image, heif_channel_interleaved);
  const int height = heif_image_get_height(image, heif_channel_interleaved);
  if (!plane || !sane(width, height) || stride < width * 4) return std::nullopt;
  Bitmap out{width, height, std::string(std::size_t(width) * std::size_t(height) * 4, '\0')};
  for (int y = 0; y < height; ++y)
    std::memcpy(out.rgba.data() + std::size_t(y) * width * 4, plane + std::size_t(y) * stride, std::size_t(width) * 4);
  return out;
}

}  // namespace

std::optional<PixelSize> pixelSize(std::string_view data) {
  std::optional<PixelSize> size;
  switch (sniff(data)) {
    case Format::png: {
      png_image image;
      size = pngSize(data, image);
      png_image_free(&image);
      break;
    }
    case Format::jpeg: {
      TurboHandle t;
      size = jpegSize(data, t);
      break;
    }
    case Format::tiff:
      size = tiffSize(TiffPicture(tiffBytes(data)));
      break;
    case Format::heif: {
      HeifHandle h(data);
      size = heifSize(h);
      break;
    }
    case Format::gif:
      size = gifSize(data);
      break;
    case Format::bmp:
      size = bmpSize(data);
      break;
    case Format::webp:
      size = webpSize(data);
      break;
    case Format::unknown:
      break;
  }
  if (size && (size->width <= 0 || size->height <= 0)) return std::nullopt;
  return size;
}

std::optional<Bitmap> decode(std::string_view data) {
  switch (sniff(data)) {
    case Format::png:
      return pngDecode(data);
    case Format::jpeg:
      return jpegDecode(data);
    case Format::tiff:
      return tiffDecode(data);
    case Format::heif:
      return heifDecode(data);
    // Offered as they are (their size read from the header), never re-encoded here.
    case Format::gif:
    case Format::bmp:
    case Format::webp:
    case Format::unknown:
      break;
  }
  return std::nullopt;
}

std::optional<Bitmap> decodeUpright(std::string_view data) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  std::optional<Bitmap> bitmap;
  std::optional<int> orientation;
  switch (sniff(data)) {
    case Format::png:
      bitmap = pngDecode(data);
      orientation = PictureOrientation::pngOrientation(bytes);
      break;
    case Format::jpeg:
      bitmap = jpegDecode(data);
      orientation = PictureOrientation::jpegOrientation(bytes);
      break;
    case Format::tiff: {
      // libtiff only mirrors for the turned orientations, so the rows are read as stored and turned here.
      int stored = 1;
      bitmap = tiffDecode(data, &stored);
      orientation = stored;
      break;
    }
    case Format::heif:
      // The decoder applies the file's rotation and mirroring itself.
      return heifDecode(data);
    case Format::gif:
    case Format::bmp:
    case Format::webp:
    case Format::unknown:
      return std::nullopt;
  }
  if (!bitmap || !orientation || *orientation == 1) return bitmap;
  auto turned = PictureOrientation::oriented(
      {int(bitmap->width), int(bitmap->height), 4, std::vector<uint8_t>(bitmap->rgba.begin(), bitmap->rgba.end())},
      *orientation);
  return Bitmap{turned.width, turned.height, std::string(turned.data.begin(), turned.data.end())};
}

std::optional<std::string> encodePng(const Bitmap& bitmap) {
  if (!sane(bitmap.width, bitmap.height) || bitmap.rgba.size() != std::size_t(bitmap.width * bitmap.height * 4))
    return std::nullopt;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(bitmap.width);
  image.height = png_uint_32(bitmap.height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t bytes = 0;
  if (!png_image_write_to_memory(&image, nullptr, &bytes, 0, bitmap.rgba.data(), 0, nullptr)) return std::nullopt;
  std::string out(bytes, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &bytes, 0, bitmap.rgba.data(), 0, nullptr)) return std::nullopt;
  out.resize(bytes);
  return out;
}

std::optional<std::string> pngRendition(std::string_view data) {
  const auto bitmap = decode(data);
  if (!bitmap) return std::nullopt;
  return encodePng(*bitmap);
}

}  // namespace corvane::ClipboardImageCodec
