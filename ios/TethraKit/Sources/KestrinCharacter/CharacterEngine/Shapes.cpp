#include "KestrinCharacter/CharacterEngine/Shapes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace kestrin {

namespace {

constexpr double shapePi = std::numbers::pi;

int pointCount(double k, double d) { return std::max(3, static_cast<int>(std::round(k * d))); }

double degrees(double deg) { return deg * shapePi / 180; }

Rim byRadius(int n, const auto& radius) {
  Rim out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double th = 2 * shapePi * i / n;
    const double r = radius(th);
    out.push_back(P2{r * std::cos(th), r * std::sin(th)});
  }
  return out;
}

struct Disc {
  double rho;
  double dist;
  double dir;  // radians
};

// The farthest point where the ray at th leaves any disc, never below the floor.
double discUnion(double th, const std::vector<Disc>& discs, double floor) {
  double best = floor;
  for (const Disc& c : discs) {
    const double across = c.dist * std::sin(th - c.dir);
    const double rest = c.rho * c.rho - across * across;
    if (rest <= 0) continue;
    best = std::max(best, c.dist * std::cos(th - c.dir) + std::sqrt(rest));
  }
  return best;
}

std::vector<Disc> discsAt(double rho, double dist, std::initializer_list<double> dirsDeg) {
  std::vector<Disc> out;
  for (double a : dirsDeg) out.push_back(Disc{rho, dist, degrees(a)});
  return out;
}

P2 unitOf(P2 v) {
  const double len = std::sqrt(v.x * v.x + v.y * v.y);
  if (len == 0) return P2{0, 0};
  return P2{v.x / len, v.y / len};
}

// A regular polygon whose corners are cut at distance t and replaced by bows
// swelling 45 % of the way back toward the vertex.
Rim roundedPoly(int n, double radius, double c, double rho, double d) {
  const int m = pointCount(6, d);
  std::vector<P2> v;
  for (int i = 0; i < n; ++i) {
    const double a = rho + 2 * shapePi * i / n;
    v.push_back(P2{radius * std::cos(a), radius * std::sin(a)});
  }
  const double t = c / std::tan((n - 2) * shapePi / (2 * n));
  Rim out;
  for (int i = 0; i < n; ++i) {
    const P2 vi = v[i], prev = v[(i + n - 1) % n], next = v[(i + 1) % n];
    const P2 inDir = unitOf(P2{vi.x - prev.x, vi.y - prev.y});
    const P2 outDir = unitOf(P2{next.x - vi.x, next.y - vi.y});
    const P2 a{vi.x - t * inDir.x, vi.y - t * inDir.y};
    const P2 b{vi.x + t * outDir.x, vi.y + t * outDir.y};
    const double ra = std::sqrt(a.x * a.x + a.y * a.y);
    const double bulge = std::sqrt(vi.x * vi.x + vi.y * vi.y) - ra;
    out.push_back(a);
    for (int k = 1; k < m; ++k) {
      const double f = static_cast<double>(k) / m;
      const P2 dir = unitOf(P2{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f});
      const double r = ra + bulge * 0.45 * std::sin(shapePi * f);
      out.push_back(P2{dir.x * r, dir.y * r});
    }
    out.push_back(b);
  }
  return out;
}

Rim heartRim(int n) {
  Rim p;
  for (int j = 0; j < n; ++j) {
    const double t = 2 * shapePi * j / n;
    const double x = 16 * std::pow(std::sin(t), 3) * 6.8;
    const double y =
        10 - (13 * std::cos(t) - 5 * std::cos(2 * t) - 2 * std::cos(3 * t) - std::cos(4 * t)) * 6.8;
    p.push_back(P2{x, y});
  }
  for (int pass = 0; pass < 2; ++pass) {
    Rim q(p.size());
    for (int j = 0; j < n; ++j) {
      const P2 a = p[(j + n - 1) % n], b = p[j], c = p[(j + 1) % n];
      q[j] = P2{0.25 * a.x + 0.5 * b.x + 0.25 * c.x, 0.25 * a.y + 0.5 * b.y + 0.25 * c.y};
    }
    p = std::move(q);
  }
  return p;
}

