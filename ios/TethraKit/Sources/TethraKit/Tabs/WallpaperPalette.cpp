#include "TethraKit/Tabs/WallpaperPalette.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace tethra {

double SampledPixel::brightness() const { return std::max({red, green, blue}); }

double SampledPixel::saturation() const {
  const double M = brightness();
  return M > 0 ? (M - std::min({red, green, blue})) / M : 0;
}

double SampledPixel::hue() const {
  const double M = brightness();
  const double d = M - std::min({red, green, blue});
  if (!(d > 0)) return 0;
  double h;
  if (red == M) h = (green - blue) / d;
  else if (green == M) h = (blue - red) / d + 2;
  else h = (red - green) / d + 4;
  h /= 6;
  return h < 0 ? h + 1 : h;
}

SampledPixel SampledPixel::mixed(const SampledPixel& o, double amount) const {
  const double t = std::clamp(amount, 0.0, 1.0);
  return {red + (o.red - red) * t, green + (o.green - green) * t, blue + (o.blue - blue) * t};
}

namespace {

// How much of each source cell [k, k+1) falls in each of `out` equal spans of [0, size).
struct SpanWeights {
  std::vector<int> first;  // per output cell: its first source cell
  std::vector<std::vector<double>> weights;  // per output cell: the shares of its source cells
};

SpanWeights spanWeights(int size, int out) {
  SpanWeights w;
  w.first.resize(std::size_t(out));
  w.weights.resize(std::size_t(out));
  const double step = double(size) / out;
  for (int i = 0; i < out; ++i) {
    const double from = i * step, to = (i + 1) * step;
    const int a = int(std::floor(from));
    const int b = std::min(size, int(std::ceil(to)));
    w.first[std::size_t(i)] = a;
    for (int k = a; k < b; ++k) {
      const double overlap = std::min(to, double(k + 1)) - std::max(from, double(k));
      w.weights[std::size_t(i)].push_back(overlap / step);
    }
  }
  return w;
}

std::vector<SampledPixel> areaGrid(const uint8_t* rgba, int width, int height, int columns, int rows) {
  const auto across = spanWeights(width, columns);
  const auto down = spanWeights(height, rows);
  // Each source row shrunk across, premultiplied, three channels.
  std::vector<double> narrow(std::size_t(height) * std::size_t(columns) * 3, 0.0);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = rgba + std::size_t(y) * std::size_t(width) * 4;
    double* to = narrow.data() + std::size_t(y) * std::size_t(columns) * 3;
    for (int c = 0; c < columns; ++c) {
      double r = 0, g = 0, b = 0;
      const auto& weights = across.weights[std::size_t(c)];
      const uint8_t* px = row + std::size_t(across.first[std::size_t(c)]) * 4;
      for (std::size_t k = 0; k < weights.size(); ++k, px += 4) {
        const double share = weights[k] * px[3] / 255.0;
        r += px[0] * share;
        g += px[1] * share;
        b += px[2] * share;
      }
      to[c * 3] = r;
      to[c * 3 + 1] = g;
      to[c * 3 + 2] = b;
    }
  }
  std::vector<SampledPixel> out;
  out.reserve(std::size_t(columns) * std::size_t(rows));
  auto byte = [](double v) { return std::clamp(std::round(v), 0.0, 255.0) / 255.0; };
  for (int rr = 0; rr < rows; ++rr) {
    const auto& weights = down.weights[std::size_t(rr)];
    const int first = down.first[std::size_t(rr)];
    for (int c = 0; c < columns; ++c) {
      double r = 0, g = 0, b = 0;
      for (std::size_t k = 0; k < weights.size(); ++k) {
        const double* px = narrow.data() + (std::size_t(first) + k) * std::size_t(columns) * 3 + std::size_t(c) * 3;
        r += px[0] * weights[k];
        g += px[1] * weights[k];
        b += px[2] * weights[k];
      }
      // The platform draws into an 8-bit bitmap: each channel is a byte.
      out.push_back({byte(r), byte(g), byte(b)});
    }
  }
  return out;
}

