// The layout and the reader compare floating-point distances against fixed
// limits; a fused multiply-add would move a borderline candidate from one side
// to the other on some builds. Keep every product rounded on its own.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include "CorvaneCore/Pairing/VornCode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>

namespace corvane {

// ---------------------------------------------------------------- the code

namespace {

struct Layout {
  std::vector<VornCode::Point> positions;
  int candidates = 0;
};

double distance(VornCode::Point a, VornCode::Point b) {
  double dx = a.x - b.x, dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

Layout makeLayout() {
  Layout layout;
  auto anchorPoints = VornCode::anchors();
  uint64_t state = VornCode::layoutSeed;
  auto step = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state;
  };
  const double twoTo53 = 9007199254740992.0;
  while (layout.positions.size() < static_cast<std::size_t>(VornCode::bitCount)) {
    uint64_t s1 = step();
    uint64_t s2 = step();
    ++layout.candidates;
    double r = std::sqrt(static_cast<double>(s1 >> 11) / twoTo53);
    double theta = 2 * std::numbers::pi * static_cast<double>(s2 >> 11) / twoTo53;
    VornCode::Point p{r * std::cos(theta), r * std::sin(theta)};
    bool rejected = r < VornCode::innerRadius;
    for (const auto& a : anchorPoints)
      if (distance(p, a) < VornCode::anchorClearance) rejected = true;
    for (const auto& q : layout.positions)
      if (distance(p, q) < VornCode::minimumGap) rejected = true;
    if (!rejected) layout.positions.push_back(p);
  }
  return layout;
}

const Layout& layout() {
  static const Layout instance = makeLayout();  // thread-safe one-time initialisation
  return instance;
}

}  // namespace

std::array<VornCode::Point, 4> VornCode::anchors() {
  std::array<Point, 4> out;
  for (int k = 0; k < 4; ++k) {
    double angle = std::numbers::pi / 4 + k * std::numbers::pi / 2;
    out[k] = {anchorDistance * std::cos(angle), anchorDistance * std::sin(angle)};
  }
  return out;
}

const std::vector<VornCode::Point>& VornCode::positions() { return layout().positions; }
int VornCode::layoutCandidates() { return layout().candidates; }

uint32_t VornCode::crc24(uint64_t value) {
  uint32_t crc = 0xB704CE;
  for (int i = 5; i >= 0; --i) {
    crc ^= static_cast<uint32_t>((value >> (8 * i)) & 0xFF) << 16;
    for (int b = 0; b < 8; ++b) {
      crc <<= 1;
      if (crc & 0x1000000) crc ^= 0x1864CFB;
    }
  }
  return crc & 0xFFFFFF;
}

std::vector<bool> VornCode::bits(uint64_t secret) {
  uint64_t value = secret & ((uint64_t{1} << secretBits) - 1);
  uint32_t check = crc24(value);
  std::vector<bool> out;
  out.reserve(bitCount);
  for (int i = secretBits - 1; i >= 0; --i) out.push_back((value >> i) & 1);
  for (int i = checkBits - 1; i >= 0; --i) out.push_back((check >> i) & 1);
  return out;
}

std::optional<uint64_t> VornCode::secret(const std::vector<bool>& b) {
  if (b.size() != static_cast<std::size_t>(bitCount)) return std::nullopt;
  uint64_t value = 0;
  uint32_t check = 0;
  for (int i = 0; i < secretBits; ++i) value = (value << 1) | (b[i] ? 1 : 0);
  for (int i = secretBits; i < bitCount; ++i) check = (check << 1) | (b[i] ? 1 : 0);
  if (crc24(value) != check) return std::nullopt;
  return value;
}

std::vector<VornCode::Dot> VornCode::dots(uint64_t secret, const std::function<double(int)>& breath) {
  std::vector<Dot> out;
  out.reserve(4 + bitCount);
  for (const auto& a : anchors()) out.push_back({a, anchorSize, Kind::anchor, false});
  auto b = bits(secret);
  const auto& pos = positions();
  for (int i = 0; i < bitCount; ++i) {
    double w = breath ? breath(i) : 0.0;
    if (!(w > 0)) w = 0;  // negative or not a number
    if (w > 1) w = 1;
    double radius = b[i] ? bigSizes[0] + (bigSizes[1] - bigSizes[0]) * w : smallSizes[0] + (smallSizes[1] - smallSizes[0]) * w;
    out.push_back({pos[i], radius, Kind::data, b[i]});
  }
  return out;
}

int VornCode::specks(double radius) {
  if (!std::isfinite(radius)) return 2;
  double n = std::floor(radius * radius / 4);
  if (n > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return std::max(2, static_cast<int>(n));
}

// ------------------------------------------------------------------ images

namespace {

std::vector<uint8_t> boxPass(std::span<const uint8_t> src, int width, int height, int radius, bool alongRows) {
  std::vector<uint8_t> out(src.size());
  const int window = 2 * radius + 1;
  const int lines = alongRows ? height : width;
  const int length = alongRows ? width : height;
  auto at = [&](int line, int i) -> int {
    i = std::clamp(i, 0, length - 1);
    return alongRows ? src[static_cast<std::size_t>(line) * width + i] : src[static_cast<std::size_t>(i) * width + line];
  };
  for (int line = 0; line < lines; ++line) {
    int64_t sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += at(line, i);
    for (int i = 0; i < length; ++i) {
      auto value = static_cast<uint8_t>(sum / window);
      if (alongRows) out[static_cast<std::size_t>(line) * width + i] = value;
      else out[static_cast<std::size_t>(i) * width + line] = value;
      sum += at(line, i + radius + 1) - at(line, i - radius);
    }
  }
  return out;
}

std::array<int64_t, 256> histogram(std::span<const uint8_t> gray) {
  std::array<int64_t, 256> h{};
  for (uint8_t v : gray) ++h[v];
  return h;
}

// Area-averaging resampler: every target pixel is the mean of the source area
// it covers, with fractional weights at its edges. One axis at a time, so a
// large camera picture never needs more than one reduced copy in doubles.
template <class Pixel>
std::vector<double> resampleAxis(std::span<const Pixel> src, int width, int height, int newLength, bool alongRows) {
  const int length = alongRows ? width : height;
  const int lines = alongRows ? height : width;
  const double scale = static_cast<double>(length) / newLength;
  std::vector<double> out(alongRows ? static_cast<std::size_t>(newLength) * height
                                    : static_cast<std::size_t>(width) * newLength);
  for (int j = 0; j < newLength; ++j) {
    double from = j * scale, to = (j + 1) * scale;
    int first = static_cast<int>(std::floor(from));
    int last = std::min(length - 1, static_cast<int>(std::ceil(to)) - 1);
    for (int line = 0; line < lines; ++line) {
      double sum = 0, weight = 0;
      for (int i = first; i <= last; ++i) {
        double w = std::min<double>(i + 1, to) - std::max<double>(i, from);
        if (w <= 0) continue;
        double v = alongRows ? src[static_cast<std::size_t>(line) * width + i] : src[static_cast<std::size_t>(i) * width + line];
        sum += v * w;
        weight += w;
      }
      double value = weight > 0 ? sum / weight : 0;
      if (alongRows) out[static_cast<std::size_t>(line) * newLength + j] = value;
      else out[static_cast<std::size_t>(j) * width + line] = value;
    }
  }
  return out;
}

struct ReadingStep {
  int side;
  int width, height;
};

// The sides the reader tries, with the size each gives; a size already tried is skipped.
std::vector<ReadingStep> readingPlan(int width, int height) {
  std::vector<ReadingStep> plan;
  for (int side : VornCodeImage::readingSides) {
    double scale = static_cast<double>(side) / std::max(width, height);
    ReadingStep step{side, width, height};
    if (scale < 1) step = {side, std::max(1, static_cast<int>(scale * width)), std::max(1, static_cast<int>(scale * height))};
    bool tried = std::any_of(plan.begin(), plan.end(),
                             [&](const ReadingStep& s) { return s.width == step.width && s.height == step.height; });
    if (!tried) plan.push_back(step);
  }
  return plan;
}

}  // namespace

GrayImage VornCodeImage::shrink(std::span<const uint8_t> gray, int width, int height, int side) {
  double scale = static_cast<double>(side) / std::max(width, height);
  if (!(scale < 1)) return {std::vector<uint8_t>(gray.begin(), gray.end()), width, height};
  int nw = std::max(1, static_cast<int>(scale * width));
  int nh = std::max(1, static_cast<int>(scale * height));
  auto rows = resampleAxis<uint8_t>(gray, width, height, nw, true);
  auto both = resampleAxis<double>(rows, nw, height, nh, false);
  GrayImage out{std::vector<uint8_t>(both.size()), nw, nh};
  for (std::size_t i = 0; i < both.size(); ++i)
    out.pixels[i] = static_cast<uint8_t>(std::clamp(std::lround(both[i]), 0L, 255L));
  return out;
}

std::vector<uint8_t> VornCodeImage::blur(std::span<const uint8_t> gray, int width, int height, int radius) {
  if (radius <= 0 || width <= 0 || height <= 0) return {gray.begin(), gray.end()};
  auto a = boxPass(gray, width, height, radius, true);
  a = boxPass(a, width, height, radius, false);
  a = boxPass(a, width, height, radius, true);
  return boxPass(a, width, height, radius, false);
}

int VornCodeImage::percentile(const std::array<int64_t, 256>& h, double share, int64_t total) {
  auto n = static_cast<int64_t>(share * static_cast<double>(total));
  int64_t running = 0;
  for (int bin = 0; bin < 256; ++bin) {
    running += h[bin];
    if (running > n) return bin;
  }
  return 255;
}

std::optional<VornCodeImage::Mask> VornCodeImage::inkMask(std::span<const uint8_t> gray, int, int) {
  auto h = histogram(gray);
  int background = 0;
  for (int bin = 1; bin < 256; ++bin)
    if (h[bin] > h[background]) background = bin;
  auto total = static_cast<int64_t>(gray.size());
  int lo = percentile(h, 0.003, total), hi = percentile(h, 0.997, total);
  int dark = background - lo, bright = hi - background;
  if (std::max(dark, bright) < 40) return std::nullopt;
  Mask mask(gray.size());
  if (dark >= bright) {
    int limit = (background + lo) / 2;
    for (std::size_t i = 0; i < gray.size(); ++i) mask[i] = gray[i] < limit;
  } else {
    int limit = (background + hi) / 2;
    for (std::size_t i = 0; i < gray.size(); ++i) mask[i] = gray[i] > limit;
  }
  return mask;
}

VornCodeImage::Mask VornCodeImage::contrastMask(std::span<const uint8_t> gray, int width, int height) {
  int smaller = std::min(width, height);
  int radius = smaller >= 96 ? smaller / 24 : 4;
  auto local = blur(gray, width, height, radius);
  int darkest = 255, brightest = 0;
  for (uint8_t v : local) {
    darkest = std::min<int>(darkest, v);
    brightest = std::max<int>(brightest, v);
  }
  int mid = (darkest + brightest) / 2;
  std::array<int64_t, 256> h{};
  int64_t counted = 0;
  for (std::size_t i = 0; i < gray.size(); ++i) {
    if (local[i] >= mid) continue;
    int lift = std::max(0, int(gray[i]) - int(local[i]));
    ++h[std::min(lift, 255)];
    ++counted;
  }
  int p = percentile(h, 0.997, std::max<int64_t>(counted, 1));
  int threshold = p * 35 >= 400 ? p * 35 / 100 : 4;
  Mask mask(gray.size());
  for (std::size_t i = 0; i < gray.size(); ++i) mask[i] = int(gray[i]) - int(local[i]) > threshold;
  return mask;
}

std::vector<VornCodeImage::Mask> VornCodeImage::inkMasks(std::span<const uint8_t> gray, int width, int height) {
  std::vector<Mask> out;
  if (auto ink = inkMask(gray, width, height)) out.push_back(std::move(*ink));
  auto h = histogram(gray);
  auto total = static_cast<int64_t>(gray.size());
  int lo = percentile(h, 0.003, total), hi = percentile(h, 0.997, total);
  if (hi - lo >= 40) {
    int mid = (lo + hi) / 2;
    Mask above(gray.size()), below(gray.size());
    for (std::size_t i = 0; i < gray.size(); ++i) {
      above[i] = gray[i] > mid;
      below[i] = gray[i] < mid;
    }
    out.push_back(std::move(above));
    out.push_back(std::move(below));
    out.push_back(contrastMask(gray, width, height));
  }
  return out;
}

std::vector<VornCodeBlob> VornCodeImage::blobs(const Mask& mask, int width, int height) {
  std::vector<VornCodeBlob> out;
  const int64_t pixels = static_cast<int64_t>(width) * height;
  std::vector<uint8_t> visited(mask.size());
  std::vector<int> stack;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::size_t start = static_cast<std::size_t>(y) * width + x;
      if (!mask[start] || visited[start]) continue;
      int64_t area = 0, sumX = 0, sumY = 0;
      visited[start] = 1;
      stack.assign(1, static_cast<int>(start));
      while (!stack.empty()) {
        int at = stack.back();
        stack.pop_back();
        int px = at % width, py = at / width;
        ++area;
        sumX += px;
        sumY += py;
        auto visit = [&](int nx, int ny) {
          if (nx < 0 || ny < 0 || nx >= width || ny >= height) return;
          std::size_t n = static_cast<std::size_t>(ny) * width + nx;
          if (mask[n] && !visited[n]) {
            visited[n] = 1;
            stack.push_back(static_cast<int>(n));
          }
        };
        visit(px + 1, py);
        visit(px - 1, py);
        visit(px, py + 1);
        visit(px, py - 1);
      }
      if (area >= 3 && area * 100 <= pixels) {
        double a = static_cast<double>(area);
        out.push_back({static_cast<double>(sumX) / a + 0.5, static_cast<double>(sumY) / a + 0.5, a});
      }
    }
  }
  return out;
}

