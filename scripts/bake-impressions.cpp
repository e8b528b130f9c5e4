// Bakes the character's built-in speech impressions: the compact JSON array
// the character library embeds (ios/TethraKit/Sources/KestrinCharacter/
// BuiltinImpressions.json). Run once by hand when the catalogue changes, with
// scripts/bake-impressions.sh; the build never runs it.
//
// Words are DejaVu Sans Bold outlines (FreeType) flattened to loops of 8 to 46
// points; their ink drops sit inside the letters. Icons are strokes drawn
// here by hand, with 16 drops spaced along them and an icon's dot last. The
// program checks the catalogue's bounds and stops with an error when a word
// or icon leaves them, rather than writing a catalogue the animation does not
// expect.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Pt {
  double x = 0;
  double y = 0;
};
using Loop = std::vector<Pt>;

// ---- bounds of the catalogue ----
constexpr double dropXMax = 94, dropYMin = -23, dropYMax = 35;
constexpr double letterXMax = 24.83, letterYMin = -23.83, letterYMax = 37.5;
constexpr double iconXMax = 50.0625, iconYMin = -63, iconYMax = 40;
constexpr int loopMin = 8, loopMax = 46;
constexpr double emboldenUnits = 1.5;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "bake-impressions: %s\n", why.c_str());
  std::exit(1);
}

// ---- numbers as the catalogue writes them: shortest form, whole numbers bare ----
std::string num(double v) {
  if (v == 0) v = 0;  // no "-0"
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}
double round2(double v) { return std::round(v * 100) / 100; }

// ---- glyph outlines ----
struct Decompose {
  std::vector<Loop> loops;
  Pt at;
  double scale = 1.0 / 64;
  Pt map(const FT_Vector* v) const { return {v->x * scale, -v->y * scale}; }  // y downward
};

int moveTo(const FT_Vector* to, void* user) {
  auto* d = static_cast<Decompose*>(user);
  d->loops.emplace_back();
  d->at = d->map(to);
  d->loops.back().push_back(d->at);
  return 0;
}
int lineTo(const FT_Vector* to, void* user) {
  auto* d = static_cast<Decompose*>(user);
  d->at = d->map(to);
  d->loops.back().push_back(d->at);
  return 0;
}
int conicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* d = static_cast<Decompose*>(user);
  const Pt p0 = d->at, p1 = d->map(control), p2 = d->map(to);
  for (int j = 1; j <= 16; ++j) {
    const double t = j / 16.0, u = 1 - t;
    d->loops.back().push_back({u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x, u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y});
  }
  d->at = p2;
  return 0;
}
int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* d = static_cast<Decompose*>(user);
  const Pt p0 = d->at, p1 = d->map(c1), p2 = d->map(c2), p3 = d->map(to);
  for (int j = 1; j <= 16; ++j) {
    const double t = j / 16.0, u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, e = t * t * t;
    d->loops.back().push_back({a * p0.x + b * p1.x + c * p2.x + e * p3.x, a * p0.y + b * p1.y + c * p2.y + e * p3.y});
  }
  d->at = p3;
  return 0;
}

