#pragma once
// Instants and ledgers for the measurement tests: seconds after a fixed origin.
#include <optional>
#include <utility>
#include <vector>

#include "CorvaneCore/Adapt/SendLedger.h"
#include "CorvaneCore/HostClock.h"

namespace corvane::measure_test {

inline HostClock::time_point T(double seconds) {
  // Rounded to whole nanoseconds so that decimal instants subtract exactly.
  return HostClock::time_point{} + std::chrono::hours(1000) +
         std::chrono::round<HostClock::duration>(std::chrono::duration<double>(seconds));
}

// The same instants on the clock that counts the machine's sleep (the goodput estimator's dates).
inline SleepCountingClock::time_point D(double seconds) {
  return SleepCountingClock::time_point{} + std::chrono::hours(1000) +
         std::chrono::round<SleepCountingClock::duration>(std::chrono::duration<double>(seconds));
}

// A ledger holding exactly these entries.
inline SendLedger ledger(std::vector<SendLedger::Entry> entries,
                         std::optional<HostClock::time_point> heavyUntil = std::nullopt) {
  SendLedger l;
  l.entries = std::move(entries);
  l.heavyUntil = heavyUntil;
  return l;
}

}  // namespace corvane::measure_test