std::vector<int64_t> VornCodeImage::integral(std::span<const uint8_t> gray, int width, int height) {
  std::vector<int64_t> t(static_cast<std::size_t>(width + 1) * (height + 1), 0);
  for (int y = 0; y < height; ++y) {
    int64_t row = 0;
    for (int x = 0; x < width; ++x) {
      row += gray[static_cast<std::size_t>(y) * width + x];
      t[static_cast<std::size_t>(y + 1) * (width + 1) + x + 1] = t[static_cast<std::size_t>(y) * (width + 1) + x + 1] + row;
    }
  }
  return t;
}

std::vector<std::pair<int, int>> VornCodeImage::readingSizes(int width, int height) {
  std::vector<std::pair<int, int>> out;
  for (const auto& step : readingPlan(width, height)) out.emplace_back(step.width, step.height);
  return out;
}

// -------------------------------------------------------------- homography

std::optional<Homography> Homography::from(std::span<const VornCode::Point> source,
                                           std::span<const VornCode::Point> target) {
  if (source.size() != 4 || target.size() != 4) return std::nullopt;
  double m[8][9];
  for (int i = 0; i < 4; ++i) {
    double u = source[i].x, v = source[i].y, a = target[i].x, b = target[i].y;
    double r0[9] = {u, v, 1, 0, 0, 0, -a * u, -a * v, a};
    double r1[9] = {0, 0, 0, u, v, 1, -b * u, -b * v, b};
    std::copy(r0, r0 + 9, m[2 * i]);
    std::copy(r1, r1 + 9, m[2 * i + 1]);
  }
  for (int c = 0; c < 8; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 8; ++r)
      if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
    if (!(std::fabs(m[pivot][c]) > 1e-12)) return std::nullopt;
    if (pivot != c)
      for (int k = 0; k < 9; ++k) std::swap(m[pivot][k], m[c][k]);
    for (int r = 0; r < 8; ++r) {
      if (r == c) continue;
      double factor = m[r][c] / m[c][c];
      if (factor == 0) continue;
      for (int k = c; k < 9; ++k) m[r][k] -= factor * m[c][k];
    }
  }
  Homography h;
  for (int c = 0; c < 8; ++c) h.h[c] = m[c][8] / m[c][c];
  h.h[8] = 1;
  return h;
}

