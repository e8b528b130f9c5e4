#pragma once
// Two or three vivid colours drawn from the Mac's wallpaper, the dominant hue
// families first, or a fixed palette when the picture is too grey or too
// uniform. Pure: no state, never fails.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "TethraKit/Tabs/ImageCodec.h"

namespace tethra {

struct SampledPixel {
  double red = 0;  // 0 to 1 each
  double green = 0;
  double blue = 0;
  double brightness() const;
  double saturation() const;
  double hue() const;  // [0, 1): 0 red, 1/3 green, 2/3 blue
  // Towards `other` by `amount`, held within 0 to 1.
  SampledPixel mixed(const SampledPixel& other, double amount) const;
  friend bool operator==(const SampledPixel&, const SampledPixel&) = default;
};

namespace ImageSampler {
// The picture shrunk to columns × rows samples, rows top to bottom: an area
// average over premultiplied 8-bit RGBA, so transparent parts count as black.
// Empty when a count is below 1 or there is no picture.
std::vector<SampledPixel> grid(const DecodedImage& picture, int columns, int rows);
// The same from encoded bytes. A JPEG is decoded scaled down first (libjpeg-turbo's
// own DCT scaling, still several pixels per sample); empty when the bytes are no picture.
std::vector<SampledPixel> grid(std::span<const uint8_t> encoded, int columns, int rows);
}  // namespace ImageSampler

namespace WallpaperPalette {
inline constexpr int gridSide = 24;
extern const std::array<SampledPixel, 3> fallback;
std::vector<SampledPixel> colors(const DecodedImage& picture);
std::vector<SampledPixel> colors(std::span<const uint8_t> encoded);
// Up to three colours of the samples' largest hue buckets (equal buckets by
// bucket number); none when under one sample in twelve is vivid.
std::vector<SampledPixel> hues(const std::vector<SampledPixel>& samples);
// Brightened and a fifth more saturated.
SampledPixel brightened(const SampledPixel& c);
}  // namespace WallpaperPalette

}  // namespace tethra