double segDist(Pt p, Pt a, Pt b) {
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

void douglasPeucker(const Loop& in, int a, int b, double tol, std::vector<bool>& keep) {
  double best = -1;
  int at = -1;
  for (int k = a + 1; k < b; ++k) {
    const double d = segDist(in[k], in[a], in[b]);
    if (d > best) best = d, at = k;
  }
  if (at >= 0 && best > tol) {
    keep[at] = true;
    douglasPeucker(in, a, at, tol, keep);
    douglasPeucker(in, at, b, tol, keep);
  }
}

// A closed contour simplified to 8-46 points, corners kept.
Loop flatten(Loop dense) {
  // The contour's first point repeats as its last; drop the repeat.
  if (dense.size() > 1 && std::hypot(dense.front().x - dense.back().x, dense.front().y - dense.back().y) < 1e-9)
    dense.pop_back();
  const int n = static_cast<int>(dense.size());
  // Split at the point farthest from the first, so both halves are simplified alike.
  int far = 0;
  double farD = -1;
  for (int k = 0; k < n; ++k) {
    const double d = std::hypot(dense[k].x - dense[0].x, dense[k].y - dense[0].y);
    if (d > farD) farD = d, far = k;
  }
  Loop closed = dense;
  closed.push_back(dense[0]);
  for (double tol = 0.25;; tol *= 1.15) {
    std::vector<bool> keep(closed.size(), false);
    keep[0] = keep[far] = keep[closed.size() - 1] = true;
    douglasPeucker(closed, 0, far, tol, keep);
    douglasPeucker(closed, far, static_cast<int>(closed.size()) - 1, tol, keep);
    Loop out;
    for (std::size_t k = 0; k + 1 < closed.size(); ++k)
      if (keep[k]) out.push_back(closed[k]);
    if (static_cast<int>(out.size()) > loopMax) continue;
    // Too few corners (a dot): put points back on the longest edges.
    while (static_cast<int>(out.size()) < loopMin) {
      std::size_t longest = 0;
      double len = -1;
      for (std::size_t k = 0; k < out.size(); ++k) {
        const Pt a = out[k], b = out[(k + 1) % out.size()];
        const double l = std::hypot(b.x - a.x, b.y - a.y);
        if (l > len) len = l, longest = k;
      }
      const Pt a = out[longest], b = out[(longest + 1) % out.size()];
      out.insert(out.begin() + static_cast<long>(longest) + 1, Pt{(a.x + b.x) / 2, (a.y + b.y) / 2});
    }
    for (Pt& p : out) p = {round2(p.x), round2(p.y)};
    return out;
  }
}

// Non-zero winding of a point against loops.
bool inside(const std::vector<Loop>& loops, Pt p) {
  int wind = 0;
  for (const Loop& l : loops) {
    for (std::size_t k = 0; k < l.size(); ++k) {
      const Pt a = l[k], b = l[(k + 1) % l.size()];
      if (a.y <= p.y) {
        if (b.y > p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) > 0) ++wind;
      } else if (b.y <= p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) < 0) {
        --wind;
      }
    }
  }
  return wind != 0;
}

double edgeDistance(const std::vector<Loop>& loops, Pt p) {
  double best = 1e9;
  for (const Loop& l : loops)
    for (std::size_t k = 0; k < l.size(); ++k) best = std::min(best, segDist(p, l[k], l[(k + 1) % l.size()]));
  return best;
}

struct Glyph {
  std::string ch;
  std::vector<Loop> loops;  // relative to the ink box's horizontal centre, baseline at y 0
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  double area = 0;
};

double loopArea(const Loop& l) {
  double a = 0;
  for (std::size_t k = 0; k < l.size(); ++k) {
    const Pt p = l[k], q = l[(k + 1) % l.size()];
    a += p.x * q.y - q.x * p.y;
  }
  return a / 2;
}

Glyph loadGlyph(FT_Face face, const std::string& utf8, char32_t code) {
  if (FT_Load_Char(face, code, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING)) fail("no glyph for " + utf8);
  // The view blurs the ink (a Gaussian of 4.5 units) and cuts it at 46%
  // alpha, which eats into thin strokes; stems a little over three blur
  // widths keep their drawn width.
  FT_Outline_EmboldenXY(&face->glyph->outline, emboldenUnits * 64, emboldenUnits * 64);
  Decompose d;
  FT_Outline_Funcs funcs{moveTo, lineTo, conicTo, cubicTo, 0, 0};
  FT_Outline_Decompose(&face->glyph->outline, &funcs, &d);
  Glyph g;
  g.ch = utf8;
  double minX = 1e9, maxX = -1e9;
  for (const Loop& l : d.loops)
    for (Pt p : l) minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
  const double cx = (minX + maxX) / 2;
  // A letter wider than its bubble (m, w) is narrowed just enough to fit;
  // the ellipsis's dots close up so that "hmm…" keeps within the drops' reach.
  const double halfMax = code == U'\u2026' ? 19 : letterXMax - 0.25;
  const double condense = std::min(1.0, halfMax / ((maxX - minX) / 2));
  g.minX = g.minY = 1e9;
  g.maxX = g.maxY = -1e9;
  for (Loop& l : d.loops) {
    for (Pt& p : l) p.x = (p.x - cx) * condense;
    Loop f = flatten(l);
    g.area += loopArea(f);
    for (Pt p : f) {
      g.minX = std::min(g.minX, p.x), g.maxX = std::max(g.maxX, p.x);
      g.minY = std::min(g.minY, p.y), g.maxY = std::max(g.maxY, p.y);
    }
    g.loops.push_back(std::move(f));
  }
  g.area = std::abs(g.area);
  if (g.loops.empty() || g.loops.size() > 3) fail(utf8 + ": a letter needs 1 to 3 loops");
  return g;
}