VornCode::Point Homography::apply(VornCode::Point p) const {
  double w = h[6] * p.x + h[7] * p.y + h[8];
  return {(h[0] * p.x + h[1] * p.y + h[2]) / w, (h[3] * p.x + h[4] * p.y + h[5]) / w};
}

// ------------------------------------------------------------------ reader

namespace {
int64_t cellKey(int64_t row, int64_t column) { return row * 100000 + column; }

// Cell coordinates of a point, or nothing for a point no cell could hold.
std::optional<std::pair<int64_t, int64_t>> cellOf(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e9 || std::fabs(y) > 1e9) return std::nullopt;
  return std::pair<int64_t, int64_t>{static_cast<int64_t>(y / 16), static_cast<int64_t>(x / 16)};
}
}  // namespace

VornCodeReader::VornCodeReader(std::vector<VornCodeBlob> b, int w, int h, std::vector<int64_t> t)
    : blobs(std::move(b)), width(w), height(h), integral(std::move(t)) {
  for (int i = 0; i < static_cast<int>(blobs.size()); ++i) {
    auto cell = cellOf(blobs[i].x, blobs[i].y);
    if (cell) grid[cellKey(cell->first, cell->second)].push_back(i);
  }
}

VornCodeReader::Sampling VornCodeReader::sample(const Homography& hom) const {
  Sampling out;
  const auto& layoutPositions = VornCode::positions();
  struct Projected {
    VornCode::Point p;
    double s;
  };
  std::vector<Projected> projected;
  projected.reserve(layoutPositions.size());
  for (const auto& q : layoutPositions) {
    auto P = hom.apply(q);
    auto Px = hom.apply({q.x + 0.01, q.y});
    auto Py = hom.apply({q.x, q.y + 0.01});
    double ax = Px.x - P.x, ay = Px.y - P.y, bx = Py.x - P.x, by = Py.y - P.y;
    double s = std::sqrt(std::fabs(ax * by - ay * bx) / 0.0001);
    projected.push_back({P, s});
    auto cell = cellOf(P.x, P.y);
    if (!cell || !std::isfinite(s)) continue;
    const VornCodeBlob* nearest = nullptr;
    double best = 0;
    for (int dr = -1; dr <= 1; ++dr)
      for (int dc = -1; dc <= 1; ++dc) {
        auto it = grid.find(cellKey(cell->first + dr, cell->second + dc));
        if (it == grid.end()) continue;
        for (int index : it->second) {
          const auto& b = blobs[index];
          double d = std::sqrt((b.x - P.x) * (b.x - P.x) + (b.y - P.y) * (b.y - P.y));
          if (!nearest || d < best) {
            nearest = &b;
            best = d;
          }
        }
      }
    if (nearest && best <= 0.08 * s) ++out.hits;
  }
  if (out.hits < minimumHits) return out;

  const int64_t stride = width + 1;
  struct Box {
    int64_t sum = 0, count = 0;
  };
  auto box = [&](double x, double y, double half) -> Box {
    auto bound = [](double v, int limit) -> int64_t {
      if (!std::isfinite(v)) return v > 0 ? limit : 0;
      return std::clamp<int64_t>(static_cast<int64_t>(std::clamp(std::round(v), -1e12, 1e12)), 0, limit);
    };
    int64_t x0 = bound(x - half, width), x1 = bound(x + half, width);
    int64_t y0 = bound(y - half, height), y1 = bound(y + half, height);
    if (x1 <= x0 || y1 <= y0) return {};
    int64_t sum = integral[y1 * stride + x1] - integral[y0 * stride + x1] - integral[y1 * stride + x0] +
                  integral[y0 * stride + x0];
    return {sum, (x1 - x0) * (y1 - y0)};
  };
  out.sizes.reserve(projected.size());
  for (const auto& [P, s] : projected) {
    double unit = 0.886 * s;
    Box inner = box(P.x, P.y, 0.045 * unit);
    Box outer = box(P.x, P.y, 0.09 * unit);
    Box hole = box(P.x, P.y, 0.07 * unit);
    double innerMean = inner.count > 0 ? static_cast<double>(inner.sum) / inner.count : 0;
    int64_t ringCount = outer.count - hole.count;
    double ringMean = ringCount > 0 ? static_cast<double>(outer.sum - hole.sum) / ringCount : 0;
    out.sizes.push_back(std::fabs(innerMean - ringMean));
  }
  return out;
}

