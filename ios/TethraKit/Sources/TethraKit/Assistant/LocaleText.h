#pragma once
// Times, dates and byte counts written for the person holding the device: in
// the current locale (ICU's default) and the current time zone.
#include <cstdint>
#include <string>

#include "CorvaneCore/HostClock.h"

namespace tethra::LocaleText {

// The time of day alone, short style ("3:04 PM").
std::string shortTime(corvane::HostClock::WallTime t);
// An abbreviated date with hours and minutes ("Feb 29, 2024, 12:34 PM").
std::string abbreviatedDateTime(corvane::HostClock::WallTime t);
// A long date with the short time ("February 29, 2024 at 12:34 PM").
std::string longDateTime(corvane::HostClock::WallTime t);
// A byte count in decimal multiples with its unit ("12 bytes", "2 kB", "1.5 MB").
std::string fileSize(int64_t bytes);

}  // namespace tethra::LocaleText
