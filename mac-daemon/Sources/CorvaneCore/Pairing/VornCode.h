#pragma once
// The dot code: the 48-bit pairing secret drawn as 4 anchor dots and 72 data
// dots (big for 1, small for 0) placed in the unit disc by a fixed seed, its
// reader from a grey camera picture, and the stack that aligns and averages
// camera frames before reading. Every number of the layout is part of the
// format shared by the Mac that draws and the device that reads.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvane {

namespace VornCode {
inline constexpr int secretBits = 48;
inline constexpr int checkBits = 24;
inline constexpr int bitCount = 72;
inline constexpr double anchorDistance = 0.62;
inline constexpr double anchorSize = 0.085;
inline constexpr double bigSizes[2] = {0.04, 0.062};
inline constexpr double smallSizes[2] = {0.016, 0.028};
inline constexpr double fieldRadius = 1;
inline constexpr double minimumGap = 0.16;
inline constexpr double anchorClearance = 0.183;
inline constexpr double innerRadius = 0.1;
inline constexpr uint64_t layoutSeed = 0x3A7E52C9;

struct Point {
  double x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

enum class Kind { data, anchor };
struct Dot {
  Point position;
  double radius = 0;
  Kind kind = Kind::data;
  bool bit = false;  // data dots: true for 1
};

std::array<Point, 4> anchors();
// The 72 data positions in bit order, computed once per process.
const std::vector<Point>& positions();
// How many generator candidates the layout drew before it had 72 positions.
int layoutCandidates();

uint32_t crc24(uint64_t value);
std::vector<bool> bits(uint64_t secret);
std::optional<uint64_t> secret(const std::vector<bool>& bits);
std::vector<Dot> dots(uint64_t secret, const std::function<double(int)>& breath);
int specks(double radius);

// Reads a secret from an 8-bit grey image, row by row from the top.
std::optional<uint64_t> decode(std::span<const uint8_t> gray, int width, int height);
}  // namespace VornCode

struct VornCodeBlob {
  double x = 0, y = 0, area = 0;
};

struct GrayImage {
  std::vector<uint8_t> pixels;
  int width = 0;
  int height = 0;
};

namespace VornCodeImage {
inline constexpr int readingSides[2] = {560, 380};
using Mask = std::vector<uint8_t>;  // one 0/1 per pixel

GrayImage shrink(std::span<const uint8_t> gray, int width, int height, int side);
std::vector<uint8_t> blur(std::span<const uint8_t> gray, int width, int height, int radius);
int percentile(const std::array<int64_t, 256>& histogram, double share, int64_t total);
std::optional<Mask> inkMask(std::span<const uint8_t> gray, int width, int height);
Mask contrastMask(std::span<const uint8_t> gray, int width, int height);
std::vector<Mask> inkMasks(std::span<const uint8_t> gray, int width, int height);
std::vector<VornCodeBlob> blobs(const Mask& mask, int width, int height);
// Summed-area table, (width + 1) x (height + 1).
std::vector<int64_t> integral(std::span<const uint8_t> gray, int width, int height);
// Every image size the reader tries for a picture, in order (for diagnostics and tests).
std::vector<std::pair<int, int>> readingSizes(int width, int height);
}  // namespace VornCodeImage

struct Homography {
  std::array<double, 9> h{};
  static std::optional<Homography> from(std::span<const VornCode::Point> source,
                                        std::span<const VornCode::Point> target);
  VornCode::Point apply(VornCode::Point p) const;
};

struct VornCodeReader {
  std::vector<VornCodeBlob> blobs;
  int width = 0;
  int height = 0;
  std::vector<int64_t> integral;
  std::unordered_map<int64_t, std::vector<int>> grid;

  VornCodeReader(std::vector<VornCodeBlob> blobs, int width, int height, std::vector<int64_t> integral);

  std::optional<uint64_t> read() const;

  struct Sampling {
    int hits = 0;
    std::vector<double> sizes;  // empty below 36 hits
  };
  Sampling sample(const Homography& h) const;
  static std::optional<uint64_t> secret(const std::vector<double>& sizes);

  static constexpr int candidateLimit = 11;
  static constexpr int minimumHits = 36;
};

// Aligns grey camera frames of one size to a reference and keeps their running mean.
class VornCodeStack {
 public:
  VornCodeStack(int width, int height, int capacity);

  int width() const { return width_; }
  int height() const { return height_; }
  int capacity() const { return capacity_; }
  int count() const { return static_cast<int>(frames_.size()); }
  int sinceReference() const { return sinceReference_; }
  bool hasReference() const { return reference_.has_value(); }

  void add(std::span<const uint8_t> frame);
  void reset();
  std::vector<uint8_t> mean() const;
  std::vector<uint8_t> average() const;

 private:
  struct Reference {
    GrayImage coarse;
    GrayImage fine;
  };
  std::vector<uint8_t> aligned(std::span<const uint8_t> frame);
  void startOver(GrayImage coarse, GrayImage fine);

  int width_, height_, capacity_;
  std::deque<std::vector<uint8_t>> frames_;
  std::vector<uint32_t> sums_;
  int sinceReference_ = 0;
  std::optional<Reference> reference_;
};

}  // namespace corvane