std::optional<uint64_t> VornCodeReader::secret(const std::vector<double>& sizes) {
  if (sizes.empty()) return std::nullopt;
  double lo = *std::min_element(sizes.begin(), sizes.end());
  double hi = *std::max_element(sizes.begin(), sizes.end());
  if (!(hi > 1.4 * lo)) return std::nullopt;
  double t = (lo + hi) / 2;
  for (int round = 0; round < 12; ++round) {
    double lowSum = 0, highSum = 0;
    int lowCount = 0, highCount = 0;
    for (double s : sizes) {
      if (s <= t) {
        lowSum += s;
        ++lowCount;
      } else {
        highSum += s;
        ++highCount;
      }
    }
    if (lowCount == 0 || highCount == 0) break;
    lo = lowSum / lowCount;
    hi = highSum / highCount;
    t = (lo + hi) / 2;
  }
  std::vector<bool> b;
  b.reserve(sizes.size());
  for (double s : sizes) b.push_back(s > t);
  return VornCode::secret(b);
}

std::optional<uint64_t> VornCodeReader::read() const {
  std::vector<int> order(blobs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return blobs[a].area > blobs[b].area; });
  if (order.size() > static_cast<std::size_t>(candidateLimit)) order.resize(candidateLimit);
  const int n = static_cast<int>(order.size());
  if (n < 4) return std::nullopt;

  const auto anchorPoints = VornCode::anchors();
  struct Kept {
    int hits;
    std::vector<double> sizes;
  };
  std::vector<Kept> kept;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      for (int k = j + 1; k < n; ++k)
        for (int l = k + 1; l < n; ++l) {
          std::array<VornCode::Point, 4> quad;
          int picked[4] = {order[i], order[j], order[k], order[l]};
          for (int q = 0; q < 4; ++q) quad[q] = {blobs[picked[q]].x, blobs[picked[q]].y};
          double cx = (quad[0].x + quad[1].x + quad[2].x + quad[3].x) / 4;
          double cy = (quad[0].y + quad[1].y + quad[2].y + quad[3].y) / 4;
          std::array<double, 4> angle;
          for (int q = 0; q < 4; ++q) angle[q] = std::atan2(quad[q].y - cy, quad[q].x - cx);
          std::array<int, 4> idx = {0, 1, 2, 3};
          std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return angle[a] < angle[b]; });
          std::array<VornCode::Point, 4> convex;
          for (int q = 0; q < 4; ++q) convex[q] = quad[idx[q]];
          int positive = 0, negative = 0;
          for (int q = 0; q < 4; ++q) {
            auto a = convex[q], b = convex[(q + 1) % 4], c = convex[(q + 2) % 4];
            double cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
            if (cross > 0) ++positive;
            else if (cross < 0) ++negative;
          }
          if (positive != 4 && negative != 4) continue;
          std::array<VornCode::Point, 4> reversed = {convex[3], convex[2], convex[1], convex[0]};
          for (int variant = 0; variant < 8; ++variant) {
            const auto& base = variant % 2 == 0 ? convex : reversed;
            int start = variant / 2;
            std::array<VornCode::Point, 4> target;
            for (int q = 0; q < 4; ++q) target[q] = base[(start + q) % 4];
            auto hom = Homography::from(anchorPoints, target);
            if (!hom) continue;
            auto sampled = sample(*hom);
            if (!sampled.sizes.empty()) kept.push_back({sampled.hits, std::move(sampled.sizes)});
          }
        }
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.hits > b.hits; });
  for (const auto& k : kept)
    if (auto s = secret(k.sizes)) return s;
  return std::nullopt;
}

