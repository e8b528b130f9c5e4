#pragma once
// Reading and re-encoding the images that pass through the clipboard: the
// pixel size from the encoded file, and a PNG of any image the host can
// decode (PNG, JPEG, HEIC, TIFF). The bytes come from devices and from other
// apps, so every decoder refuses sizes beyond `maxSide` and `maxPixels`
// before it allocates for the pixels.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::ClipboardImageCodec {

inline constexpr int64_t maxSide = 32'768;
inline constexpr int64_t maxPixels = 100'000'000;

struct PixelSize {
  int64_t width = 0;
  int64_t height = 0;
  bool operator==(const PixelSize&) const = default;
};

// The pixel size of the first image in the data, from its header; nothing
// when the format is unknown or the header cannot be read.
std::optional<PixelSize> pixelSize(std::string_view data);

// Decoded RGBA pixels, rows top to bottom.
struct Bitmap {
  int64_t width = 0;
  int64_t height = 0;
  std::string rgba;
};
std::optional<Bitmap> decode(std::string_view data);
// The same, turned upright as the picture's recorded orientation asks (EXIF
// in JPEG and PNG, the TIFF tag, HEIF's own rotation and mirroring).
std::optional<Bitmap> decodeUpright(std::string_view data);
std::optional<std::string> encodePng(const Bitmap& bitmap);
// The data decoded and encoded as PNG; nothing when either fails.
std::optional<std::string> pngRendition(std::string_view data);

}  // namespace corvane::ClipboardImageCodec
