#include "KestrinCharacter/CharacterEngine/Toppers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "KestrinCharacter/CharacterEngine/Avatar.h"

namespace kestrin {

namespace {

using Pt2 = std::array<double, 2>;

struct QuadSegment {
  Pt2 p0, p1, p2;
  double steps = 0;  // at detail 1
};

// Samples of a segment or ring: round(detail × steps), halves away from zero, at least 2.
int samples(double detail, double steps) { return std::max(2, static_cast<int>(std::round(detail * steps))); }

TopperLoop flat(const std::vector<Pt2>& pts) {
  TopperLoop loop;
  loop.pts.reserve(pts.size());
  for (const Pt2& p : pts) loop.pts.push_back({p[0], p[1], 0});
  return loop;
}

// Start points, then each quadratic segment sampled after its start; the
// final sample is dropped (a closed chain's would repeat its first point).
TopperLoop chain(std::vector<Pt2> pts, std::initializer_list<QuadSegment> segments, double detail) {
  for (const QuadSegment& s : segments) {
    const int n = samples(detail, s.steps);
    for (int j = 1; j <= n; ++j) {
      const double t = static_cast<double>(j) / n, u = 1 - t;
      pts.push_back({s.p0[0] * u * u + s.p1[0] * 2 * t * u + s.p2[0] * t * t,
                     s.p0[1] * u * u + s.p1[1] * 2 * t * u + s.p2[1] * t * t});
    }
  }
  pts.pop_back();
  return flat(pts);
}

// The other side: x negated, order reversed so the winding stays.
TopperLoop mirror(const TopperLoop& loop) {
  TopperLoop m;
  m.hole = loop.hole;
  m.pts.reserve(loop.pts.size());
  for (auto it = loop.pts.rbegin(); it != loop.pts.rend(); ++it) m.pts.push_back({-(*it)[0], (*it)[1], (*it)[2]});
  return m;
}

TopperLoop bearEar(double detail) {
  const int n = samples(detail, 26);
  std::vector<Pt2> pts;
  for (int j = 0; j < n; ++j) {
    const double th = 2 * std::numbers::pi * j / n;
    pts.push_back({73 + 36 * std::cos(th), -100 + 36 * std::sin(th)});
  }
  return flat(pts);
}

// A ring tipped back about the horizontal axis, floating above the head.
TopperLoop haloRing(double r, bool hole, double detail) {
  const int n = samples(detail, 40);
  TopperLoop loop;
  loop.hole = hole;
  for (int j = 0; j < n; ++j) {
    const double th = 2 * std::numbers::pi * j / n;
    loop.pts.push_back({r * std::cos(th), 0.375 * r * std::sin(th) - 164, 0.927 * r * std::sin(th)});
  }
  return loop;
}

TopperSpec topper(std::string id, std::string label, double thickness, std::vector<TopperLoop> loops) {
  TopperSpec t;
  t.id = std::move(id);
  t.label = std::move(label);
  t.thickness = thickness;
  t.loops = std::move(loops);
  return t;
}

std::map<std::string, TopperSpec, std::less<>> buildToppers(double detail) {
  std::map<std::string, TopperSpec, std::less<>> lib;
  auto add = [&](TopperSpec t) { lib.emplace(t.id, std::move(t)); };
  const TopperLoop catEar = chain({{31, -95}, {85, -53}},
                                  {{{85, -53}, {110, -100}, {115, -158}, 8}, {{115, -158}, {72, -118}, {31, -95}, 8}},
                                  detail);
  add(topper("catEars", "Cat ears", 26, {catEar, mirror(catEar)}));
  const TopperLoop bear = bearEar(detail);
  add(topper("bearEars", "Bear ears", 30, {bear, mirror(bear)}));
  add(topper("crown", "Crown", 34,
             {flat({{-38, -100}, {-32, -158}, {-15, -132}, {0, -166}, {15, -132}, {32, -158}, {38, -100}})}));
  const TopperLoop horn = chain({{42, -96}, {78, -70}},
                                {{{78, -70}, {106, -114}, {88, -160}, 8}, {{88, -160}, {64, -112}, {42, -96}, 8}},
                                detail);
  add(topper("devilHorns", "Devil horns", 22, {horn, mirror(horn)}));
  add(topper("halo", "Halo", 0, {haloRing(58, false, detail), haloRing(45, true, detail)}));
  add(topper("swoosh", "Swoosh", 18,
             {chain({{-30, -92}},
                    {{{-30, -92}, {-40, -170}, {58, -168}, 10}, {{58, -168}, {22, -132}, {18, -98}, 8}}, detail)}));
  add(topper("sprout", "Sprout", 12,
             {chain({{-4, -95}}, {{{-4, -95}, {-10, -124}, {-3, -148}, 6}, {{-3, -148}, {-2, -124}, {4, -95}, 6}},
                    detail),
              chain({{-2, -144}},
                    {{{-2, -144}, {-28, -140}, {-42, -168}, 6}, {{-42, -168}, {-18, -176}, {-2, -144}, 6}}, detail),
              chain({{0, -146}}, {{{0, -146}, {20, -142}, {30, -164}, 5}, {{30, -164}, {8, -172}, {0, -146}, 5}},
                    detail)}));
  return lib;
}

std::map<double, std::map<std::string, TopperSpec, std::less<>>>& topperCache() {
  static std::map<double, std::map<std::string, TopperSpec, std::less<>>> cache;
  return cache;
}

}  // namespace

const std::map<std::string, TopperSpec, std::less<>>& topperLibrary(double detail) {
  // A detail that is no finite number would have no sample count and no
  // ordered cache key; it is built at the view's detail.
  if (!std::isfinite(detail)) detail = DEFAULT_DETAIL;
  auto& cache = topperCache();
  auto it = cache.find(detail);
  if (it == cache.end()) it = cache.emplace(detail, buildToppers(detail)).first;
  return it->second;
}

std::optional<TopperSpec> topperById(std::string_view id, double detail) {
  if (id == "none") return std::nullopt;
  const auto& lib = topperLibrary(detail);
  auto it = lib.find(id);
  if (it == lib.end()) return std::nullopt;
  return it->second;
}

std::size_t topperCacheSize() { return topperCache().size(); }

}  // namespace kestrin