// `count` drops spread over a letter's ink: grid points well inside the
// outline, chosen farthest-first, then ordered from left to right.
std::vector<Pt> letterDrops(const std::vector<Loop>& loops, int count) {
  std::vector<Pt> cand;
  for (double depth : {2.5, 1.5, 0.5}) {
    cand.clear();
    for (int y = -60; y <= 60; ++y)
      for (int x = -40; x <= 40; ++x) {
        const Pt p{double(x), double(y)};
        if (inside(loops, p) && edgeDistance(loops, p) >= depth) cand.push_back(p);
      }
    if (static_cast<int>(cand.size()) >= count * 3) break;
  }
  if (static_cast<int>(cand.size()) < count) fail("a letter too thin for its drops");
  // Start at the candidate nearest the ink's centre of mass.
  Pt c{};
  for (Pt p : cand) c.x += p.x, c.y += p.y;
  c.x /= cand.size(), c.y /= cand.size();
  std::vector<Pt> chosen;
  std::vector<double> dist(cand.size(), 1e9);
  std::size_t next = 0;
  double nearest = 1e9;
  for (std::size_t k = 0; k < cand.size(); ++k) {
    const double d = std::hypot(cand[k].x - c.x, cand[k].y - c.y);
    if (d < nearest) nearest = d, next = k;
  }
  while (static_cast<int>(chosen.size()) < count) {
    const Pt at = cand[next];
    chosen.push_back(at);
    double best = -1;
    for (std::size_t k = 0; k < cand.size(); ++k) {
      dist[k] = std::min(dist[k], std::hypot(cand[k].x - at.x, cand[k].y - at.y));
      if (dist[k] > best) best = dist[k], next = k;
    }
  }
  std::sort(chosen.begin(), chosen.end(), [](Pt a, Pt b) { return a.x + 0.25 * a.y < b.x + 0.25 * b.y; });
  return chosen;
}

// ---- the JSON ----
std::string pointJson(Pt p) { return "[" + num(p.x) + "," + num(p.y) + "]"; }
std::string pointsJson(const std::vector<Pt>& pts) {
  std::string s = "[";
  for (std::size_t k = 0; k < pts.size(); ++k) s += (k ? "," : "") + pointJson(pts[k]);
  return s + "]";
}

struct TextWord {
  std::string id, motion, word;
  std::vector<std::pair<std::string, char32_t>> letters;
  int fontSize = 64;
  int drops = 0;
};

