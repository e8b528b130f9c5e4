#include "KestrinCharacter/CharacterEngine/Impression.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrin {

namespace json = boost::json;

namespace {

// The catalogue reader stops at the first fault; a thrown fault carries it
// out of the nested records.
struct CatalogueFault {
  DecodeError error;
};

[[noreturn]] void fault(DecodeError::Kind kind, std::string path) { throw CatalogueFault{{kind, std::move(path)}}; }

std::string keyPath(const std::string& at, std::string_view key) {
  return at.empty() ? std::string(key) : at + "." + std::string(key);
}

const json::object& asObject(const json::value& v, const std::string& at) {
  if (!v.is_object()) fault(DecodeError::Kind::typeMismatch, at);
  return v.get_object();
}
const json::array& asArray(const json::value& v, const std::string& at) {
  if (!v.is_array()) fault(DecodeError::Kind::typeMismatch, at);
  return v.get_array();
}

// A required key: missing and null are faults of their own kinds.
const json::value& member(const json::object& o, std::string_view key, const std::string& at) {
  auto it = o.find(key);
  if (it == o.end()) fault(DecodeError::Kind::keyNotFound, keyPath(at, key));
  if (it->value().is_null()) fault(DecodeError::Kind::valueNotFound, keyPath(at, key));
  return it->value();
}
// An optional key: missing or null give nullptr.
const json::value* optionalMember(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  return it == o.end() || it->value().is_null() ? nullptr : &it->value();
}

double number(const json::value& v, const std::string& at) {
  if (v.is_double()) return v.get_double();
  if (v.is_int64()) return static_cast<double>(v.get_int64());
  if (v.is_uint64()) return static_cast<double>(v.get_uint64());
  fault(DecodeError::Kind::typeMismatch, at);
}
// An integer may be written 2 or 2.0, never 1.5, and must fit 64 bits.
std::int64_t integer(const json::value& v, const std::string& at) {
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64()) {
    if (v.get_uint64() > static_cast<std::uint64_t>(INT64_MAX)) fault(DecodeError::Kind::invalidValue, at);
    return static_cast<std::int64_t>(v.get_uint64());
  }
  if (v.is_double()) {
    const double d = v.get_double();
    if (d != std::floor(d) || !(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
      fault(DecodeError::Kind::invalidValue, at);
    return static_cast<std::int64_t>(d);
  }
  fault(DecodeError::Kind::typeMismatch, at);
}
std::string text(const json::value& v, const std::string& at) {
  if (!v.is_string()) fault(DecodeError::Kind::typeMismatch, at);
  return std::string(v.get_string());
}
bool flag(const json::value& v, const std::string& at) {
  if (!v.is_bool()) fault(DecodeError::Kind::typeMismatch, at);
  return v.get_bool();
}

// Every element of an array, read by `read` under its index's path.
template <class Read>
auto elements(const json::value& v, const std::string& at, Read&& read) {
  const json::array& a = asArray(v, at);
  std::vector<decltype(read(a[0], at))> out;
  out.reserve(a.size());
  for (std::size_t k = 0; k < a.size(); ++k) out.push_back(read(a[k], at + "." + std::to_string(k)));
  return out;
}

// The frame reads x and y of every point, so a shorter point is refused here.
ImpressionPoint point(const json::value& v, const std::string& at) {
  ImpressionPoint p = elements(v, at, number);
  if (p.size() < 2) fault(DecodeError::Kind::invalidValue, at);
  return p;
}
std::vector<ImpressionPoint> points(const json::value& v, const std::string& at) { return elements(v, at, point); }

ImpressionLetterPlan readLetter(const json::value& v, const std::string& at) {
  const json::object& o = asObject(v, at);
  ImpressionLetterPlan l;
  l.ch = text(member(o, "ch", at), keyPath(at, "ch"));
  l.x = number(member(o, "x", at), keyPath(at, "x"));
  l.first = integer(member(o, "first", at), keyPath(at, "first"));
  l.last = integer(member(o, "last", at), keyPath(at, "last"));
  l.setT = number(member(o, "setT", at), keyPath(at, "setT"));
  l.loops = elements(member(o, "loops", at), keyPath(at, "loops"), points);
  return l;
}

ImpressionPoly readPoly(const json::value& v, const std::string& at) {
  const json::object& o = asObject(v, at);
  ImpressionPoly p;
  p.pts = points(member(o, "pts", at), keyPath(at, "pts"));
  p.closed = flag(member(o, "closed", at), keyPath(at, "closed"));
  return p;
}

ImpressionPlan plan(const json::value& v, const std::string& at) {
  const json::object& o = asObject(v, at);
  ImpressionPlan p;
  p.kind = text(member(o, "kind", at), keyPath(at, "kind"));
  p.pts = points(member(o, "pts", at), keyPath(at, "pts"));
  p.letters = elements(member(o, "letters", at), keyPath(at, "letters"), readLetter);
  p.stag = number(member(o, "stag", at), keyPath(at, "stag"));
  p.dotR = number(member(o, "dotR", at), keyPath(at, "dotR"));
  p.setT = number(member(o, "setT", at), keyPath(at, "setT"));
  if (const json::value* polys = optionalMember(o, "polys")) p.polys = elements(*polys, keyPath(at, "polys"), readPoly);
  p.sw = number(member(o, "sw", at), keyPath(at, "sw"));
  if (const json::value* dot = optionalMember(o, "dot")) p.dot = point(*dot, keyPath(at, "dot"));
  p.filled = flag(member(o, "filled", at), keyPath(at, "filled"));
  p.word = text(member(o, "word", at), keyPath(at, "word"));
  p.fontSize = number(member(o, "fontSize", at), keyPath(at, "fontSize"));
  return p;
}

// Whole numbers are written as integers ("x":0, not 0E0); they read back the same.
json::value numberJson(double v) {
  if (v == std::floor(v) && std::abs(v) < 9007199254740992.0) return static_cast<std::int64_t>(v);
  return v;
}
json::array pointJson(const ImpressionPoint& p) {
  json::array a;
  a.reserve(p.size());
  for (double v : p) a.emplace_back(numberJson(v));
  return a;
}
json::array pointsJson(const std::vector<ImpressionPoint>& pts) {
  json::array a;
  a.reserve(pts.size());
  for (const ImpressionPoint& p : pts) a.emplace_back(pointJson(p));
  return a;
}

}  // namespace

json::object ImpressionLetterPlan::encode() const {
  json::object o;
  o["ch"] = ch;
  o["x"] = numberJson(x);
  o["first"] = first;
  o["last"] = last;
  o["setT"] = numberJson(setT);
  json::array a;
  for (const auto& loop : loops) a.emplace_back(pointsJson(loop));
  o["loops"] = std::move(a);
  return o;
}

json::object ImpressionPoly::encode() const {
  json::object o;
  o["pts"] = pointsJson(pts);
  o["closed"] = closed;
  return o;
}

json::object ImpressionPlan::encode() const {
  json::object o;
  o["kind"] = kind;
  o["pts"] = pointsJson(pts);
  json::array a;
  for (const auto& l : letters) a.emplace_back(l.encode());
  o["letters"] = std::move(a);
  o["stag"] = numberJson(stag);
  o["dotR"] = numberJson(dotR);
  o["setT"] = numberJson(setT);
  if (polys) {
    json::array ps;
    for (const auto& p : *polys) ps.emplace_back(p.encode());
    o["polys"] = std::move(ps);
  }
  o["sw"] = numberJson(sw);
  if (dot) o["dot"] = pointJson(*dot);
  o["filled"] = filled;
  o["word"] = word;
  o["fontSize"] = numberJson(fontSize);
  return o;
}

Decoded<ImpressionPlan> ImpressionPlan::decode(const json::value& v) {
  try {
    return plan(v, "");
  } catch (const CatalogueFault& f) {
    return f.error;
  }
}

Decoded<std::vector<BakedImpressionItem>> decodeImpressionCatalogue(std::string_view text_) {
  boost::system::error_code ec;
  json::value v = json::parse(text_, ec);
  if (ec) return DecodeError{DecodeError::Kind::invalidValue, ""};
  try {
    const json::array& a = asArray(v, "");
    std::vector<BakedImpressionItem> items;
    items.reserve(a.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
      const std::string at = std::to_string(k);
      const json::object& o = asObject(a[k], at);
      BakedImpressionItem item;
      item.id = text(member(o, "id", at), keyPath(at, "id"));
      item.motionId = text(member(o, "motionId", at), keyPath(at, "motionId"));
      item.plan = plan(member(o, "plan", at), keyPath(at, "plan"));
      items.push_back(std::move(item));
    }
    return items;
  } catch (const CatalogueFault& f) {
    return f.error;
  }
}

double impressionReach(double rim, double size, double height) {
  return 70 * size + 202 * (rim / 122.3) * height + 8;
}

BakedImpression::BakedImpression(std::string_view catalogueJSON, std::string selected_, double rim, double size,
                                 double height, double drops, double speed_, std::string ink_)
    : selected(std::move(selected_)), input{rim, size, height, drops, 0}, ink(std::move(ink_)), speed(speed_) {
  auto decoded = decodeImpressionCatalogue(catalogueJSON);
  if (!decoded) return;
  for (BakedImpressionItem& item : decoded.value()) {
    std::string id = item.id;
    items.insert_or_assign(std::move(id), std::move(item));
  }
}

const BakedImpressionItem* BakedImpression::plan(const std::optional<std::string>& says,
                                                 const std::optional<std::string>& mood) const {
  if (!says && mood) return nullptr;
  const std::string& key = says ? *says : selected;
  if (key == "none") return nullptr;
  auto it = items.find(key);
  return it == items.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------------------
// The frame.

namespace {

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
double coord(const ImpressionPoint& p, std::size_t i) { return i < p.size() ? p[i] : 0; }

// A damped spring from 0 that overshoots and settles near 1.
double popSpring(double q) { return 1 - std::exp(-7 * q) * std::cos(5.5 * q); }

void appendLoop(Outline& o, const ImpressionLoop& loop) {
  for (const P2& p : loop) {
    o.pts.push_back(p.x);
    o.pts.push_back(p.y);
  }
  o.ends.push_back(static_cast<int>(o.pts.size() / 2));
}

}  // namespace

ImpressionLoop impressionDisc(double x, double y, double r, int n) {
  ImpressionLoop loop;
  if (!(r > 0) || n <= 0) return loop;
  loop.reserve(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    const double th = (static_cast<double>(k) / n) * std::numbers::pi * 2;
    loop.push_back({x + r * std::cos(th), y - r * std::sin(th)});
  }
  return loop;
}

double impressionPolyLength(const std::vector<ImpressionPoly>& polys) {
  double total = 0;
  for (const ImpressionPoly& p : polys) {
    for (std::size_t j = 1; j < p.pts.size(); ++j)
      total += std::hypot(coord(p.pts[j], 0) - coord(p.pts[j - 1], 0), coord(p.pts[j], 1) - coord(p.pts[j - 1], 1));
    if (p.closed && p.pts.size() > 1) {
      const ImpressionPoint &a = p.pts.back(), &b = p.pts.front();
      total += std::hypot(coord(b, 0) - coord(a, 0), coord(b, 1) - coord(a, 1));
    }
  }
  return total;
}

std::vector<ImpressionLoop> impressionFillLoops(const std::vector<ImpressionPoly>& polys) {
  std::vector<ImpressionLoop> out;
  for (const ImpressionPoly& p : polys) {
    if (p.pts.size() <= 2) continue;
    ImpressionLoop loop;
    loop.reserve(p.pts.size());
    for (const ImpressionPoint& q : p.pts) loop.push_back({coord(q, 0), coord(q, 1)});
    out.push_back(std::move(loop));
  }
  return out;
}

std::vector<ImpressionLoop> impressionStrokeLoops(const std::vector<ImpressionPoly>& polys, double sw, double progress) {
  std::vector<ImpressionLoop> out;
  const double a = sw / 2;
  if (!(a > 0) || !(progress > 0)) return out;
  double budget = std::min(progress, 1.0) * impressionPolyLength(polys);
  for (const ImpressionPoly& poly : polys) {
    if (poly.pts.empty()) continue;
    std::vector<P2> walk;
    walk.reserve(poly.pts.size() + 1);
    for (const ImpressionPoint& q : poly.pts) walk.push_back({coord(q, 0), coord(q, 1)});
    if (poly.closed) walk.push_back(walk.front());
    if (walk.size() < 2) continue;
    bool drewOne = false;
    for (std::size_t j = 1; j < walk.size() && budget > 0; ++j) {
      const P2 s = walk[j - 1];
      P2 q = walk[j];
      const double len = std::hypot(q.x - s.x, q.y - s.y);
      if (len <= 1e-9) continue;
      if (budget < len) {
        const double f = budget / len;
        q = {s.x + f * (q.x - s.x), s.y + f * (q.y - s.y)};
      }
      budget -= len;
      const double dx = q.x - s.x, dy = q.y - s.y, dl = std::hypot(dx, dy);
      if (dl <= 1e-9) continue;
      const double nx = a * (-dy / dl), ny = a * (dx / dl);
      out.push_back({{s.x + nx, s.y + ny}, {q.x + nx, q.y + ny}, {q.x - nx, q.y - ny}, {s.x - nx, s.y - ny}});
      if (!drewOne) out.push_back(impressionDisc(s.x, s.y, a, 20));
      drewOne = true;
      out.push_back(impressionDisc(q.x, q.y, a, 20));
    }
    if (budget <= 0) break;
  }
  return out;
}

ImpressionFrame impressionFrame(const ImpressionPlan& plan, const ImpressionInput& in) {
  ImpressionFrame out;
  const std::size_t n = plan.pts.size();
  if (n == 0 || !(in.t >= 0)) return out;
  const double cycle = plan.setT + 3000;
  // A plan whose cycle has no length has no instant to show.
  if (!(cycle > 0)) return out;
  const double g = std::fmod(in.t, cycle);
  if (!std::isfinite(g)) return out;
  const double f = clamp01((g - (plan.setT + 2000)) / 620);
  const double o = in.rim / 122.3;
  const double m = -202 * o * in.height;
  const bool icon = plan.isIcon();

  // The plan's drops.
  for (std::size_t i = 0; i < n; ++i) {
    const double P = static_cast<double>(i);
    const double G = clamp01((g - (plan.stag * P + 90)) / 800);
    double E = plan.setT - 60 + 16 * P;
    if (icon) {
      E = plan.stag * P + 960;
    } else {
      for (const ImpressionLetterPlan& L : plan.letters) {
        if (L.first <= static_cast<std::int64_t>(i) && static_cast<std::int64_t>(i) <= L.last) {
          E = L.setT - 60 + 16 * (P - static_cast<double>(L.first));
          break;
        }
      }
    }
    const double h = std::max(0.0, (g - E) / 280);
    if (!(f == 0 && G > 0 && h < 1)) continue;
    const ImpressionPoint& p = plan.pts[i];
    const double X = in.size * coord(p, 0), Y = m + in.size * coord(p, 1);
    double x, y;
    if (G < 1) {
      const double U = (1 - G) * (1 - G) * (1 - G);
      // The start offset: the same hash of the index as every other noise.
      const double u = hash01(P * 3.7);
      const double s = o * ((2 * u - 1) * 6 + 11 * static_cast<double>(i % 7) - 34);
      x = s + (1 - U) * (X - s) + (1 - G) * 3 * std::sin(2.1 * P + 9 * G);
      y = -84 * o + (1 - U) * (Y + 84 * o);
    } else {
      x = X + 1.1 * std::sin(0.01 * g + 1.7 * P);
      y = Y + 1.1 * std::cos(0.011 * g + 2.3 * P);
    }
    double R = in.size * plan.dotR * in.drops;
    if (G < 0.2) R *= G / 0.2;
    out.drops.push_back({q1(x), q1(y), q1((1 - h * h) * R)});
  }

  // Two drops fall back into the character.
  const double a = (g - (plan.setT + 700)) / 700;
  if (a > 0 && a < 1) {
    const double y0 = 26 * o + m;
    out.drops.push_back({q1(10 * o), q1(y0 + a * a * (-92 * o - y0)), q1(in.drops * 4.6 * (1 - 0.35 * a))});
  }
  const double b = (g - (plan.setT + 1400)) / 620;
  if (b > 0 && b < 1) {
    const double y1 = 32 * o + m;
    out.drops.push_back({q1(-6 * o), q1(y1 + b * b * (-90 * o - y1)), q1(in.drops * 5.2 * (1 - 0.35 * b))});
  }

  // Has the glyph begun?
  bool begun = false;
  double w = 0, v = 0;
  if (icon) {
    const double k = plan.dot ? static_cast<double>(n) - 2 : static_cast<double>(n) - 1;
    const double span = plan.stag * k;
    w = span >= 1 ? clamp01((g - 890) / span) : clamp01(g - 890);
    begun = w > 0;
    if (plan.dot) v = clamp01((g - (plan.stag * (static_cast<double>(n) - 1) + 890)) / 240);
  } else {
    begun = std::any_of(plan.letters.begin(), plan.letters.end(), [&](const ImpressionLetterPlan& L) { return g > L.setT; });
  }
  const double f3 = f * f * f;
  if (!begun || !(1 - f3 > 0.02)) return out;

  std::vector<ImpressionLoop> loops;
  if (icon) {
    static const std::vector<ImpressionPoly> noPolys;
    const std::vector<ImpressionPoly>& polys = plan.polys ? *plan.polys : noPolys;
    loops = plan.filled ? impressionFillLoops(polys) : impressionStrokeLoops(polys, plan.sw, w);
    if (v > 0 && plan.dot)
      loops.push_back(impressionDisc(coord(*plan.dot, 0), coord(*plan.dot, 1), 9.5 * std::max(popSpring(v), 0.001), 20));
  } else {
    for (const ImpressionLetterPlan& L : plan.letters) {
      double q = (g - L.setT) / 300;
      if (q <= 0) continue;
      q = std::min(q, 1.0);
      const double S = popSpring(q);
      if (S <= 0.002) continue;
      for (const auto& loop : L.loops) {
        ImpressionLoop moved;
        moved.reserve(loop.size());
        for (const ImpressionPoint& p : loop) moved.push_back({L.x + S * coord(p, 0), S * coord(p, 1)});
        loops.push_back(std::move(moved));
      }
    }
  }
  out.glyphOpacity = icon && plan.filled ? q3(w) : 1;
  if (loops.empty()) return out;

  // Sway, breath, bob and the sinking fade.
  const double A = (1 - f) * clamp01((g - plan.setT - 300) / 400);
  const double th = std::sin(0.0029 * g) * 3.4 * A * std::numbers::pi / 180;
  const double B = std::sin(0.0052 * g) * 0.05 * A;
  const double sx = in.size * (1 - f3) * (1 - B), sy = in.size * (1 - f3) * (1 + B);
  const double yo = m + o * (48 * f3 + 4.5 * A * std::sin(0.0036 * g + 1.2));
  const double c = std::cos(th), sn = std::sin(th);
  Outline glyph;
  for (ImpressionLoop& loop : loops) {
    for (P2& p : loop) {
      const double px = sx * p.x, py = sy * p.y;
      p = {q1(c * px - sn * py), q1(yo + sn * px + c * py)};
    }
    appendLoop(glyph, loop);
  }
  out.glyph = std::move(glyph);
  return out;
}

}  // namespace kestrin