namespace {
std::optional<uint64_t> readImage(const GrayImage& image) {
  for (int radius = 0; radius <= 4; ++radius) {
    std::vector<uint8_t> work = radius == 0 ? image.pixels : VornCodeImage::blur(image.pixels, image.width, image.height, radius);
    auto masks = VornCodeImage::inkMasks(work, image.width, image.height);
    if (masks.empty()) continue;
    auto table = VornCodeImage::integral(work, image.width, image.height);
    for (const auto& mask : masks) {
      VornCodeReader reader(VornCodeImage::blobs(mask, image.width, image.height), image.width, image.height, table);
      if (auto s = reader.read()) return s;
    }
  }
  return std::nullopt;
}
}  // namespace

std::optional<uint64_t> VornCode::decode(std::span<const uint8_t> gray, int width, int height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  if (gray.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) return std::nullopt;
  for (const auto& step : readingPlan(width, height)) {
    auto image = VornCodeImage::shrink(gray, width, height, step.side);
    if (auto s = readImage(image)) return s;
  }
  return std::nullopt;
}

// ------------------------------------------------------------- frame stack

namespace {
GrayImage downscaled(std::span<const uint8_t> frame, int width, int height, int factor, int shift) {
  GrayImage out{{}, width / factor, height / factor};
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      int sum = 0;
      for (int dy = 0; dy < factor; ++dy)
        for (int dx = 0; dx < factor; ++dx)
          sum += frame[static_cast<std::size_t>(y * factor + dy) * width + x * factor + dx];
      out.pixels[static_cast<std::size_t>(y) * out.width + x] = static_cast<uint8_t>(sum >> shift);
    }
  out.pixels = VornCodeImage::blur(out.pixels, out.width, out.height, 2);
  return out;
}

