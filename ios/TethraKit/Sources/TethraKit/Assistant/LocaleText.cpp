#include "TethraKit/Assistant/LocaleText.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace tethra::LocaleText {

namespace {

std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::string formatted(std::unique_ptr<icu::DateFormat> format, corvane::HostClock::WallTime t) {
  if (!format) return {};
  using namespace std::chrono;
  UDate ms = static_cast<UDate>(duration_cast<milliseconds>(t.time_since_epoch()).count());
  icu::UnicodeString out;
  format->format(ms, out);
  return utf8(out);
}

}  // namespace

std::string shortTime(corvane::HostClock::WallTime t) {
  return formatted(std::unique_ptr<icu::DateFormat>(
                       icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icu::Locale::getDefault())),
                   t);
}

std::string abbreviatedDateTime(corvane::HostClock::WallTime t) {
  return formatted(std::unique_ptr<icu::DateFormat>(icu::DateFormat::createDateTimeInstance(
                       icu::DateFormat::kMedium, icu::DateFormat::kShort, icu::Locale::getDefault())),
                   t);
}

std::string longDateTime(corvane::HostClock::WallTime t) {
  return formatted(std::unique_ptr<icu::DateFormat>(icu::DateFormat::createDateTimeInstance(
                       icu::DateFormat::kLong, icu::DateFormat::kShort, icu::Locale::getDefault())),
                   t);
}

std::string fileSize(int64_t bytes) {
  using namespace icu::number;
  UErrorCode status = U_ZERO_ERROR;
  double magnitude = std::fabs(static_cast<double>(bytes));
  struct Step {
    double scale;
    icu::MeasureUnit unit;
    int fractionDigits;
  };
  const Step steps[] = {{1e12, icu::MeasureUnit::getTerabyte(), 2},
                        {1e9, icu::MeasureUnit::getGigabyte(), 2},
                        {1e6, icu::MeasureUnit::getMegabyte(), 1},
                        {1e3, icu::MeasureUnit::getKilobyte(), 0}};
  for (const auto& step : steps) {
    if (magnitude < step.scale) continue;
    auto text = NumberFormatter::withLocale(icu::Locale::getDefault())
                    .unit(step.unit)
                    .unitWidth(UNUM_UNIT_WIDTH_SHORT)
                    .precision(Precision::maxFraction(step.fractionDigits))
                    .formatDouble(static_cast<double>(bytes) / step.scale, status)
                    .toString(status);
    if (U_SUCCESS(status)) return utf8(text);
    status = U_ZERO_ERROR;
  }
  auto text = NumberFormatter::withLocale(icu::Locale::getDefault())
                  .unit(icu::MeasureUnit::getByte())
                  .unitWidth(UNUM_UNIT_WIDTH_FULL_NAME)
                  .formatInt(bytes, status)
                  .toString(status);
  return U_SUCCESS(status) ? utf8(text) : std::to_string(bytes) + " bytes";
}

}  // namespace tethra::LocaleText
