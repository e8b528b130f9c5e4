#include "CorvaneApp/Dashboard/DashDates.h"

#include <unicode/datefmt.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <chrono>
#include <memory>

namespace corvane::DashDates {

namespace {
icu::Locale dashLocale(std::string_view name) {
  if (name.empty()) return icu::Locale::getDefault();
  return icu::Locale::createCanonical(std::string(name).c_str());
}

std::string dashUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}
}  // namespace

std::string relative(HostClock::WallTime then, HostClock::WallTime now, std::string_view locale) {
  using namespace std::chrono;
  const auto seconds = duration_cast<std::chrono::seconds>(then - now).count();
  const auto size = seconds < 0 ? -seconds : seconds;
  // The largest unit the distance fills at least once, counted in whole units.
  struct Unit {
    int64_t seconds;
    URelativeDateTimeUnit unit;
  };
  static constexpr Unit units[] = {
      {365 * 86400, UDAT_REL_UNIT_YEAR}, {30 * 86400, UDAT_REL_UNIT_MONTH}, {7 * 86400, UDAT_REL_UNIT_WEEK},
      {86400, UDAT_REL_UNIT_DAY},        {3600, UDAT_REL_UNIT_HOUR},        {60, UDAT_REL_UNIT_MINUTE},
  };
  double count = double(seconds);
  URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
  for (const auto& u : units)
    if (size >= u.seconds) {
      count = double(seconds / u.seconds);
      unit = u.unit;
      break;
    }
  UErrorCode status = U_ZERO_ERROR;
  icu::RelativeDateTimeFormatter format(dashLocale(locale), nullptr, UDAT_STYLE_LONG,
                                        UDISPCTX_CAPITALIZATION_FOR_MIDDLE_OF_SENTENCE, status);
  if (U_FAILURE(status)) return {};
  icu::UnicodeString out;
  // The named form: "yesterday", "now", "last week" where the language has a word.
  format.format(count, unit, out, status);
  if (U_FAILURE(status)) return {};
  return dashUtf8(out);
}

namespace {
void dashZone(icu::DateFormat& format, std::string_view timeZone) {
  if (!timeZone.empty())
    format.adoptTimeZone(icu::TimeZone::createTimeZone(
        icu::UnicodeString::fromUTF8(icu::StringPiece(timeZone.data(), static_cast<int32_t>(timeZone.size())))));
}

std::string dashFormat(icu::DateFormat* format, HostClock::WallTime when, std::string_view timeZone) {
  if (!format) return {};
  dashZone(*format, timeZone);
  icu::UnicodeString out;
  format->format(std::chrono::duration<double, std::milli>(when.time_since_epoch()).count(), out);
  return dashUtf8(out);
}
}  // namespace

std::string dateAndTime(HostClock::WallTime when, std::string_view locale, std::string_view timeZone) {
  std::unique_ptr<icu::DateFormat> format(
      icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, dashLocale(locale)));
  return dashFormat(format.get(), when, timeZone);
}

std::string timeOfDay(HostClock::WallTime when, std::string_view locale, std::string_view timeZone) {
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, dashLocale(locale)));
  return dashFormat(format.get(), when, timeZone);
}

std::string patterned(HostClock::WallTime when, std::string_view pattern, std::string_view locale,
                      std::string_view timeZone) {
  return Patterned(pattern, locale, timeZone)(when);
}

struct Patterned::Format {
  std::unique_ptr<icu::SimpleDateFormat> format;
};

Patterned::Patterned(std::string_view pattern, std::string_view locale, std::string_view timeZone)
    : format_(std::make_unique<Format>()) {
  UErrorCode status = U_ZERO_ERROR;
  auto made = std::make_unique<icu::SimpleDateFormat>(
      icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
      dashLocale(locale), status);
  if (U_FAILURE(status)) return;
  // The zone is set once here, not for every date.
  dashZone(*made, timeZone);
  format_->format = std::move(made);
}

Patterned::~Patterned() = default;
Patterned::Patterned(Patterned&&) noexcept = default;

std::string Patterned::operator()(HostClock::WallTime when) const {
  return format_ && format_->format ? dashFormat(format_->format.get(), when, {}) : std::string();
}

}  // namespace corvane::DashDates