int64_t cost(const GrayImage& next, const GrayImage& ref, int dx, int dy, int y0, int y1, int x0, int x1) {
  int64_t total = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      total += std::abs(int(next.pixels[static_cast<std::size_t>(y + dy) * next.width + x + dx]) -
                        int(ref.pixels[static_cast<std::size_t>(y) * ref.width + x]));
  return total;
}
}  // namespace

VornCodeStack::VornCodeStack(int width, int height, int capacity)
    : width_(std::max(0, width)),
      height_(std::max(0, height)),
      capacity_(std::max(1, capacity)),
      sums_(static_cast<std::size_t>(width_) * height_, 0) {}

void VornCodeStack::reset() {
  reference_.reset();
  sinceReference_ = 0;
  frames_.clear();
  std::fill(sums_.begin(), sums_.end(), 0);
}

void VornCodeStack::startOver(GrayImage coarse, GrayImage fine) {
  reset();
  reference_ = Reference{std::move(coarse), std::move(fine)};
}

std::vector<uint8_t> VornCodeStack::aligned(std::span<const uint8_t> frame) {
  std::vector<uint8_t> unchanged(frame.begin(), frame.end());
  if (width_ < 64 || height_ < 64) return unchanged;
  auto coarse = downscaled(frame, width_, height_, 4, 4);
  auto fine = downscaled(frame, width_, height_, 2, 2);
  if (!reference_ || sinceReference_ >= capacity_) {
    startOver(std::move(coarse), std::move(fine));
    return unchanged;
  }
  int dx = 0, dy = 0;
  if (width_ >= 76 && height_ >= 76) {
    const auto& ref = reference_->coarse;
    int64_t best = -1;
    for (int ty = -8; ty <= 8; ++ty)
      for (int tx = -8; tx <= 8; ++tx) {
        int64_t c = cost(coarse, ref, tx, ty, 9, ref.height - 10, 9, ref.width - 10);
        if (best < 0 || c < best) {
          best = c;
          dx = tx;
          dy = ty;
        }
      }
  }
  if (std::abs(dx) == 8 || std::abs(dy) == 8) {
    startOver(std::move(coarse), std::move(fine));
    return unchanged;
  }
  ++sinceReference_;
  int fx = 2 * dx, fy = 2 * dy;
  int m = std::max(std::abs(fx), std::abs(fy)) + 2;
  int ox = fx, oy = fy;
  const auto& ref = reference_->fine;
  if (2 * m < ref.width && 2 * m < ref.height) {
    int64_t best = -1;
    for (int ty = fy - 1; ty <= fy + 1; ++ty)
      for (int tx = fx - 1; tx <= fx + 1; ++tx) {
        int64_t c = cost(fine, ref, tx, ty, m, ref.height - m - 1, m, ref.width - m - 1);
        if (best < 0 || c < best) {
          best = c;
          ox = tx;
          oy = ty;
        }
      }
  }
  int sx = 2 * ox, sy = 2 * oy;
  if (sx == 0 && sy == 0) return unchanged;
  std::vector<uint8_t> out(frame.size(), 0);
  for (int y = 0; y < height_; ++y) {
    int from = y + sy;
    if (from < 0 || from >= height_) continue;
    for (int x = 0; x < width_; ++x) {
      int fromX = x + sx;
      if (fromX < 0 || fromX >= width_) continue;
      out[static_cast<std::size_t>(y) * width_ + x] = frame[static_cast<std::size_t>(from) * width_ + fromX];
    }
  }
  return out;
}

