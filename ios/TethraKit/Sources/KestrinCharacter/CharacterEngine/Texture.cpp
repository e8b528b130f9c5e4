#include "KestrinCharacter/CharacterEngine/Texture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <tuple>
#include <unordered_map>

namespace kestrin {

namespace {

P3 add3(P3 a, P3 b) { return P3{a.x + b.x, a.y + b.y, a.z + b.z}; }
P3 sub3(P3 a, P3 b) { return P3{a.x - b.x, a.y - b.y, a.z - b.z}; }
P3 scale3(P3 a, double k) { return P3{a.x * k, a.y * k, a.z * k}; }
double dot3(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
P3 cross3(P3 a, P3 b) { return P3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
P3 unit3(P3 a) {
  const double l = std::sqrt(dot3(a, a));
  return l > 0 ? scale3(a, 1 / l) : a;
}

// The turn of p by q, written out as the texture shell defines it.
P3 turnByQ(const Quat& q, P3 p) {
  const P3 v{q.x, q.y, q.z};
  const P3 c = scale3(cross3(v, p), 2);
  return add3(add3(p, scale3(c, q.w)), cross3(v, c));
}

double tenth(double v) { return std::floor(v * 10 + 0.5) / 10; }

struct GridKey {
  std::int64_t x, y, z;
  friend bool operator==(const GridKey&, const GridKey&) = default;
};
struct GridKeyHash {
  std::size_t operator()(const GridKey& k) const {
    std::size_t h = static_cast<std::size_t>(k.x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::size_t>(k.y) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h ^= static_cast<std::size_t>(k.z) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
  }
};
GridKey gridKey(P3 p) {
  auto k = [](double v) { return static_cast<std::int64_t>(std::floor(v / 0.001 + 0.5)); };
  return GridKey{k(p.x), k(p.y), k(p.z)};
}

struct Corner {
  P3 n;
  std::vector<P3> c;
};

constexpr std::array<std::array<int, 3>, 20> ICO_FACES = {{{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                                          {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                                          {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                                          {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}}};

std::map<int, std::vector<ShellCell>>& shellCache() {
  static std::map<int, std::vector<ShellCell>> cache;
  return cache;
}

template <class Set>
bool nearKeyIn(const Set& set, const GridKey& k, GridKey* found) {
  for (int dx = -1; dx <= 1; ++dx) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dz = -1; dz <= 1; ++dz) {
        if (dx == 0 && dy == 0 && dz == 0) continue;
        GridKey n{k.x + dx, k.y + dy, k.z + dz};
        if (set.contains(n)) {
          if (found) *found = n;
          return true;
        }
      }
    }
  }
  return false;
}

std::vector<ShellCell> buildShell(int m) {
  const auto& V = ICO_V();
  std::unordered_map<GridKey, Corner, GridKeyHash> corners;
  std::vector<GridKey> order;
  auto addTo = [&](P3 p, P3 centroid) {
    GridKey key = gridKey(p);
    if (!corners.contains(key)) {
      GridKey near;
      if (nearKeyIn(corners, key, &near)) key = near;
    }
    auto [it, fresh] = corners.try_emplace(key);
    if (fresh) {
      it->second.n = p;
      order.push_back(key);
    }
    it->second.c.push_back(centroid);
  };
  for (const auto& f : ICO_FACES) {
    const P3 A = V[f[0]], B = V[f[1]], C = V[f[2]];
    auto G = [&](int k, int j) {
      return unit3(add3(add3(A, scale3(sub3(B, A), static_cast<double>(k) / m)), scale3(sub3(C, A), static_cast<double>(j) / m)));
    };
    for (int k = 0; k < m; ++k) {
      for (int j = 0; j < m - k; ++j) {
        const P3 p1 = G(k, j), p2 = G(k + 1, j), p3 = G(k, j + 1);
        const P3 up = unit3(add3(add3(p1, p2), p3));
        addTo(p1, up);
        addTo(p2, up);
        addTo(p3, up);
        if (k + j < m - 1) {
          const P3 p4 = G(k + 1, j + 1);
          const P3 down = unit3(add3(add3(p2, p4), p3));
          addTo(p2, down);
          addTo(p4, down);
          addTo(p3, down);
        }
      }
    }
  }
  std::vector<ShellCell> cells;
  cells.reserve(order.size());
  for (const GridKey& key : order) {
    const Corner& c = corners.at(key);
    if (c.c.size() < 5) continue;
    const P3 n = c.n;
    const P3 up = std::abs(n.y) < 0.9 ? P3{0, 1, 0} : P3{1, 0, 0};
    const P3 e1 = unit3(cross3(up, n));
    const P3 e2 = cross3(n, e1);
    std::unordered_map<GridKey, bool, GridKeyHash> kept;
    std::vector<std::pair<double, P3>> ring;
    for (P3 p : c.c) {
      const GridKey k = gridKey(p);
      if (kept.contains(k) || nearKeyIn(kept, k, nullptr)) continue;
      kept.emplace(k, true);
      ring.push_back({std::atan2(dot3(p, e2), dot3(p, e1)), p});
    }
    std::stable_sort(ring.begin(), ring.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    ShellCell cell{n, {}};
    for (const auto& [angle, p] : ring) cell.v.push_back(p);
    cells.push_back(std::move(cell));
  }
  return cells;
}

}  // namespace

const std::vector<P3>& ICO_V() {
  static const std::vector<P3> v = [] {
    const double p = PHI;
    std::vector<P3> raw = {{-1, p, 0}, {1, p, 0}, {-1, -p, 0}, {1, -p, 0}, {0, -1, p}, {0, 1, p},
                           {0, -1, -p}, {0, 1, -p}, {p, 0, -1}, {p, 0, 1}, {-p, 0, -1}, {-p, 0, 1}};
    for (P3& q : raw) q = unit3(q);
    return raw;
  }();
  return v;
}

const std::vector<ShellCell>& goldbergShell(int n) {
  const int m = n >= 3 ? n : 2;
  auto& cache = shellCache();
  if (auto it = cache.find(m); it != cache.end()) return it->second;
  return cache.emplace(m, buildShell(m)).first->second;
}

std::size_t shellCacheSize() { return shellCache().size(); }

std::optional<Outline> TexSink::outline() const {
  if (ends.empty()) return std::nullopt;
  return Outline{pts, ends};
}

const std::vector<ShellCell>& TexCtx::cells(int n) const {
  const double want = std::round(density * n);
  if (!(want >= 3)) return goldbergShell(2);
  return goldbergShell(static_cast<int>(std::min(want, static_cast<double>(SHELL_MAX_SUBDIVISION))));
}

P3 TexCtx::sp(double lat, double lon) {
  return P3{std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon)};
}

double TexCtx::noise(const P3& p, double f) {
  double v = std::sin(p.x * f + 1.7);
  v += std::sin(p.y * f * 1.21 + 4.2);
  v += std::sin(p.z * f * 0.87 + 2.1);
  v += 0.8 * std::sin((p.x + p.z) * f * 1.6);
  v += 0.7 * std::sin((p.y - p.x) * f * 1.35);
  return v;
}

double TexCtx::hash(double x) { return 2 * hash01(x) - 1; }
double TexCtx::cl(double x) { return std::clamp(x, -1.42, 1.42); }

double TexCtx::outlineRadius(const P3& s) const {
  double a = std::atan2(s.y, s.x) / (2 * std::numbers::pi);
  a -= std::floor(a);
  const double count = static_cast<double>(rim.size());
  const double u = a * count;
  const double i = std::floor(u);
  const std::size_t lo = static_cast<std::size_t>(i) % rim.size();
  const std::size_t hi = (lo + 1) % rim.size();
  return (rim[lo] + (u - i) * (rim[hi] - rim[lo])) * rk;
}

double TexCtx::facing(const P3& s) const {
  const double R = outlineRadius(s);
  P3 n{s.x / (bx * R), s.y / (by * R), s.z / sz};
  const double l = std::sqrt(dot3(n, n));
  if (l != 0) n = scale3(n, 1 / l);
  return turnByQ(q, n).z;
}

P2 TexCtx::screen(const P3& s) const {
  const double R = outlineRadius(s);
  const P3 turned = turnByQ(q, P3{s.x * R * bx, s.y * R * by, s.z * sz});
  const double d = F - persp * turned.z;
  const double k = std::abs(d) < 0.0001 ? 6200000 : F / d;
  return P2{tenth(turned.x * k), tenth(turned.y * k)};
}

void TexCtx::poly(TexSink& sink, const std::vector<P3>& pts, const std::optional<P3>& centre) const {
  if (centre) {
    if (facing(*centre) < -0.04) return;
  } else {
    double sum = 0;
    for (const P3& p : pts) sum += facing(p);
    if (!pts.empty() && sum / static_cast<double>(pts.size()) < -0.02) return;
  }
  for (const P3& p : pts) {
    const P2 s = screen(p);
    sink.pts.push_back(s.x);
    sink.pts.push_back(s.y);
  }
  sink.ends.push_back(static_cast<int>(sink.pts.size() / 2));
}

namespace {

void closeRun(TexSink* sink, int& run) {
  if (sink) {
    if (run >= 2) sink->ends.push_back(static_cast<int>(sink->pts.size() / 2));
    else if (run == 1) sink->pts.resize(sink->pts.size() - 2);
  }
  run = 0;
}

}  // namespace

void TexCtx::line(TexSink& sink, const std::vector<P3>& pts, bool closed, TexSink* back) const {
  const std::size_t n = pts.size();
  if (n == 0) return;
  const std::size_t visits = closed ? n + 1 : n;
  int front = 0, behind = 0;
  for (std::size_t i = 0; i < visits; ++i) {
    const P3& p = pts[i % n];
    const double f = facing(p);
    const P2 s = screen(p);
    if (f > 0.02) {
      closeRun(back, behind);
      sink.pts.push_back(s.x);
      sink.pts.push_back(s.y);
      ++front;
    } else {
      closeRun(&sink, front);
      if (back) {
        back->pts.push_back(s.x);
        back->pts.push_back(s.y);
        ++behind;
      }
    }
  }
  closeRun(&sink, front);
  closeRun(back, behind);
}

void TexCtx::disc(TexSink& sink, const P3& centre, double radius) const {
  const double f = facing(centre);
  if (f < 0.08) return;
  const double R = outlineRadius(centre);
  // The ring is placed around the unrounded projected centre.
  const P3 turned = turnByQ(q, P3{centre.x * R * bx, centre.y * R * by, centre.z * sz});
  const double d = F - persp * turned.z;
  const double k = std::abs(d) < 0.0001 ? 6200000 : F / d;
  const double X = turned.x * k, Y = turned.y * k;
  const double rho = (0.6 * f + 0.4) * radius * (R * (bx + by) * 0.5) * k;
  if (rho < 0.3) return;
  for (int i = 0; i < 16; ++i) {
    const double th = i * std::numbers::pi / 8;
    sink.pts.push_back(tenth(X + rho * std::cos(th)));
    sink.pts.push_back(tenth(Y + rho * std::sin(th)));
  }
  sink.ends.push_back(static_cast<int>(sink.pts.size() / 2));
}

void TexCtx::quad(TexSink& sink, const Rect& r) const {
  poly(sink, {sp(r.lat - r.halfLat, r.lon - r.halfLon), sp(r.lat - r.halfLat, r.lon + r.halfLon),
              sp(r.lat + r.halfLat, r.lon + r.halfLon), sp(r.lat + r.halfLat, r.lon - r.halfLon)});
}

}  // namespace kestrin
