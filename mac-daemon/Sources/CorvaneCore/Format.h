#pragma once
// Formatting of log lines: clauses joined by " · ", numbers with a decimal
// point whatever the locale, halves rounded away from zero.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::Format {

inline constexpr std::string_view kJoiner = " · ";

std::string join(const std::vector<std::string>& parts, std::string_view sep = kJoiner);
std::string join(std::initializer_list<std::string_view> parts, std::string_view sep = kJoiner);

// Rounds to `decimals` places, halves away from zero.
double roundHalfAway(double x, int decimals = 0);
// Whole number, halves away from zero (saturating at the int64 range; 0 for NaN).
int64_t rounded(double x);
// Seconds to whole milliseconds, halves away from zero.
int64_t millis(double seconds);
// "%.Nf" with a point, after rounding halves away from zero.
std::string fixed(double x, int decimals);
inline std::string fixed1(double x) { return fixed(x, 1); }
// printf's own formatting and rounding, but always in the C locale: a Qt program
// takes the user's locale at start, where "%.1f" would write "1,5" in German.
std::string printfC(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace corvane::Format
