#include "CorvaneCore/IsoDate.h"

#include <cstdio>
#include <limits>

namespace corvane::IsoDate {

int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) noexcept {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) noexcept {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

namespace {
std::string render(HostClock::WallTime t, bool millis) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  int64_t secs = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
  int64_t msPart = ms - secs * 1000;
  int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
  int64_t sod = secs - days * 86400;
  int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  char buf[96];
  if (millis) {
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", (long long)y, m, d,
                  (long long)(sod / 3600), (long long)(sod / 60 % 60), (long long)(sod % 60), (long long)msPart);
  } else {
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", (long long)y, m, d,
                  (long long)(sod / 3600), (long long)(sod / 60 % 60), (long long)(sod % 60));
  }
  return buf;
}

bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}
}  // namespace

std::string format(HostClock::WallTime t) { return render(t, false); }
std::string formatMillis(HostClock::WallTime t) { return render(t, true); }

namespace {
enum class Fraction { optional, forbidden, required };
enum class Offset { compact, internet };
std::optional<HostClock::WallTime> parseWith(std::string_view s, Fraction fraction, Offset offset);
}  // namespace

std::optional<HostClock::WallTime> parse(std::string_view s) { return parseWith(s, Fraction::optional, Offset::compact); }
std::optional<HostClock::WallTime> parseInternet(std::string_view s) {
  return parseWith(s, Fraction::forbidden, Offset::internet);
}
std::optional<HostClock::WallTime> parseInternetFractional(std::string_view s) {
  return parseWith(s, Fraction::required, Offset::internet);
}

namespace {
std::optional<HostClock::WallTime> parseWith(std::string_view s, Fraction fraction, Offset offset) {
  int y, mo, d, h, mi, se;
  if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || s[10] != 'T' || !digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) ||
      s[16] != ':' || !digits(s, 17, 2, se))
    return std::nullopt;
  size_t pos = 19;
  int64_t fractionNs = 0;
  bool hasFraction = pos < s.size() && s[pos] == '.';
  if (hasFraction != (fraction == Fraction::required) && fraction != Fraction::optional) return std::nullopt;
  if (hasFraction) {
    ++pos;
    size_t start = pos;
    int64_t scale = 100000000;  // digits past nanoseconds are dropped
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      fractionNs += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  int offsetSeconds = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    // The internet form writes the offset's colon; it also reads the compact form.
    size_t minutesAt = pos + 3;
    if (offset == Offset::internet && minutesAt < s.size() && s[minutesAt] == ':') ++minutesAt;
    if (!digits(s, pos + 1, 2, oh) || !digits(s, minutesAt, 2, om) || om > 59 || oh > 23) return std::nullopt;
    offsetSeconds = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos = minutesAt + 2;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || se > 60) return std::nullopt;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  int maxDay = kDays[mo - 1] + (mo == 2 && leap ? 1 : 0);
  if (d > maxDay) return std::nullopt;
  int64_t days = daysFromCivil(y, unsigned(mo), unsigned(d));
  int64_t secs = days * 86400 + h * 3600 + mi * 60 + se - offsetSeconds;
  using namespace std::chrono;
  // Calendar time is kept in nanoseconds: dates outside about 1678..2261 cannot be held.
  constexpr int64_t kLimit = std::numeric_limits<HostClock::WallTime::rep>::max() / 1'000'000'000 - 1;
  if (secs > kLimit || secs < -kLimit) return std::nullopt;
  auto total = duration_cast<HostClock::WallTime::duration>(seconds(secs) + nanoseconds(fractionNs));
  return HostClock::WallTime(total);
}
}  // namespace

}  // namespace corvane::IsoDate