std::string bakeWord(FT_Face face, const TextWord& w) {
  FT_Set_Char_Size(face, 0, w.fontSize * 64, 72, 72);
  std::vector<Glyph> glyphs;
  for (const auto& [utf8, code] : w.letters) {
    glyphs.push_back(loadGlyph(face, utf8, code));
  }
  // Vertical place: the word's ink centred on the glyph's centre line, as
  // far as the letter bounds allow.
  double top = 1e9, bottom = -1e9;
  for (const Glyph& g : glyphs) top = std::min(top, g.minY), bottom = std::max(bottom, g.maxY);
  double shift = -(top + bottom) / 2;
  shift = std::max(shift, letterYMin - top);
  shift = std::min(shift, letterYMax - bottom);
  if (top + shift < letterYMin - 1e-9 || bottom + shift > letterYMax + 1e-9) fail(w.id + ": the word is too tall");
  for (Glyph& g : glyphs)
    for (Loop& l : g.loops)
      for (Pt& p : l) p.y = round2(p.y + shift);
  for (const Glyph& g : glyphs)
    if (g.minX < -letterXMax || g.maxX > letterXMax) fail(w.id + ": letter " + g.ch + " is too wide");
  // Drops per letter by ink area, largest remainder, at least 3 each.
  double total = 0;
  for (const Glyph& g : glyphs) total += g.area;
  std::vector<int> counts(glyphs.size(), 3);
  int left = w.drops - 3 * static_cast<int>(glyphs.size());
  std::vector<double> share(glyphs.size());
  for (std::size_t k = 0; k < glyphs.size(); ++k) share[k] = left * glyphs[k].area / total;
  int given = 0;
  for (std::size_t k = 0; k < glyphs.size(); ++k) counts[k] += static_cast<int>(share[k]), given += static_cast<int>(share[k]);
  while (given < left) {
    std::size_t best = 0;
    double rem = -1;
    for (std::size_t k = 0; k < glyphs.size(); ++k)
      if (share[k] - std::floor(share[k]) > rem) rem = share[k] - std::floor(share[k]), best = k;
    share[best] = std::floor(share[best]);
    ++counts[best], ++given;
  }
  std::vector<std::vector<Pt>> local;
  for (std::size_t k = 0; k < glyphs.size(); ++k) local.push_back(letterDrops(glyphs[k].loops, counts[k]));

  // Horizontal place: ink boxes a gap apart, the word centred; the gap
  // closes from 7 units as far as the drops' reach needs.
  std::vector<double> xs;
  for (double gap = 7;; gap -= 0.5) {
    if (gap < 1) fail(w.id + ": the word is too wide for its drops");
    xs.clear();
    double x = 0;
    for (std::size_t k = 0; k < glyphs.size(); ++k) {
      if (k) x += glyphs[k - 1].maxX + gap - glyphs[k].minX;
      xs.push_back(x);
    }
    const double mid = (xs.front() + glyphs.front().minX + xs.back() + glyphs.back().maxX) / 2;
    for (double& v : xs) v = round2(v - mid);
    bool fits = true;
    for (std::size_t k = 0; k < glyphs.size(); ++k)
      for (Pt p : local[k]) fits = fits && std::abs(std::round(p.x + xs[k])) <= dropXMax;
    if (fits) break;
  }

  std::vector<Pt> pts;
  std::string letters = "[";
  int first = 0;
  for (std::size_t k = 0; k < glyphs.size(); ++k) {
    for (Pt p : local[k]) {
      const Pt d{std::round(p.x + xs[k]), std::round(p.y)};
      if (std::abs(d.x) > dropXMax || d.y < dropYMin || d.y > dropYMax) fail(w.id + ": a drop outside the bounds");
      pts.push_back(d);
    }
    const int last = first + counts[k] - 1;
    std::string loops = "[";
    for (std::size_t j = 0; j < glyphs[k].loops.size(); ++j) loops += (j ? "," : "") + pointsJson(glyphs[k].loops[j]);
    loops += "]";
    letters += std::string(k ? "," : "") + "{\"ch\":\"" + glyphs[k].ch + "\",\"x\":" + num(xs[k]) +
               ",\"first\":" + std::to_string(first) + ",\"last\":" + std::to_string(last) +
               ",\"setT\":" + std::to_string(52 * last + 930) + ",\"loops\":" + loops + "}";
    first = last + 1;
  }
  letters += "]";
  const int setT = 52 * (first - 1) + 930;
  return "{\"id\":\"" + w.id + "\",\"motionId\":\"" + w.motion + "\",\"plan\":{\"kind\":\"text\",\"pts\":" +
         pointsJson(pts) + ",\"letters\":" + letters + ",\"stag\":52,\"dotR\":7.4,\"setT\":" + std::to_string(setT) +
         ",\"polys\":null,\"sw\":0,\"dot\":null,\"filled\":false,\"word\":\"" + w.word +
         "\",\"fontSize\":" + std::to_string(w.fontSize) + "}}";
}

// ---- icons ----
struct Poly {
  Loop pts;
  bool closed = false;
};