Rim archRim(int n) {
  Rim p{P2{-84, 104}};
  for (int k = 0; k <= n; ++k) {
    const double a = shapePi - k * shapePi / n;
    p.push_back(P2{84 * std::cos(a), -14 - 84 * std::sin(a)});
  }
  p.push_back(P2{84, 104});
  p.push_back(P2{78, 111});
  p.push_back(P2{-78, 111});
  return p;
}

}  // namespace

Rim shapePoints(std::string_view id, const std::optional<ShapeArgs>& args, double d) {
  if (id == "sun") {
    Rim p;
    for (int i = 0; i < 24; ++i) {
      const double th = 2 * shapePi * i / 24 - shapePi / 2;
      const double r = i % 2 == 0 ? 106 : 80;
      p.push_back(P2{r * std::cos(th), r * std::sin(th)});
    }
    return p;
  }
  if (id == "flower") {
    auto discs = discsAt(50, 56, {-90, -18, 54, 126, 198});
    return byRadius(pointCount(120, d), [&](double th) { return discUnion(th, discs, 46); });
  }
  if (id == "clover") {
    auto discs = discsAt(52, 54, {-45, 45, 135, 225});
    return byRadius(pointCount(120, d), [&](double th) { return discUnion(th, discs, 48); });
  }
  if (id == "cloud") {
    auto discs = discsAt(58, 46, {-90, 30, 150});
    return byRadius(pointCount(110, d), [&](double th) { return discUnion(th, discs, 50); });
  }
  if (id == "heart") return heartRim(pointCount(96, d));
  if (id == "hexagon") return roundedPoly(6, 104, 20, -shapePi / 2, d);
  if (id == "triangle") return roundedPoly(3, 118, 24, -shapePi / 2, d);
  if (id == "ghost") return ghostRim(d);
  if (id == "arch") return archRim(pointCount(22, d));
  if (id == "squircle") {
    return byRadius(pointCount(56, d), [](double th) {
      return 96 / std::pow(std::pow(std::abs(std::cos(th)), 4) + std::pow(std::abs(std::sin(th)), 4), 0.25);
    });
  }
  if (id == "blob") {
    return byRadius(pointCount(64, d), [](double th) {
      return 92 / std::pow(std::pow(std::abs(std::cos(th)), 3.2) + std::pow(std::abs(std::sin(th)), 3.2), 0.3125) *
             (1 + 0.055 * std::sin(5 * th + 1.7) + 0.04 * std::sin(3 * th + 0.4));
    });
  }
  if (id == "ellipse" && args) {
    const double a = args->a, b = args->b;
    return byRadius(pointCount(56, d), [a, b](double th) {
      const double bc = b * std::cos(th), as = a * std::sin(th);
      return a * b / std::sqrt(bc * bc + as * as);
    });
  }
  return byRadius(pointCount(56, d), [](double) { return 100.0; });
}

std::vector<double> radiusTable(const Rim& rim, int n) {
  std::vector<double> out(static_cast<std::size_t>(std::max(n, 0)), 0.0);
  const std::size_t count = rim.size();
  for (int i = 0; i < n; ++i) {
    const double th = 2 * shapePi * i / n;
    const double c = std::cos(th), s = std::sin(th);
    double best = 0;
    for (std::size_t j = 0; j < count; ++j) {
      const P2 e = rim[j], next = rim[(j + 1) % count];
      const P2 f{next.x - e.x, next.y - e.y};
      const double den = c * f.y - s * f.x;
      if (std::abs(den) < 1e-9) continue;
      const double tau = (e.x * f.y - f.x * e.y) / den;
      const double lambda = (s * e.x - c * e.y) / den;
      if (lambda >= -1e-6 && lambda <= 1.000001 && tau > 0) best = std::max(best, tau);
    }
    out[static_cast<std::size_t>(i)] = best;
  }
  return out;
}

