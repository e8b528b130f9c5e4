#pragma once
// How the voice pill comes back after the owner closes it: hidden for 0.6 s,
// then shown but deaf for a second, then live again.
#include <optional>

#include "CorvaneCore/HostClock.h"

namespace tethra::PillReturn {

inline constexpr double hiddenSeconds = 0.6;
inline constexpr double deafSeconds = 1.0;

enum class Phase { hidden, deaf, live };

using Time = corvane::HostClock::time_point;

// A close time in the future counts as hidden.
Phase phase(std::optional<Time> closedAt, Time now);
// Seconds until the phase changes; none once live.
std::optional<double> nextChange(Time closedAt, Time now);

}  // namespace tethra::PillReturn