double polyLength(const Poly& p) {
  double len = 0;
  const std::size_t n = p.pts.size();
  for (std::size_t k = 1; k < n; ++k) len += std::hypot(p.pts[k].x - p.pts[k - 1].x, p.pts[k].y - p.pts[k - 1].y);
  if (p.closed && n > 1) len += std::hypot(p.pts[0].x - p.pts[n - 1].x, p.pts[0].y - p.pts[n - 1].y);
  return len;
}

// The point at arc length s along a poly.
Pt along(const Poly& p, double s) {
  Loop walk = p.pts;
  if (p.closed) walk.push_back(walk.front());
  for (std::size_t k = 1; k < walk.size(); ++k) {
    const double l = std::hypot(walk[k].x - walk[k - 1].x, walk[k].y - walk[k - 1].y);
    if (s <= l || k + 1 == walk.size()) {
      const double t = l > 0 ? std::clamp(s / l, 0.0, 1.0) : 0;
      return {walk[k - 1].x + t * (walk[k].x - walk[k - 1].x), walk[k - 1].y + t * (walk[k].y - walk[k - 1].y)};
    }
    s -= l;
  }
  return walk.back();
}

struct Icon {
  std::string id, motion;
  std::vector<Poly> polys;
  double sw = 0;
  std::optional<Pt> dot;
  bool filled = false;
};

std::string bakeIcon(const Icon& ic) {
  constexpr int drops = 16;
  for (const Poly& p : ic.polys)
    for (Pt q : p.pts)
      if (std::abs(q.x) > iconXMax || q.y < iconYMin || q.y > iconYMax) fail(ic.id + ": a stroke point outside the bounds");
  // Drops evenly along the strokes, each stroke walked in order; the dot takes the last.
  const int along_ = ic.dot ? drops - 1 : drops;
  double total = 0;
  for (const Poly& p : ic.polys) total += polyLength(p);
  std::vector<Pt> pts;
  for (int k = 0; k < along_; ++k) {
    double s = total * (k + 0.5) / along_;
    for (const Poly& p : ic.polys) {
      const double l = polyLength(p);
      if (s <= l) {
        const Pt q = along(p, s);
        pts.push_back({std::round(q.x), std::round(q.y)});
        break;
      }
      s -= l;
    }
  }
  if (ic.dot) pts.push_back(*ic.dot);
  if (static_cast<int>(pts.size()) != drops) fail(ic.id + ": drop count");
  std::string polys = "[";
  for (std::size_t k = 0; k < ic.polys.size(); ++k) {
    Loop rounded = ic.polys[k].pts;
    for (Pt& p : rounded) p = {round2(p.x), round2(p.y)};
    polys += std::string(k ? "," : "") + "{\"pts\":" + pointsJson(rounded) +
             ",\"closed\":" + (ic.polys[k].closed ? "true" : "false") + "}";
  }
  polys += "]";
  return "{\"id\":\"" + ic.id + "\",\"motionId\":\"" + ic.motion + "\",\"plan\":{\"kind\":\"icon\",\"pts\":" +
         pointsJson(pts) + ",\"letters\":[],\"stag\":84,\"dotR\":8.2,\"setT\":2410,\"polys\":" + polys +
         ",\"sw\":" + num(ic.sw) + ",\"dot\":" + (ic.dot ? pointJson(*ic.dot) : "null") +
         ",\"filled\":" + (ic.filled ? "true" : "false") + ",\"word\":\"\",\"fontSize\":0}}";
}