std::vector<double> ringLevels(bool dense, double d) {
  if (d <= 1) {
    if (dense) return {0, 0.17, -0.17, 0.32, -0.32, 0.45, -0.45, 0.57, -0.57,
                       0.68, -0.68, 0.78, -0.78, 0.87, -0.87, 0.94, -0.94};
    return {0, 0.24, -0.24, 0.45, -0.45, 0.62, -0.62, 0.78, -0.78, 0.91, -0.91};
  }
  const int b = std::max(2, static_cast<int>(std::round((dense ? 8 : 5) * d)));
  std::vector<double> out{0};
  for (int j = 1; j <= b; ++j) {
    const double s = std::sin(degrees(70.0 * j / b));
    out.push_back(s);
    out.push_back(-s);
  }
  return out;
}

std::vector<Polyline3> buildRings(const Rim& rim, double depth, bool dense, double d) {
  const std::vector<double> levels = ringLevels(dense, d);
  const std::size_t count = rim.size();
  const std::size_t stride =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(static_cast<double>(count) / (64 * d))));
  std::vector<Polyline3> rings;
  rings.reserve(levels.size());
  for (double g : levels) {
    const double s = std::sqrt(std::max(0.0, 1 - g * g));
    Polyline3 ring;
    for (std::size_t i = 0; i < count; i += stride) ring.push_back(P3{rim[i].x * s, rim[i].y * s, depth * g});
    rings.push_back(std::move(ring));
  }
  return rings;
}

std::vector<double> meridianLevels(double d) {
  if (d <= 1) return {-0.97, -0.9, -0.8, -0.68, -0.54, -0.38, -0.2, 0, 0.2, 0.38, 0.54, 0.68, 0.8, 0.9, 0.97};
  const int m = std::max(3, static_cast<int>(std::round(7 * d)));
  std::vector<double> out;
  for (int k = m; k >= 1; --k) out.push_back(-std::sin(degrees(76.0 * k / m)));
  out.push_back(0);
  for (int k = 1; k <= m; ++k) out.push_back(std::sin(degrees(76.0 * k / m)));
  return out;
}

std::vector<Polyline3> buildMeridians(const std::vector<double>& table, double depth, int count, double d) {
  const std::vector<double> levels = meridianLevels(d);
  const std::size_t n = table.size();
  // The table read periodically with linear interpolation; an empty table reaches nowhere.
  auto at = [&](double a) {
    if (n == 0) return 0.0;
    const double nn = static_cast<double>(n);
    double p = std::fmod(a / (2 * shapePi) * nn, nn);
    if (p < 0) p += nn;
    if (p >= nn) p = 0;
    const double i = std::floor(p);
    const std::size_t lo = static_cast<std::size_t>(i) % n, hi = (static_cast<std::size_t>(i) + 1) % n;
    return table[lo] + (p - i) * (table[hi] - table[lo]);
  };
  std::vector<Polyline3> out;
  for (int i = 0; i < count; ++i) {
    const double phi = shapePi * i / count;
    const double f = at(phi), g = at(phi + shapePi);
    const double c = std::cos(phi), s = std::sin(phi);
    Polyline3 m{P3{0, 0, -depth}};
    for (double lv : levels) {
      const double w = std::sqrt(1 - lv * lv);
      m.push_back(P3{c * f * w, s * f * w, depth * lv});
    }
    m.push_back(P3{0, 0, depth});
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
      const double w = std::sqrt(1 - *it * *it);
      m.push_back(P3{-c * g * w, -s * g * w, depth * *it});
    }
    out.push_back(std::move(m));
  }
  return out;
}

Rim flattenCR(const Rim& controls, int samples) {
  Rim out;
  const std::size_t c = controls.size();
  if (c == 0 || samples <= 0) return out;
  out.reserve(c * static_cast<std::size_t>(samples));
  for (std::size_t i = 0; i < c; ++i) {
    const P2 p0 = controls[(i + c - 1) % c], p1 = controls[i], p2 = controls[(i + 1) % c],
             p3 = controls[(i + 2) % c];
    const P2 b1{p1.x + (p2.x - p0.x) / 6, p1.y + (p2.y - p0.y) / 6};
    const P2 b2{p2.x - (p3.x - p1.x) / 6, p2.y - (p3.y - p1.y) / 6};
    for (int j = 0; j < samples; ++j) {
      const double u = static_cast<double>(j) / samples, v = 1 - u;
      const double w0 = v * v * v, w1 = 3 * u * v * v, w2 = 3 * u * u * v, w3 = u * u * u;
      out.push_back(P2{w0 * p1.x + w1 * b1.x + w2 * b2.x + w3 * p2.x, w0 * p1.y + w1 * b1.y + w2 * b2.y + w3 * p2.y});
    }
  }
  return out;
}

