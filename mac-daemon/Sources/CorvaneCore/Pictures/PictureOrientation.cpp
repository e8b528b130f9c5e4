#include "CorvaneCore/Pictures/PictureOrientation.h"

#include <cstring>

namespace corvane::PictureOrientation {

namespace {

struct Tiff {
  std::span<const uint8_t> bytes;
  bool little = false;
  std::optional<uint32_t> u16(std::size_t at) const {
    if (at > bytes.size() || bytes.size() - at < 2) return std::nullopt;
    return little ? uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 : uint32_t(bytes[at]) << 8 | bytes[at + 1];
  }
  std::optional<uint32_t> u32(std::size_t at) const {
    auto hi = u16(little ? at + 2 : at), lo = u16(little ? at : at + 2);
    if (!hi || !lo) return std::nullopt;
    return *hi << 16 | *lo;
  }
};

constexpr uint32_t orientationTag = 0x0112;
constexpr uint32_t shortType = 3;

}  // namespace

std::optional<int> tiffOrientation(std::span<const uint8_t> tiff) {
  if (tiff.size() < 8) return std::nullopt;
  Tiff t{tiff, false};
  if (tiff[0] == 'I' && tiff[1] == 'I') t.little = true;
  else if (!(tiff[0] == 'M' && tiff[1] == 'M')) return std::nullopt;
  if (t.u16(2) != 42u) return std::nullopt;
  const auto ifd = t.u32(4);
  if (!ifd) return std::nullopt;
  const auto count = t.u16(*ifd);
  if (!count) return std::nullopt;
  // Only the first directory: that is where the picture's own orientation lives.
  for (uint32_t i = 0; i < *count; ++i) {
    const std::size_t entry = std::size_t(*ifd) + 2 + std::size_t(i) * 12;
    const auto tag = t.u16(entry), type = t.u16(entry + 2), n = t.u32(entry + 4);
    if (!tag || !type || !n) return std::nullopt;
    if (*tag != orientationTag) continue;
    if (*type != shortType || *n != 1) return std::nullopt;
    const auto value = t.u16(entry + 8);
    if (!value || *value < 1 || *value > 8) return std::nullopt;
    return static_cast<int>(*value);
  }
  return std::nullopt;
}

std::optional<int> jpegOrientation(std::span<const uint8_t> jpeg) {
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return std::nullopt;
  std::size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    if (jpeg[at] != 0xFF) return std::nullopt;
    const uint8_t marker = jpeg[at + 1];
    if (marker == 0xFF) {  // fill bytes before a marker
      ++at;
      continue;
    }
    // The picture data begins, or the file ends: no EXIF block came before.
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers without a length
      at += 2;
      continue;
    }
    const std::size_t length = std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
    if (length < 2 || length > jpeg.size() - at - 2) return std::nullopt;
    const auto body = jpeg.subspan(at + 4, length - 2);
    static constexpr uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0};
    if (marker == 0xE1 && body.size() >= sizeof exif && std::memcmp(body.data(), exif, sizeof exif) == 0)
      return tiffOrientation(body.subspan(sizeof exif));
    at += 2 + length;
  }
  return std::nullopt;
}

std::optional<int> pngOrientation(std::span<const uint8_t> png) {
  static constexpr uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < sizeof signature || std::memcmp(png.data(), signature, sizeof signature) != 0) return std::nullopt;
  std::size_t at = sizeof signature;
  // Each chunk: 4 bytes of length, 4 of type, the body, 4 of checksum.
  while (png.size() - at >= 12) {
    const std::size_t length = std::size_t(png[at]) << 24 | std::size_t(png[at + 1]) << 16 |
                               std::size_t(png[at + 2]) << 8 | png[at + 3];
    const auto type = png.subspan(at + 4, 4);
    if (length > png.size() - at - 12) return std::nullopt;
    if (std::memcmp(type.data(), "eXIf", 4) == 0) return tiffOrientation(png.subspan(at + 8, length));
    if (std::memcmp(type.data(), "IDAT", 4) == 0 || std::memcmp(type.data(), "IEND", 4) == 0) return std::nullopt;
    at += 12 + length;
  }
  return std::nullopt;
}

Pixels oriented(const Pixels& picture, int orientation) {
  if (orientation <= 1 || orientation > 8) return picture;
  const int w = picture.width, h = picture.height;
  const std::size_t bpp = static_cast<std::size_t>(picture.bytesPerPixel);
  if (w <= 0 || h <= 0 || picture.data.size() < std::size_t(w) * h * bpp) return picture;
  const bool turns = orientation >= 5;
  Pixels out;
  out.bytesPerPixel = picture.bytesPerPixel;
  out.width = turns ? h : w;
  out.height = turns ? w : h;
  out.data.resize(std::size_t(w) * h * bpp);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int dx = x, dy = y;
      switch (orientation) {
        case 2: dx = w - 1 - x; break;
        case 3: dx = w - 1 - x; dy = h - 1 - y; break;
        case 4: dy = h - 1 - y; break;
        case 5: dx = y; dy = x; break;
        case 6: dx = h - 1 - y; dy = x; break;
        case 7: dx = h - 1 - y; dy = w - 1 - x; break;
        case 8: dx = y; dy = w - 1 - x; break;
        default: break;
      }
      std::memcpy(out.data.data() + (std::size_t(dy) * out.width + dx) * bpp,
                  picture.data.data() + (std::size_t(y) * w + x) * bpp, bpp);
    }
  }
  return out;
}

}  // namespace corvane::PictureOrientation
