#pragma once
// Pins ICU's default locale to en_US and its time zone to UTC for the
// formatters a test reads, and puts the machine's back when it goes.
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>

namespace kittest {

class PinnedLocale {
 public:
  PinnedLocale() {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
  }
  ~PinnedLocale() {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(locale_, status);
    icu::TimeZone::adoptDefault(zone_.release());
  }
  PinnedLocale(const PinnedLocale&) = delete;
  PinnedLocale& operator=(const PinnedLocale&) = delete;

 private:
  icu::Locale locale_ = icu::Locale::getDefault();
  std::unique_ptr<icu::TimeZone> zone_{icu::TimeZone::createDefault()};
};

}  // namespace kittest