const Rim& GHOSTPTS() {
  static const Rim points = [] {
    Rim p;
    for (int k = 0; k <= 8; ++k) {
      const double a = degrees(180 - 22.5 * k);
      p.push_back(P2{88 * std::cos(a), -28 - 88 * std::sin(a)});
    }
    for (P2 q : {P2{87, 8}, P2{82, 44}, P2{70, 80}, P2{50, 100}, P2{26, 66}, P2{0, 103}, P2{-26, 66}, P2{-50, 100},
                 P2{-70, 80}, P2{-82, 44}, P2{-87, 8}})
      p.push_back(q);
    return p;
  }();
  return points;
}

int ghostSteps(double d) { return pointCount(3, d); }

Rim ghostRim(double d) { return flattenCR(GHOSTPTS(), ghostSteps(d)); }

Rim ghostSkirt(const Rim& controls, double lean, double t, double amount) {
  Rim out;
  out.reserve(controls.size());
  for (const P2 p : controls) {
    double x = p.x - amount * lean * 54 * std::pow(std::max(0.0, p.y + 28) / 131, 1.25);
    double y = p.y;
    if (p.y > 40) {
      const double a = 0.011 * t + 0.05 * p.x;
      const double h = (p.y - 40) / 63;
      const double l = std::abs(lean);
      y = p.y + amount * h * (9 * l + 3.5) * std::sin(a);
      x = x + amount * h * (7 * l + 2) * std::sin(a + 0.9);
      if (lean != 0) {
        const double m = -(lean > 0 ? 1.0 : -1.0) * x - 20;
        y = y - amount * h * 0.3 * l * std::max(0.0, m);
      }
    }
    out.push_back(P2{x, y});
  }
  return out;
}

Rim ghostRimDeformed(double d, double lean, double t, double amount) {
  return flattenCR(ghostSkirt(GHOSTPTS(), lean, t, amount), pointCount(3, d));
}

namespace {

struct GlideSegment {
  double start, end, from, to;
};
constexpr std::array<GlideSegment, 4> glideSegments = {{
    {0, 1400, 0, -1},
    {1400, 4200, -1, 1},
    {4200, 7000, 1, -1},
    {7000, 8600, -1, 0},
}};

double glidePhase(double t) { return std::fmod(std::fmod(t, GLIDE_CYCLE_MS) + GLIDE_CYCLE_MS, GLIDE_CYCLE_MS); }

const GlideSegment* glideSegmentAt(double p) {
  for (const GlideSegment& s : glideSegments)
    if (p >= s.start && p < s.end) return &s;
  return nullptr;
}

double glideProgress(const GlideSegment& s, double p) {
  return std::clamp((p - s.start) / (s.end - s.start), 0.0, 1.0);
}

}  // namespace

double glideX(double t) {
  const double p = glidePhase(t);
  const GlideSegment* s = glideSegmentAt(p);
  if (!s) return 0;
  const double u = glideProgress(*s, p);
  return s->from + (s->to - s->from) * (u * u * (3 - 2 * u));
}

double glideV(double t) {
  const double p = glidePhase(t);
  const GlideSegment* s = glideSegmentAt(p);
  if (!s) return 0;
  const double u = glideProgress(*s, p);
  return (s->to - s->from) * 6 * u * (1 - u) / (s->end - s->start);
}

double glideLeanTarget(double t, double k) { return std::clamp(k * glideV(t) * GLIDE_LEAN_GAIN, -1.0, 1.0); }

}  // namespace kestrin
