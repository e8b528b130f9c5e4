#include "CorvaneCore/Format.h"

#include <fmt/format.h>

#include <cmath>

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

}  // namespace corvane::Format
