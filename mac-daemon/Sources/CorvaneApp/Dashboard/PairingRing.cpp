#include "CorvaneApp/Dashboard/PairingRing.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace corvane::PairingRing {

namespace {
constexpr double cosTilt = 0.9210609940028851;
constexpr double sinTilt = 0.3894183423086505;
constexpr double twoPi = 2 * std::numbers::pi;

double levelRadius(int k) { return 0.3 + 0.45 * k / 4.0; }

// The dot code is drawn with every data dot at its middle breath.
double middleBreath(int) { return 0.5; }

void clearLevels(std::array<Level, levels>& ls) {
  for (auto& l : ls) l.circles.clear();
}

void drawSphere(Frame& f, double now, Point c, double radius) {
  const double a = turnRate * now;
  const double cosA = std::cos(a), sinA = std::sin(a);
  const auto& points = orb();
  const double lk = f.lock;
  for (int i = 0; i < orbPoints; ++i) {
    const auto& p = points[i];
    const double x1 = cosA * p.x + sinA * p.z;
    const double z1 = cosA * p.z - sinA * p.x;
    const double y2 = cosTilt * p.y - sinTilt * z1;
    const double d = sinTilt * p.y + cosTilt * z1;
    const double shimmer = 1 + 0.05 * std::sin(1.8 * now + 12 * p.w);
    const double perspective = 1 / (1.9 - 0.5 * d);
    const double scale = radius * 1.4 * shimmer * perspective;
    double px = c.x + scale * x1, py = c.y + scale * y2;
    if (lk > 0) {
      const double angle = now + twoPi * i / orbPoints;
      const double tx = c.x + circleShare * radius * std::cos(angle);
      const double ty = c.y + circleShare * radius * std::sin(angle);
      px += lk * (tx - px);
      py += lk * (ty - py);
    }
    const int k = std::clamp(static_cast<int>((d + 1) * 0.5 * levels), 0, levels - 1);
    f.sphere[k].circles.push_back({px, py, levelRadius(k)});
  }
  for (int k = 0; k < levels; ++k) {
    const double b = k / 4.0;
    auto& colour = f.sphere[k].colour;
    if (lk > 0)
      colour = {Colour::Form::hsv, (140 * lk + (1 - lk) * (205 - 15 * b)) / 360, 0.85, 0.3 + 0.35 * b, 1};
    else
      colour = {Colour::Form::rgb, 0.08 + 0.1 * b, 0.36 + 0.3 * b, 0.55 + 0.35 * b, 0.6 + 0.4 * b};
  }
}

void drawCode(Frame& f, double now, uint64_t secret, Point c, double width) {
  if (f.dotsOf != secret) {
    f.dots = VornCode::dots(secret, middleBreath);
    f.dotsOf = secret;
  }
  const double field = codeShare * width;
  for (std::size_t i = 0; i < f.dots.size(); ++i) {
    const auto& dot = f.dots[i];
    const double g = field * dot.radius;
    const int n = VornCode::specks(2 * g);
    const double qx = c.x + field * dot.position.x, qy = c.y + field * dot.position.y;
    for (int j = 0; j < n; ++j) {
      const uint64_t phaseSeed = 0xD67411C46C86742Dull + i * 0xFBC97840CC9E25B7ull + j * 0xB9BC4CD1855F0011ull;
      const double t = now + unit(phaseSeed);
      const auto life = static_cast<uint64_t>(std::floor(std::max(t, 0.0)));
      const uint64_t h = ((i + 1) * 0x9E3779B97F4A7C15ull) ^ ((j + 1) * 0xBF58476D1CE4E5B9ull) ^
                         (life * 0x94D049BB133111EBull);
      const uint64_t s1 = lcg(h), s2 = lcg(s1), s3 = lcg(s2);
      const double alpha = twoPi * unit(s1);
      const double offset = g * std::sqrt(unit(s2));
      const int k = std::min(static_cast<int>(5 * unit(s3)), levels - 1);
      const double r = std::sin(std::numbers::pi * (t - std::floor(t))) * levelRadius(k);
      f.code[k].circles.push_back({qx + offset * std::cos(alpha), qy + offset * std::sin(alpha), r});
    }
  }
  for (int k = 0; k < levels; ++k) {
    const double b = k / 4.0;
    f.code[k].colour = {Colour::Form::rgb, 0.26 + 0.1 * b, 0.56 + 0.3 * b, std::min(0.72 + 0.28 * b, 1.0),
                        (0.75 + 0.25 * b) * (1 - f.lock)};
  }
}

void trimCheck(Frame& f, const std::array<Point, 3>& line, double fraction) {
  const double first = std::hypot(line[1].x - line[0].x, line[1].y - line[0].y);
  const double second = std::hypot(line[2].x - line[1].x, line[2].y - line[1].y);
  double left = fraction * (first + second);
  f.check.push_back(line[0]);
  for (int s = 0; s < 2; ++s) {
    const double len = s == 0 ? first : second;
    const Point a = line[s], b = line[s + 1];
    if (left >= len) {
      f.check.push_back(b);
      left -= len;
      continue;
    }
    const double share = len > 0 ? left / len : 0;
    f.check.push_back({a.x + share * (b.x - a.x), a.y + share * (b.y - a.y)});
    break;
  }
}
}  // namespace

const std::array<OrbPoint, orbPoints>& orb() {
  static std::array<OrbPoint, orbPoints> table;
  static std::once_flag built;
  std::call_once(built, [] {
    uint64_t s = orbSeed;
    auto draw = [&s] {
      s = lcg(s);
      return unit(s);
    };
    for (auto& p : table) {
      const double z = 2 * draw() - 1;
      const double theta = twoPi * draw();
      const double rho = std::pow(draw(), 0.4);
      const double w = draw();
      const double ring = std::sqrt(1 - z * z);
      p = {rho * std::cos(theta) * ring, rho * z, rho * std::sin(theta) * ring, w};
    }
  });
  return table;
}

double ease(double t) {
  if (std::isnan(t) || t < 0) return 0;
  if (t < 0.5) return 2 * t * t;
  if (t < 1) return 1 - (2 - 2 * t) * (2 - 2 * t) / 2;
  return 1;
}

double lockAt(double now, std::optional<double> connectedAt) {
  return connectedAt ? ease((now - *connectedAt) / lockSeconds) : 0;
}

std::array<Point, 3> checkLine(double width, Point c) {
  const double v = checkShare * width;
  return {{{c.x - 0.5 * v, c.y + 0.02 * v}, {c.x - 0.14 * v, c.y + 0.36 * v}, {c.x + 0.52 * v, c.y - 0.34 * v}}};
}

void frame(Frame& out, double now, const std::optional<VornPairingSecret>& secret,
           std::optional<double> connectedAt, double width, double height) {
  const Point c{width / 2, height / 2};
  out.lock = lockAt(now, connectedAt);
  clearLevels(out.sphere);
  clearLevels(out.code);
  out.check.clear();
  out.checkFraction = 0;
  out.checkWidth = checkWidthShare * width;
  out.glowRadius = glowRadiusShare * width;

  drawSphere(out, now, c, orbRadiusShare * width);
  out.codeShown = secret && out.lock < 1;
  if (out.codeShown) drawCode(out, now, secret->value, c, width);
  if (out.lock > 0.5) {
    out.checkFraction = ease((out.lock - 0.5) * 2);
    trimCheck(out, checkLine(width, c), out.checkFraction);
  }
}

std::string_view accessibleName(bool connected) { return connected ? "Connected" : "Pairing cloud"; }

}  // namespace corvane::PairingRing