void VornCodeStack::add(std::span<const uint8_t> frame) {
  if (frame.size() != static_cast<std::size_t>(width_) * height_) return;
  auto next = aligned(frame);
  if (static_cast<int>(frames_.size()) >= capacity_) {
    const auto& oldest = frames_.front();
    for (std::size_t i = 0; i < sums_.size(); ++i) sums_[i] -= oldest[i];
    frames_.pop_front();
  }
  for (std::size_t i = 0; i < sums_.size(); ++i) sums_[i] += next[i];
  frames_.push_back(std::move(next));
}

std::vector<uint8_t> VornCodeStack::mean() const {
  std::vector<uint8_t> out(sums_.size(), 0);
  if (frames_.empty()) return out;
  auto n = static_cast<uint32_t>(frames_.size());
  for (std::size_t i = 0; i < sums_.size(); ++i) out[i] = static_cast<uint8_t>(sums_[i] / n);
  return out;
}

std::vector<uint8_t> VornCodeStack::average() const {
  auto m = mean();
  if (m.empty()) return m;
  auto [lo, hi] = std::minmax_element(m.begin(), m.end());
  int l = *lo, h = *hi;
  if (l >= h) return m;
  for (auto& v : m) v = static_cast<uint8_t>((int(v) - l) * 255 / (h - l));
  return m;
}

}  // namespace corvane