Icon question() {
  // A hook over the top, round to the right and in to the stem, then down.
  Poly p;
  const double cx = 0, cy = -33, r = 26;
  for (int k = 0; k <= 40; ++k) {  // from the left, over the top, down the right
    const double a = std::numbers::pi * (1.0 + 1.25 * k / 40.0);
    p.pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  const Pt from = p.pts.back();
  const Pt c{0, -8}, to{0, 6};
  for (int k = 1; k <= 16; ++k) {  // into the stem
    const double t = k / 16.0, u = 1 - t;
    p.pts.push_back({u * u * from.x + 2 * u * t * c.x + t * t * to.x, u * u * from.y + 2 * u * t * c.y + t * t * to.y});
  }
  for (int k = 1; k <= 8; ++k) p.pts.push_back({0, 6 + 16.0 * k / 8});  // the stem
  return {"question", "confused", {p}, 17, Pt{0, 47}, false};
}

Icon aha() { return {"aha", "excited", {Poly{{{0, -58}, {0, 22}}, false}}, 19, Pt{0, 46}, false}; }

Icon smitten() {
  // The classic heart curve, fitted to the icon box; closed, its first point repeated last.
  Poly p;
  p.closed = true;
  Loop raw;
  for (int k = 0; k < 64; ++k) {
    const double t = 2 * std::numbers::pi * k / 64;
    const double s = std::sin(t);
    raw.push_back({16 * s * s * s, -(13 * std::cos(t) - 5 * std::cos(2 * t) - 2 * std::cos(3 * t) - std::cos(4 * t))});
  }
  double minY = 1e9, maxY = -1e9;
  for (Pt q : raw) minY = std::min(minY, q.y), maxY = std::max(maxY, q.y);
  const double k = 3.05, dy = 38 - maxY * k;
  for (Pt q : raw) p.pts.push_back({q.x * k, q.y * k + dy});
  p.pts.push_back(p.pts.front());
  return {"smitten", "happy", {p}, 13, std::nullopt, true};
}

Icon yes() { return {"yes", "nod", {Poly{{{-38, 2}, {-12, 28}, {42, -38}}, false}}, 19, std::nullopt, false}; }

Icon nope() {
  return {"nope", "shakeNo", {Poly{{{-34, -44}, {34, 24}}, false}, Poly{{{34, -44}, {-34, 24}}, false}}, 18,
          std::nullopt, false};
}

Icon woozy() {
  // A spiral of one and a half turns, inside out, its turns a blur apart.
  Poly p;
  for (int k = 0; k < 33; ++k) {
    const double t = k / 32.0;
    const double a = -std::numbers::pi / 2 + t * 3 * std::numbers::pi;
    const double r = 6 + 38 * t;
    p.pts.push_back({r * std::cos(a), -12 + r * std::sin(a)});
  }
  return {"woozy", "dizzy", {p}, 15, std::nullopt, false};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bake-impressions FONT.ttf OUT.json\n");
    return 2;
  }
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, argv[1], 0, &face)) fail(std::string("cannot open ") + argv[1]);
  std::vector<std::string> items;
  const std::string ellipsis = "\xE2\x80\xA6";
  items.push_back(bakeWord(face, {"hmm", "thinking", "hmm" + ellipsis, {{"h", 'h'}, {"m", 'm'}, {"m", 'm'}, {ellipsis, U'\u2026'}}, 64, 25}));
  items.push_back(bakeIcon(question()));
  items.push_back(bakeWord(face, {"zzz", "sleepy", "zzz", {{"z", 'z'}, {"z", 'z'}, {"z", 'z'}}, 70, 27}));
  items.push_back(bakeIcon(aha()));
  items.push_back(bakeIcon(smitten()));
  items.push_back(bakeWord(face, {"oh", "surprised", "oh!", {{"o", 'o'}, {"h", 'h'}, {"!", '!'}}, 64, 26}));
  items.push_back(bakeIcon(yes()));
  items.push_back(bakeIcon(nope()));
  items.push_back(bakeWord(face, {"meh", "bored", "meh", {{"m", 'm'}, {"e", 'e'}, {"h", 'h'}}, 64, 25}));
  items.push_back(bakeWord(face, {"grr", "angry", "grr", {{"g", 'g'}, {"r", 'r'}, {"r", 'r'}}, 64, 25}));
  items.push_back(bakeWord(face, {"wow", "excited", "wow", {{"w", 'w'}, {"o", 'o'}, {"w", 'w'}}, 64, 27}));
  items.push_back(bakeIcon(woozy()));
  std::string out = "[";
  for (std::size_t k = 0; k < items.size(); ++k) out += (k ? "," : "") + items[k];
  out += "]";
  std::ofstream f(argv[2], std::ios::binary);
  f << out;
  if (!f) fail(std::string("cannot write ") + argv[2]);
  std::fprintf(stderr, "bake-impressions: %zu items, %zu bytes\n", items.size(), out.size());
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return 0;
}
