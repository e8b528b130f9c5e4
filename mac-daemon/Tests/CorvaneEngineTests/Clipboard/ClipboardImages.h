#pragma once
// Small encoded pictures for the clipboard tests, made with the same
// libraries the host decodes with.
#include <libheif/heif.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>

#include "CorvaneEngine/Clipboard/ClipboardImageCodec.h"

namespace corvane::clipboard_images {

inline ClipboardImageCodec::Bitmap gradient(int64_t width, int64_t height) {
  ClipboardImageCodec::Bitmap b{width, height, std::string(std::size_t(width * height * 4), '\0')};
  for (int64_t i = 0; i < width * height; ++i) {
    b.rgba[std::size_t(4 * i)] = char(i % 251);
    b.rgba[std::size_t(4 * i + 1)] = char((i / width) % 256);
    b.rgba[std::size_t(4 * i + 2)] = char(40);
    b.rgba[std::size_t(4 * i + 3)] = char(255);
  }
  return b;
}

inline std::string png(int64_t width, int64_t height) {
  return ClipboardImageCodec::encodePng(gradient(width, height)).value();
}

// Noise does not compress: a PNG about 4 bytes a pixel.
inline std::string noisePng(int64_t width, int64_t height) {
  auto b = gradient(width, height);
  std::mt19937 random(7);
  for (auto& c : b.rgba) c = char(random());
  return ClipboardImageCodec::encodePng(b).value();
}

inline std::string jpeg(const ClipboardImageCodec::Bitmap& b) {
  const int width = int(b.width), height = int(b.height);
  tjhandle h = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(h, reinterpret_cast<const unsigned char*>(b.rgba.data()), width, 0, height, TJPF_RGBA, &out, &size,
              TJSAMP_420, 80, 0);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  tjFree(out);
  tjDestroy(h);
  return bytes;
}

inline std::string jpeg(int width, int height) { return jpeg(gradient(width, height)); }

// The picture with its rows stored as `orientation` (the TIFF tag's values, 1 to 8) says.
inline std::string tiff(const ClipboardImageCodec::Bitmap& b, uint16_t orientation = ORIENTATION_TOPLEFT) {
  const auto path = std::filesystem::temp_directory_path() / ("vorn-clip-" + std::to_string(::getpid()) + ".tiff");
  const auto width = uint32_t(b.width), height = uint32_t(b.height);
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
  TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  for (uint32_t y = 0; y < height; ++y)
    TIFFWriteScanline(t, const_cast<char*>(b.rgba.data() + std::size_t(y) * width * 4), y, 0);
  TIFFClose(t);
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  return bytes;
}

inline std::string tiff(uint32_t width, uint32_t height) { return tiff(gradient(width, height)); }

// Nothing when this libheif has no HEVC encoder. `orientation` (the EXIF values) is written as the
// file's rotation and mirroring; `pixels` (RGBA) fills the picture instead of the default stripes.
inline std::optional<std::string> heic(int width, int height, heif_orientation orientation = heif_orientation_normal,
                                       const ClipboardImageCodec::Bitmap* pixels = nullptr) {
  heif_encoder* encoder = nullptr;
  heif_context* ctx = heif_context_alloc();
  if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code != heif_error_Ok) {
    heif_context_free(ctx);
    return std::nullopt;
  }
  heif_image* image = nullptr;
  heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
  heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * 3; ++x)
      plane[y * stride + x] = pixels ? uint8_t(pixels->rgba[std::size_t(y * width + x / 3) * 4 + std::size_t(x % 3)])
                                     : uint8_t((x + y) % 256);
  heif_encoder_set_lossy_quality(encoder, 50);
  heif_encoding_options* options = heif_encoding_options_alloc();
  options->image_orientation = orientation;
  heif_context_encode_image(ctx, image, encoder, options, nullptr);
  heif_encoding_options_free(options);
  heif_encoder_release(encoder);
  heif_image_release(image);
  std::string bytes;
  heif_writer writer{};
  writer.writer_api_version = 1;
  writer.write = [](heif_context*, const void* data, size_t size, void* userdata) {
    static_cast<std::string*>(userdata)->append(static_cast<const char*>(data), size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
  };
  heif_context_write(ctx, &writer, &bytes);
  heif_context_free(ctx);
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

// Left half red, right half blue: where the red half ends up shows how the picture was turned.
inline ClipboardImageCodec::Bitmap halves(int width, int height) {
  ClipboardImageCodec::Bitmap b{width, height, std::string(std::size_t(width) * height * 4, '\0')};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      char* p = &b.rgba[(std::size_t(y) * width + x) * 4];
      p[0] = char(x < width / 2 ? 255 : 0);
      p[2] = char(x < width / 2 ? 0 : 255);
      p[3] = char(255);
    }
  return b;
}

// An EXIF (TIFF) block holding only an orientation tag.
inline std::string exifBlock(int orientation) {
  const unsigned char b[] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3,
                             0,   0,   0, 1,  0, uint8_t(orientation), 0, 0, 0, 0, 0, 0};
  return std::string(reinterpret_cast<const char*>(b), sizeof b);
}

// The JPEG with an APP1 EXIF segment recording `orientation` right after its start marker.
inline std::string jpegWithExif(const std::string& jpeg, int orientation) {
  const std::string body = std::string("Exif\0\0", 6) + exifBlock(orientation);
  std::string out{char(0xFF), char(0xD8), char(0xFF), char(0xE1), char((body.size() + 2) >> 8), char(body.size() + 2)};
  return out + body + jpeg.substr(2);
}

inline uint32_t crc32(const char* p, std::size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= static_cast<unsigned char>(p[i]);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// The PNG with an "eXIf" chunk recording `orientation` right after its header chunk.
inline std::string pngWithExif(const std::string& png, int orientation) {
  const auto block = exifBlock(orientation);
  std::string chunk{0, 0, 0, char(block.size()), 'e', 'X', 'I', 'f'};
  chunk += block;
  const uint32_t crc = crc32(chunk.data() + 4, chunk.size() - 4);
  chunk += {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
  const std::size_t afterHeader = 8 + 25;  // the signature, then IHDR's 13 bytes with length, type and checksum
  return png.substr(0, afterHeader) + chunk + png.substr(afterHeader);
}

// The PNG with its header claiming another size (and, when asked, interlaced rows): its data
// stays the small picture's, far short of what the claim needs.
inline std::string pngClaiming(std::string png, uint32_t width, uint32_t height, bool interlaced = false) {
  const std::size_t header = 8 + 8;  // the signature, then IHDR's length and type
  for (int i = 0; i < 4; ++i) {
    png[header + std::size_t(i)] = char(width >> (24 - 8 * i));
    png[header + 4 + std::size_t(i)] = char(height >> (24 - 8 * i));
  }
  png[header + 12] = char(interlaced ? 1 : 0);
  const uint32_t crc = crc32(png.data() + 12, 4 + 13);
  for (int i = 0; i < 4; ++i) png[header + 13 + std::size_t(i)] = char(crc >> (24 - 8 * i));
  return png;
}

}  // namespace corvane::clipboard_images
