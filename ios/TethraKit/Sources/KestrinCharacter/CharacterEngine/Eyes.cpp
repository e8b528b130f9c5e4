#include "KestrinCharacter/CharacterEngine/Eyes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "KestrinCharacter/CharacterEngine/Shapes.h"

namespace kestrin {

namespace {

constexpr double eyePi = std::numbers::pi;
using Profile = std::array<double, EYE_N>;

double eyeRadians(double deg) { return deg * eyePi / 180; }

const std::array<double, EYE_N>& cosTable() {
  static const auto table = [] {
    std::array<double, EYE_N> t{};
    for (int i = 0; i < EYE_N; ++i) t[i] = std::cos(2 * eyePi * i / EYE_N);
    return t;
  }();
  return table;
}
const std::array<double, EYE_N>& sinTable() {
  static const auto table = [] {
    std::array<double, EYE_N> t{};
    for (int i = 0; i < EYE_N; ++i) t[i] = std::sin(2 * eyePi * i / EYE_N);
    return t;
  }();
  return table;
}
double theta(int i) { return 2 * eyePi * i / EYE_N; }

Profile normalised(Profile p) {
  double top = 0;
  for (double r : p) top = std::max(top, r);
  if (top == 0) top = 1;
  for (double& r : p) r /= top;
  return p;
}

Profile profileOf(const std::function<double(double)>& radius) {
  Profile p{};
  for (int i = 0; i < EYE_N; ++i) p[i] = radius(theta(i));
  return normalised(p);
}

EyePoints toPts(const Profile& p) {
  EyePoints out{};
  for (int i = 0; i < EYE_N; ++i) out[i] = P2{p[i] * cosTable()[i], p[i] * sinTable()[i]};
  return out;
}

// A straight-edged polygon from (radius, angle in degrees) vertices, as radii.
Profile poly(const std::vector<std::pair<double, double>>& vertices) {
  struct V {
    double r, a;
  };
  std::vector<V> vs;
  for (auto [r, deg] : vertices) {
    double a = std::fmod(eyeRadians(deg), 2 * eyePi);
    if (a < 0) a += 2 * eyePi;
    if (a >= 2 * eyePi) a -= 2 * eyePi;
    vs.push_back(V{r, a});
  }
  std::stable_sort(vs.begin(), vs.end(), [](const V& x, const V& y) { return x.a < y.a; });
  Profile p{};
  for (int i = 0; i < EYE_N; ++i) {
    const double th0 = theta(i);
    const V* before = &vs.back();
    const V* after = &vs.front();
    for (const V& v : vs)
      if (v.a <= th0) before = &v;
    for (const V& v : vs) {
      if (v.a > th0) {
        after = &v;
        break;
      }
    }
    const double r1 = before->r, a1 = before->a, r2 = after->r;
    double a2 = after->a, th = th0;
    if (th < a1) th += 2 * eyePi;
    if (a1 >= a2) a2 += 2 * eyePi;
    const double g = r1 * std::sin(th - a1) + r2 * std::sin(a2 - th);
    p[i] = std::abs(g) < 1e-9 ? r1 : r1 * r2 * std::sin(a2 - a1) / g;
  }
  return normalised(p);
}

Profile spike(int n, double ro, double ri, double rot) {
  std::vector<std::pair<double, double>> v;
  for (int i = 0; i < n; ++i) {
    v.emplace_back(ro, rot + 360.0 * i / n);
    v.emplace_back(ri, rot + 360.0 * (i + 0.5) / n);
  }
  return poly(v);
}

Profile cart(const std::vector<P2>& points, double rot) {
  std::vector<std::pair<double, double>> v;
  for (P2 q : points) v.emplace_back(std::sqrt(q.x * q.x + q.y * q.y), rot + std::atan2(q.y, q.x) * 180 / eyePi);
  return poly(v);
}

std::vector<P2> plusCorners(double w) {
  return {P2{w, -1},  P2{w, -w},  P2{1, -w},   P2{1, w},   P2{w, w},   P2{w, 1},
          P2{-w, 1},  P2{-w, w},  P2{-1, w},   P2{-1, -w}, P2{-w, -w}, P2{-w, -1}};
}

Profile plusProfile(double w) { return cart(plusCorners(w), 0); }

Profile heartProfile() {
  std::vector<P2> pts;
  for (int j = 0; j < 200; ++j) {
    const double t = 2 * eyePi * j / 200;
    pts.push_back(P2{16 * std::pow(std::sin(t), 3),
                     std::cos(4 * t) - (13 * std::cos(t) - 5 * std::cos(2 * t) - 2 * std::cos(3 * t)) - 7.4});
  }
  std::vector<double> table = radiusTable(pts, EYE_N);
  Profile p{};
  std::copy(table.begin(), table.end(), p.begin());
  return normalised(p);
}

EyePoints fromList(const std::vector<P2>& pts) {
  if (pts.size() != EYE_N) throw std::logic_error("an eye shape must have 60 points");
  EyePoints out{};
  std::copy(pts.begin(), pts.end(), out.begin());
  return out;
}

EyePoints dome(bool up) {
  const double s = up ? -1 : 1;
  std::vector<P2> pts;
  for (int j = 0; j <= 41; ++j) {
    const double a = eyePi * j / 41;
    pts.push_back(P2{std::cos(a), s * std::sin(a) - s * 0.5});
  }
  for (int k = 1; k <= 18; ++k) pts.push_back(P2{2.0 * k / 19 - 1, -s * 0.5});
  return fromList(pts);
}

P2 quadratic(P2 a, P2 c, P2 b, double u) {
  const double v = 1 - u;
  return P2{v * v * a.x + 2 * u * v * c.x + u * u * b.x, v * v * a.y + 2 * u * v * c.y + u * u * b.y};
}

EyePoints lid(double a, double b, double c, double e) {
  std::vector<P2> pts;
  for (int i = 0; i < 30; ++i) pts.push_back(quadratic(P2{1, 0}, P2{a, b}, P2{-1, 0}, i / 30.0));
  for (int i = 0; i < 30; ++i) pts.push_back(quadratic(P2{-1, 0}, P2{c, e}, P2{1, 0}, i / 30.0));
  return fromList(pts);
}

EyePoints rotPts(const EyePoints& pts, double deg) {
  const double d = eyeRadians(deg), c = std::cos(d), s = std::sin(d);
  EyePoints out{};
  for (int i = 0; i < EYE_N; ++i) out[i] = P2{pts[i].x * c - pts[i].y * s, pts[i].x * s + pts[i].y * c};
  return out;
}

EyePoints mirrorRev(const EyePoints& pts) {
  EyePoints out{};
  for (int i = 0; i < EYE_N; ++i) out[EYE_N - 1 - i] = P2{-pts[i].x, pts[i].y};
  return out;
}

EyePoints heroLens(P2 p1, P2 c1, P2 p2, P2 c2, P2 p3, P2 c3) {
  std::vector<P2> pts;
  for (int k = 0; k < 20; ++k) pts.push_back(quadratic(p1, c1, p2, k / 20.0));
  for (int k = 0; k < 20; ++k) pts.push_back(quadratic(p2, c2, p3, k / 20.0));
  for (int k = 0; k < 20; ++k) pts.push_back(quadratic(p3, c3, p1, k / 20.0));
  for (int pass = 0; pass < 2; ++pass) {
    const std::vector<P2> before = pts;
    for (int i = 2; i <= 57; ++i) {
      const P2 a = before[i - 1], b = before[i], c = before[i + 1];
      pts[i] = P2{0.25 * a.x + 0.5 * b.x + 0.25 * c.x, 0.25 * a.y + 0.5 * b.y + 0.25 * c.y};
    }
  }
  return fromList(pts);
}

// The capsule itself, uncached: nine pieces walked at 60 even steps.
EyePoints capsule(double w, double h) {
  const double hw = w <= 0.4 ? 0.2 : w / 2;
  const double hh = h <= 0.4 ? 0.2 : h / 2;
  const double r = std::min(hw, hh);
  const double sy = hh - r, sx = hw - r, q = r * eyePi / 2;
  const std::array<double, 9> lengths = {sy, q, 2 * sx, q, 2 * sy, q, 2 * sx, q, sy};
  auto piece = [&](int k, double s) -> P2 {
    switch (k) {
      case 0: return P2{hw, s};
      case 1: return P2{sx + r * std::cos(s / r), sy + r * std::sin(s / r)};
      case 2: return P2{sx - s, hh};
      case 3: return P2{r * std::cos(s / r + eyePi / 2) - sx, sy + r * std::sin(s / r + eyePi / 2)};
      case 4: return P2{-hw, sy - s};
      case 5: return P2{r * std::cos(s / r + eyePi) - sx, r * std::sin(s / r + eyePi) - sy};
      case 6: return P2{s - sx, -hh};
      case 7: return P2{sx + r * std::cos(s / r + 3 * eyePi / 2), r * std::sin(s / r + 3 * eyePi / 2) - sy};
      default: return P2{hw, s - sy};
    }
  };
  double total = 0;
  for (double l : lengths) total += l;
  EyePoints out{};
  for (int j = 0; j < EYE_N; ++j) {
    const double sigma = total * j / EYE_N;
    double start = 0;
    int k = 0;
    for (; k < 8; ++k) {
      if (start + lengths[k] >= sigma) break;
      start += lengths[k];
    }
    out[j] = piece(k, std::max(0.0, sigma - start));
  }
  return out;
}

struct OutlineCache {
  std::mutex lock;
  std::map<std::pair<uint64_t, uint64_t>, EyePoints> entries;
};
OutlineCache& outlineCache() {
  static OutlineCache cache;
  return cache;
}

double styleOr(const std::optional<double>& v, double otherwise) { return v ? *v : otherwise; }

}  // namespace

const std::map<std::string, EyePoints, std::less<>>& EYEUNIT() {
  static const auto unit = [] {
    std::map<std::string, EyePoints, std::less<>> m;
    auto pair = [&](const char* l, const char* r, const EyePoints& left) {
      m[l] = left;
      m[r] = mirrorRev(left);
    };
    auto both = [&](const char* l, const char* r, const EyePoints& left, const EyePoints& right) {
      m[l] = left;
      m[r] = right;
    };
    m["star"] = toPts(spike(5, 1, 0.44, -90));
    m["sparkle"] = toPts(spike(4, 1, 0.2, -90));
    m["diamond"] = toPts(poly({{1, -90}, {0.66, 0}, {1, 90}, {0.66, 180}}));
    m["gem"] = toPts(poly({{1, -90}, {1, -30}, {1, 30}, {1, 90}, {1, 150}, {1, 210}}));
    m["wedge"] = toPts(poly({{1, -90}, {0.94, 30}, {0.42, 90}, {0.94, 150}}));
    m["tri"] = toPts(poly({{1, 90}, {1, 210}, {1, 330}}));
    m["hexV"] = toPts(poly({{1, -90}, {0.82, -25}, {0.82, 25}, {1, 90}, {0.82, 155}, {0.82, 205}}));
    m["cross"] = toPts(cart(plusCorners(0.3), 45));
    m["plus"] = toPts(plusProfile(0.32));
    m["flower"] = toPts(profileOf([](double th) { return 0.74 + 0.26 * std::cos(5 * (th + eyePi / 2)); }));
    m["lens"] = toPts(profileOf([](double th) { return 1 / (1 + 2.1 * std::abs(std::sin(th))); }));
    m["lensV"] = rotPts(m["lens"], 90);
    m["heart"] = toPts(heartProfile());
    m["ball"] = toPts(profileOf([](double) { return 1.0; }));
    m["egg"] = toPts(profileOf([](double th) { return 1 + 0.26 * std::sin(th); }));
    m["sqr"] = toPts(profileOf([](double th) {
      return std::pow(std::pow(std::abs(std::cos(th)), 4) + std::pow(std::abs(std::sin(th)), 4), -0.25);
    }));
    both("beanL", "beanR",
         toPts(profileOf([](double th) { return 1 - 0.62 * std::pow(std::max(0.0, std::cos(th)), 1.3); })),
         toPts(profileOf([](double th) { return 1 - 0.62 * std::pow(std::max(0.0, -std::cos(th)), 1.3); })));
    const EyePoints dropL = toPts(profileOf([](double th) { return std::sqrt(std::abs(std::cos(th / 2))); }));
    const EyePoints dropR = toPts(profileOf([](double th) { return std::sqrt(std::abs(std::sin(th / 2))); }));
    both("dropL", "dropR", dropL, dropR);
    both("blobL", "blobR", rotPts(dropL, -38), rotPts(dropR, 38));
    m["dome"] = dome(false);
    m["domeUp"] = dome(true);
    both("lidL", "lidR", rotPts(dome(false), -20), rotPts(dome(false), 20));
    m["bar"] = capsule(2, 0.66);
    both("swooshL", "swooshR", lid(0.22, 1.5, 0.52, -0.5), lid(-0.22, 1.5, -0.52, -0.5));
    both("swoopL", "swoopR", lid(0.52, 0.5, 0.22, -1.5), lid(-0.52, 0.5, -0.22, -1.5));
    both("visorL", "visorR", lid(0.1, 1.15, -0.2, -0.72), lid(-0.1, 1.15, 0.2, -0.72));
    both("fangL", "fangR", lid(0.02, 1.34, -0.62, -0.16), lid(-0.02, 1.34, 0.62, -0.16));
    pair("heroL1", "heroR1", heroLens({1, 0.25}, {0.05, -1.05}, {-0.75, -0.75}, {-1.25, -0.1}, {-0.8, 0.55}, {0.15, 1.1}));
    pair("heroL2", "heroR2", heroLens({1, 0.22}, {0.2, -0.92}, {-0.72, -0.7}, {-1.18, -0.05}, {-0.76, 0.52}, {0.3, 0.95}));
    pair("heroL3", "heroR3", heroLens({1, 0.2}, {0.15, -1.15}, {-0.6, -0.88}, {-1.22, -0.12}, {-0.88, 0.45}, {0.05, 1.18}));
    pair("heroL4", "heroR4", heroLens({1, 0.15}, {0, -0.85}, {-0.8, -0.6}, {-1.2, 0}, {-0.7, 0.6}, {0.2, 0.9}));
    pair("heroL5", "heroR5", heroLens({1, 0.32}, {0.1, -0.95}, {-0.7, -0.72}, {-1.3, -0.05}, {-0.75, 0.6}, {0.1, 1.25}));
    const EyePoints venom =
        heroLens({-0.85, -0.7}, {0.1, -0.85}, {0.8, -0.35}, {1.2, 0.1}, {0.55, 0.6}, {-0.6, 0.8});
    pair("venomL", "venomR", venom);
    pair("venomL1", "venomR1", venom);
    pair("venomL2", "venomR2",
         heroLens({-0.9, -0.78}, {0.05, -0.9}, {0.8, -0.32}, {1.26, 0.12}, {0.5, 0.62}, {-0.66, 0.86}));
    pair("venomL3", "venomR3",
         heroLens({-0.8, -0.64}, {0.16, -0.8}, {0.86, -0.3}, {1.14, 0.16}, {0.62, 0.7}, {-0.54, 0.74}));
    pair("venomL4", "venomR4",
         heroLens({-0.96, -0.84}, {0, -0.78}, {0.74, -0.3}, {1.2, 0.04}, {0.56, 0.54}, {-0.6, 0.7}));
    pair("venomL5", "venomR5",
         heroLens({-0.85, -0.6}, {0.22, -0.92}, {0.9, -0.36}, {1.3, 0.1}, {0.6, 0.66}, {-0.66, 0.8}));
    return m;
  }();
  return unit;
}

const std::map<std::string, double, std::less<>>& EYESCALE() {
  static const auto scale = [] {
    std::map<std::string, double, std::less<>> m = {
        {"star", 1.34},   {"sparkle", 1.4}, {"diamond", 1.2}, {"gem", 1.16},     {"wedge", 1.2},
        {"tri", 1.34},    {"hexV", 1.12},   {"cross", 1.24},  {"plus", 1.24},    {"flower", 1.24},
        {"lens", 1.5},    {"lensV", 1.5},   {"heart", 1.28},  {"ball", 1.16},    {"egg", 1.14},
        {"sqr", 1.04},    {"beanL", 1.3},   {"beanR", 1.3},   {"dropL", 1.3},    {"dropR", 1.3},
        {"blobL", 1.26},  {"blobR", 1.26},  {"dome", 1.5},    {"domeUp", 1.5},   {"lidL", 1.5},
        {"lidR", 1.5},    {"bar", 1.5},     {"swooshL", 1.42}, {"swooshR", 1.42}, {"swoopL", 1.42},
        {"swoopR", 1.42}, {"visorL", 1.5},  {"visorR", 1.5},  {"fangL", 1.46},   {"fangR", 1.46},
        {"venomL", 1.4},  {"venomR", 1.4},  {"heroL", 1.34},  {"heroR", 1.34},
    };
    for (int i = 1; i <= 5; ++i) {
      const std::string n = std::to_string(i);
      m["heroL" + n] = 1.34;
      m["heroR" + n] = 1.34;
      m["venomL" + n] = 1.4;
      m["venomR" + n] = 1.4;
    }
    return m;
  }();
  return scale;
}

const std::map<std::string, std::pair<double, double>, std::less<>>& EYEEXTENT() {
  static const auto extent = [] {
    std::map<std::string, std::pair<double, double>, std::less<>> m;
    for (const auto& [name, pts] : EYEUNIT()) {
      double w = 0, h = 0;
      for (P2 p : pts) {
        w = std::max(w, std::abs(p.x));
        h = std::max(h, std::abs(p.y));
      }
      m[name] = {w == 0 ? 1 : w, h == 0 ? 1 : h};
    }
    return m;
  }();
  return extent;
}

EyePoints outline(double w, double h) {
  if (std::isnan(w) || std::isnan(h)) return capsule(w, h);
  // Keyed by bit pattern: an exact pair, and a total order whatever the values.
  const std::pair<uint64_t, uint64_t> key{std::bit_cast<uint64_t>(w), std::bit_cast<uint64_t>(h)};
  OutlineCache& cache = outlineCache();
  {
    std::lock_guard hold(cache.lock);
    auto it = cache.entries.find(key);
    if (it != cache.entries.end()) return it->second;
  }
  const EyePoints pts = capsule(w, h);
  std::lock_guard hold(cache.lock);
  if (cache.entries.size() > 400) cache.entries.clear();
  cache.entries.emplace(key, pts);
  return pts;
}

std::size_t outlineCacheSize() {
  OutlineCache& cache = outlineCache();
  std::lock_guard hold(cache.lock);
  return cache.entries.size();
}

double eyeBase(const EyeNeutral& neutral, double side, double width, double cap, std::string_view name,
               const EyeStyleSpec& style) {
  const double hn = side < 0 ? neutral.heightLeft : neutral.heightRight;
  const double wn = side < 0 ? neutral.widthLeft : neutral.widthRight;
  const double k = style.scleraFill ? 1.55 : 1;
  const auto& scales = EYESCALE();
  auto found = scales.find(name);
  const double shapeScale = found == scales.end() ? 1.2 : found->second;
  double base = k * std::sqrt(hn * std::max(width, 0.6 * wn)) * 0.5 * shapeScale * styleOr(style.scale, 1);
  if (!style.mono) base = std::min(base, k * cap * 0.52 * styleOr(style.cap, 1));
  return base;
}

EyePoints eyeShapePts(const EyeNeutral& neutral, double side, std::string_view name, double width, double height,
                      double cap, const EyeStyleSpec& style, double xf, double yf) {
  const auto& units = EYEUNIT();
  auto found = name == "capsule" ? units.end() : units.find(name);
  if (found == units.end()) return outline(width, height);
  const double hn = side < 0 ? neutral.heightLeft : neutral.heightRight;
  const double base = eyeBase(neutral, side, width, cap, name, style);
  const double v = std::min(hn == 0 ? height : height / hn, 1.15);
  const double sx = styleOr(style.sx, 1), sy = styleOr(style.sy, 1);
  EyePoints out{};
  for (int i = 0; i < EYE_N; ++i) {
    const P2 u = found->second[i];
    out[i] = P2{xf * sx * base * u.x, yf * v * sy * base * u.y};
  }
  return out;
}

EyePoints eyePts(const EyeNeutral& neutral, double side, std::string_view from, std::string_view to, double t,
                 double width, double height, double cap, const EyeStyleSpec& style, double xf, double yf) {
  if (style.sclera) {
    if (from == "capsule") from = *style.sclera;
    if (to == "capsule") to = *style.sclera;
  }
  auto shape = [&](std::string_view name) {
    return eyeShapePts(neutral, side, name, width, height, cap, style, xf, yf);
  };
  if (from == to) return shape(to);
  const double s = t * t * (3 - 2 * t);
  if (s <= 0.002) return shape(from);
  if (s >= 0.998) return shape(to);
  const EyePoints a = shape(from), b = shape(to);
  EyePoints out{};
  for (int i = 0; i < EYE_N; ++i) out[i] = P2{a[i].x + (b[i].x - a[i].x) * s, a[i].y + (b[i].y - a[i].y) * s};
  return out;
}

}  // namespace kestrin
