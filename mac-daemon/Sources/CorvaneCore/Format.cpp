#include "CorvaneCore/Format.h"

#include <fmt/format.h>

#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <locale.h>

namespace corvane::Format {

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string join(std::initializer_list<std::string_view> parts, std::string_view sep) {
  std::string out;
  bool first = true;
  for (auto p : parts) {
    if (!first) out += sep;
    out += p;
    first = false;
  }
  return out;
}

double roundHalfAway(double x, int decimals) {
  if (!std::isfinite(x)) return x;
  double scale = std::pow(10.0, decimals);
  return std::round(x * scale) / scale;
}

int64_t rounded(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 9.2233720368547758e18) return INT64_MAX;
  if (x <= -9.2233720368547758e18) return INT64_MIN;
  return static_cast<int64_t>(std::round(x));
}

int64_t millis(double seconds) { return rounded(seconds * 1000.0); }

std::string fixed(double x, int decimals) {
  if (!std::isfinite(x)) return std::isnan(x) ? "nan" : (x > 0 ? "inf" : "-inf");
  double r = roundHalfAway(x, decimals);
  if (r == 0) r = 0;  // no "-0.0"
  return fmt::format("{:.{}f}", r, decimals);
}

std::string printfC(const char* format, ...) {
  // One C locale for the process, made once; uselocale switches only this thread.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
  const locale_t before = uselocale(c);
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  char small[128];
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string out;
  if (n >= 0 && std::size_t(n) < sizeof small) {
    out.assign(small, std::size_t(n));
  } else if (n >= 0) {
    out.resize(std::size_t(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(std::size_t(n));
  }
  va_end(again);
  uselocale(before);
  return out;
}

}  // namespace corvane::Format
