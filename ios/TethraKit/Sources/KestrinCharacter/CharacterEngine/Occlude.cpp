#include "KestrinCharacter/CharacterEngine/Occlude.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrin {

namespace {

P3 plus(P3 a, P3 b) { return P3{a.x + b.x, a.y + b.y, a.z + b.z}; }
P3 minus(P3 a, P3 b) { return P3{a.x - b.x, a.y - b.y, a.z - b.z}; }
P3 times(P3 a, double k) { return P3{a.x * k, a.y * k, a.z * k}; }
double dot(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(P3 a) { return std::sqrt(dot(a, a)); }

// Distance from the centre to the body surface along the unit vector u.
double surfaceAt(const Occluder& o, P3 u) {
  const double w = rimAt(o.tab, std::atan2(u.y, u.x));
  const double zk = u.z * (w / o.depth);
  const double root = std::sqrt(u.x * u.x + u.y * u.y + zk * zk);
  return root <= 1e-9 ? o.depth : w / root;
}

constexpr double DENSIFY_EDGE = 8;

}  // namespace

Occluder makeOccluder(const std::vector<double>& tab, double depth, const Quat& q, double s, double kx, double ky,
                      double kz) {
  Occluder o;
  o.tab = tab;
  o.depth = depth;
  o.rmax = depth;
  for (double r : tab) o.rmax = std::max(o.rmax, r);
  const double c = F / s;
  const P3 back = rotQ(Quat{-q.x, -q.y, -q.z, q.w}, P3{0, 0, c});
  o.cam = P3{back.x / kx, back.y / ky, back.z / kz};
  return o;
}

double rimAt(const std::vector<double>& tab, double angle) {
  const double n = static_cast<double>(tab.size());
  if (tab.empty()) return 0;
  double p = std::fmod(angle / (2 * std::numbers::pi) * n, n);
  if (p < 0) p += n;
  if (!(p < n)) p = 0;  // a value rounded up to n, or not a number
  const double i = std::floor(p);
  const std::size_t a = static_cast<std::size_t>(i) % tab.size();
  const std::size_t b = (a + 1) % tab.size();
  return tab[a] + (p - i) * (tab[b] - tab[a]);
}

double probe(const Occluder& o, const P3& p, P3& normal) {
  P3 d = minus(o.cam, p);
  const double dist = length(d);
  if (dist > 1e-9) d = times(d, 1 / dist);
  double tc = dot(p, d);
  tc = tc > 0 ? 0 : std::min(dist, -tc);
  const double m = length(plus(p, times(d, tc)));
  double taus[13];
  int count = 1;
  taus[0] = tc;
  if (o.rmax > m) {
    const double h2 = o.rmax * o.rmax - m * m;
    if (h2 != 0) {
      const double h = std::sqrt(h2);
      count = 13;
      for (int j = 0; j < 13; ++j) taus[j] = std::clamp(tc + h * (j / 6.0 - 1), 0.0, dist);
    } else {
      taus[0] = std::clamp(tc, 0.0, dist);
    }
  }
  double best = 0;
  for (int j = 0; j < count; ++j) {
    const P3 q = plus(p, times(d, taus[j]));
    const double rho = length(q);
    if (rho < 1e-9) {
      normal = P3{0, 0, 0};
      return -o.depth;
    }
    const P3 u = times(q, 1 / rho);
    const double clearance = rho - surfaceAt(o, u);
    if (j == 0 || clearance < best) {
      best = clearance;
      normal = u;
    }
  }
  return best;
}

std::optional<Polyline3> occludeLoop(const Occluder& o, const Polyline3& loop) {
  std::vector<double> clear(loop.size());
  std::vector<P3> normals(loop.size());
  bool anyHidden = false;
  bool allHidden = true;
  for (std::size_t i = 0; i < loop.size(); ++i) {
    clear[i] = probe(o, loop[i], normals[i]);
    if (clear[i] < 0) anyHidden = true;
    else allHidden = false;
  }
  if (!anyHidden) return loop;
  if (allHidden) return std::nullopt;
  Polyline3 out;
  out.reserve(loop.size());
  for (std::size_t i = 0; i < loop.size(); ++i) {
    if (clear[i] >= 0) {
      out.push_back(loop[i]);
      continue;
    }
    P3 moved = minus(loop[i], times(normals[i], clear[i]));
    for (int refine = 0; refine < 2; ++refine) {
      P3 n;
      const double l = probe(o, moved, n);
      if (l >= 0) break;
      moved = minus(moved, times(n, l));
    }
    out.push_back(moved);
  }
  return out;
}

Polyline3 densify(const Polyline3& loop) {
  const std::size_t n = loop.size();
  bool shortEdges = true;
  for (std::size_t i = 0; i < n && shortEdges; ++i) {
    const P3 e = minus(loop[(i + 1) % n], loop[i]);
    shortEdges = dot(e, e) <= DENSIFY_EDGE * DENSIFY_EDGE;
  }
  if (shortEdges) return loop;
  Polyline3 out;
  for (std::size_t i = 0; i < n; ++i) {
    const P3 a = loop[i];
    const P3 e = minus(loop[(i + 1) % n], a);
    out.push_back(a);
    const double k = std::ceil(length(e) / DENSIFY_EDGE);
    for (double l = 1; l < k; ++l) out.push_back(plus(a, times(e, l / k)));
  }
  return out;
}

}  // namespace kestrin
