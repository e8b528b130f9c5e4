#pragma once
// ISO 8601 dates as the wire carries them: written "yyyy-MM-ddTHH:mm:ssZ" in
// UTC; read with or without a fraction of seconds and with "Z" or a four-digit
// offset ("+0100"), never a colon in the offset or a space for "T".
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/HostClock.h"

namespace corvane::IsoDate {

std::string format(HostClock::WallTime t);
// Same, with milliseconds: "yyyy-MM-ddTHH:mm:ss.SSSZ".
std::string formatMillis(HostClock::WallTime t);
std::optional<HostClock::WallTime> parse(std::string_view text);
// The internet date-time form: "yyyy-MM-ddTHH:mm:ss" then "Z" or an offset
// "+HH:MM" (or "+HHMM"), no fraction of seconds; text with one gives nothing.
std::optional<HostClock::WallTime> parseInternet(std::string_view text);
// The same form with a fraction of seconds after the seconds (required).
std::optional<HostClock::WallTime> parseInternetFractional(std::string_view text);

// Calendar helpers shared by date code (proleptic Gregorian, UTC).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) noexcept;
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) noexcept;

}  // namespace corvane::IsoDate