std::vector<SampledPixel> jpegGrid(std::span<const uint8_t> bytes, int columns, int rows) {
  std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
  if (!handle) return {};
  auto* data = const_cast<unsigned char*>(bytes.data());
  const auto size = static_cast<unsigned long>(bytes.size());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle.get(), data, size, &width, &height, &subsampling, &colorspace) != 0 ||
      !ImageCodec::fits(width, height))
    return {};
  // The smallest scaled decode that still gives every sample at least 8 × 8 pixels.
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  int scaledWidth = width, scaledHeight = height;
  for (int i = 0; factors && i < count; ++i) {
    const int w = TJSCALED(width, factors[i]);
    const int h = TJSCALED(height, factors[i]);
    if (w >= columns * 8 && h >= rows * 8 && std::int64_t(w) * h < std::int64_t(scaledWidth) * scaledHeight) {
      scaledWidth = w;
      scaledHeight = h;
    }
  }
  std::vector<uint8_t> rgba(std::size_t(scaledWidth) * std::size_t(scaledHeight) * 4);
  if (tjDecompress2(handle.get(), data, size, rgba.data(), scaledWidth, 0, scaledHeight, TJPF_RGBA, 0) != 0) return {};
  return areaGrid(rgba.data(), scaledWidth, scaledHeight, columns, rows);
}

}  // namespace

std::vector<SampledPixel> ImageSampler::grid(const DecodedImage& picture, int columns, int rows) {
  if (columns < 1 || rows < 1 || picture.width < 1 || picture.height < 1 ||
      picture.rgba.size() < std::size_t(picture.width) * std::size_t(picture.height) * 4)
    return {};
  return areaGrid(picture.rgba.data(), picture.width, picture.height, columns, rows);
}

std::vector<SampledPixel> ImageSampler::grid(std::span<const uint8_t> encoded, int columns, int rows) {
  if (columns < 1 || rows < 1) return {};
  if (encoded.size() >= 3 && encoded[0] == 0xFF && encoded[1] == 0xD8 && encoded[2] == 0xFF)
    return jpegGrid(encoded, columns, rows);
  auto picture = ImageCodec::standard().decode(encoded);
  return picture ? grid(*picture, columns, rows) : std::vector<SampledPixel>{};
}

const std::array<SampledPixel, 3> WallpaperPalette::fallback{
    SampledPixel{0.58, 0.30, 0.90}, SampledPixel{0.15, 0.52, 1.00}, SampledPixel{0.10, 0.70, 0.85}};

SampledPixel WallpaperPalette::brightened(const SampledPixel& c) {
  const double M = c.brightness();
  const double target = std::min(0.75 * M + 0.45, 1.0);
  const double s = target / std::max(M, 0.001);
  double r = std::min(c.red * s, 1.0), g = std::min(c.green * s, 1.0), b = std::min(c.blue * s, 1.0);
  const double h = (r + g + b) / 3;
  auto lifted = [h](double v) { return std::clamp(h + (v - h) * 1.2, 0.0, 1.0); };
  return {lifted(r), lifted(g), lifted(b)};
}

std::vector<SampledPixel> WallpaperPalette::hues(const std::vector<SampledPixel>& samples) {
  std::array<std::vector<SampledPixel>, 12> buckets;
  std::size_t vivid = 0;
  for (const auto& s : samples) {
    if (s.brightness() < 0.18 || s.saturation() < 0.22) continue;
    ++vivid;
    buckets[std::size_t(std::min(int(s.hue() * 12), 11))].push_back(s);
  }
  if (vivid == 0 || vivid * 12 < samples.size()) return {};
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < buckets.size(); ++i)
    if (!buckets[i].empty()) order.push_back(i);
  // Equal buckets keep their bucket order, so one picture always gives one palette.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return buckets[a].size() != buckets[b].size() ? buckets[a].size() > buckets[b].size() : a < b;
  });
  std::vector<SampledPixel> out;
  for (std::size_t i = 0; i < order.size() && i < 3; ++i) {
    const auto& bucket = buckets[order[i]];
    SampledPixel mean;
    for (const auto& s : bucket) {
      mean.red += s.red;
      mean.green += s.green;
      mean.blue += s.blue;
    }
    const double n = double(bucket.size());
    out.push_back(brightened({mean.red / n, mean.green / n, mean.blue / n}));
  }
  return out;
}

namespace {
std::vector<SampledPixel> paletteOf(const std::vector<SampledPixel>& samples) {
  auto found = WallpaperPalette::hues(samples);
  if (found.size() > 1) return found;
  return {WallpaperPalette::fallback.begin(), WallpaperPalette::fallback.end()};
}
}  // namespace

std::vector<SampledPixel> WallpaperPalette::colors(const DecodedImage& picture) {
  return paletteOf(ImageSampler::grid(picture, gridSide, gridSide));
}

std::vector<SampledPixel> WallpaperPalette::colors(std::span<const uint8_t> encoded) {
  return paletteOf(ImageSampler::grid(encoded, gridSide, gridSide));
}

}  // namespace tethra
