#include "KestrinCharacter/CharacterEngine/Math.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace kestrin {

Quat quatFromEuler(double ax, double ay, double az) {
  constexpr double halfDegree = 0.008726646259971648;  // π/360
  const double hx = ax * halfDegree, hy = ay * halfDegree, hz = az * halfDegree;
  const double sx = std::sin(hx), cx = std::cos(hx);
  const double sy = std::sin(hy), cy = std::cos(hy);
  const double sz = std::sin(hz), cz = std::cos(hz);
  // P = Qz·Qx, then P·Qy.
  const double px = sx * cz, py = sx * sz, pz = cx * sz, pw = cx * cz;
  return Quat{px * cy - pz * sy, py * cy + pw * sy, px * sy + pz * cy, pw * cy - py * sy};
}

Quat qmul(const Quat& a, const Quat& b) {
  return Quat{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
              a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

P3 rotQ(const Quat& q, const P3& v) {
  const double tx = 2 * (q.y * v.z - q.z * v.y);
  const double ty = 2 * (q.z * v.x - q.x * v.z);
  const double tz = 2 * (q.x * v.y - q.y * v.x);
  return P3{v.x + q.w * tx + (q.y * tz - q.z * ty), v.y + q.w * ty + (q.z * tx - q.x * tz),
            v.z + q.w * tz + (q.x * ty - q.y * tx)};
}

Projected project(const P3& p, double s) {
  const double d = F - p.z * s;
  const double k = std::abs(d) < 0.0001 ? 6.2e6 : F / d;
  return Projected{p.x * k, p.y * k, p.z, k};
}

double q1(double x) { return std::floor(10 * x + 0.5) / 10; }
double q2(double x) { return std::floor(100 * x + 0.5) / 100; }
double q3(double x) { return std::floor(1000 * x + 0.5) / 1000; }

double ease(std::string_view name, double t) {
  if (name == "snappy") {
    const double u = 1 - t;
    return 1 - u * u * u;
  }
  if (name == "spring") return 1 - std::exp(-6 * t) * std::cos(8 * t);
  return t * t * (3 - 2 * t);
}

double hash01(double x) {
  const double n = std::floor(1024 * x + 0.5);
  if (!std::isfinite(n)) return 0;
  // Wrapped to a signed 32-bit integer the way a double converts to int32.
  constexpr double two32 = 4294967296.0;
  double r = n - std::trunc(n / two32) * two32;
  if (r < 0) r += two32;
  if (r >= 2147483648.0) r -= two32;
  uint32_t h = static_cast<uint32_t>(static_cast<int64_t>(r));
  // MurmurHash3's 32-bit finaliser.
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return static_cast<double>(h) / two32;
}

double hash(double x) { return 2 * hash01(x) - 1; }

double sn(double t, double seed, double offset, double period) {
  const double u = t / period;
  const double i = std::floor(u);
  const double f = u - i;
  const double s = 61.7 * seed;
  const double a = 2 * hash01(offset + (s + i)) - 1;
  const double b = 2 * hash01(offset + (s + (i + 1))) - 1;
  return a + f * f * (3 - 2 * f) * (b - a);
}

double sacc(double t, double seed, double offset) {
  const double i = std::floor(t / 1100);
  const double u = std::min((t - 1100 * i) / 140, 1.0);
  const double s = 61.7 * seed;
  const double a = 2 * hash01(offset + ((s + (i - 1)) + 17.29)) - 1;
  const double b = 2 * hash01(offset + ((i + s) + 17.29)) - 1;
  return a + u * u * (3 - 2 * u) * (b - a);
}

namespace {

// Two lower-case hex digits of a channel: 255 at or above 255 and for NaN,
// else the value rounded (halves away from zero) after negatives become 0.
std::string hex2(double v) {
  long c = 255;
  if (!(v >= 255) && !std::isnan(v)) c = std::lround(std::max(v, 0.0));
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02lx", c);
  return buf;
}

// The text after its first character (one UTF-8 code point), read as a signed
// hexadecimal number that must fit in 64 bits; anything else is 0.
int64_t colourValue(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t start = 1;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  std::string_view rest = text.substr(start);
  bool negative = false;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty()) return 0;
  uint64_t magnitude = 0;
  for (char ch : rest) {
    int digit;
    if (ch >= '0' && ch <= '9') digit = ch - '0';
    else if (ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
    else return 0;
    if (magnitude > (std::numeric_limits<uint64_t>::max() >> 4)) return 0;
    magnitude = magnitude * 16 + static_cast<uint64_t>(digit);
  }
  constexpr uint64_t maxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (!negative) return magnitude > maxPositive ? 0 : static_cast<int64_t>(magnitude);
  if (magnitude > maxPositive + 1) return 0;
  return magnitude == maxPositive + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
}

}  // namespace

std::string mixHex(std::string_view a, std::string_view b, double t) {
  const int64_t va = colourValue(a), vb = colourValue(b);
  std::string out = "#";
  for (int shift : {16, 8, 0}) {
    const double ca = static_cast<double>((va >> shift) & 255);
    const double cb = static_cast<double>((vb >> shift) & 255);
    out += hex2(ca + t * (cb - ca));
  }
  return out;
}

}  // namespace kestrin
