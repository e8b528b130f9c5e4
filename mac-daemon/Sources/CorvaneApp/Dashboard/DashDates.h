#pragma once
// Dates as the host window's pages write them, in the owner's locale (ICU's
// default locale and time zone unless one is given).
#include <memory>
#include <string>
#include <string_view>

#include "CorvaneCore/HostClock.h"

namespace corvane::DashDates {

// How long ago `then` was, seen from `now`, in the largest whole unit with
// the language's own words where it has them ("yesterday", "now") and full
// unit names otherwise ("3 hours ago"). A time after `now` reads forward
// ("in 2 minutes").
std::string relative(HostClock::WallTime then, HostClock::WallTime now, std::string_view locale = {});
// The date in the abbreviated style and the time in the short style ("Jan 5, 2026, 9:41 AM").
std::string dateAndTime(HostClock::WallTime when, std::string_view locale = {}, std::string_view timeZone = {});
// The time of day in the short style ("9:41 AM").
std::string timeOfDay(HostClock::WallTime when, std::string_view locale = {}, std::string_view timeZone = {});
// By a fixed ICU pattern ("d MMM HH:mm"), with the locale's month names.
std::string patterned(HostClock::WallTime when, std::string_view pattern, std::string_view locale = {},
                      std::string_view timeZone = {});

// One formatter of a fixed pattern, made once and used for every date it writes (a list's rows
// share it instead of making their own).
class Patterned {
 public:
  explicit Patterned(std::string_view pattern, std::string_view locale = {}, std::string_view timeZone = {});
  ~Patterned();
  Patterned(Patterned&&) noexcept;
  std::string operator()(HostClock::WallTime when) const;

 private:
  struct Format;
  std::unique_ptr<Format> format_;
};

}  // namespace corvane::DashDates
