#include "TethraKit/Voice/PillReturn.h"

namespace tethra::PillReturn {

namespace {
// Compared in whole clock ticks, so that exactly 0.6 s or 1.6 s falls on the later phase.
constexpr auto hiddenFor = std::chrono::milliseconds(600);
constexpr auto hiddenAndDeafFor = std::chrono::milliseconds(1600);
double seconds(corvane::HostClock::duration d) { return std::chrono::duration<double>(d).count(); }
}  // namespace

Phase phase(std::optional<Time> closedAt, Time now) {
  if (!closedAt) return Phase::live;
  auto elapsed = now - *closedAt;
  if (elapsed < hiddenFor) return Phase::hidden;
  if (elapsed < hiddenAndDeafFor) return Phase::deaf;
  return Phase::live;
}

std::optional<double> nextChange(Time closedAt, Time now) {
  auto elapsed = now - closedAt;
  if (elapsed < hiddenFor) return seconds(hiddenFor - elapsed);
  if (elapsed < hiddenAndDeafFor) return seconds(hiddenAndDeafFor - elapsed);
  return std::nullopt;
}

}  // namespace tethra::PillReturn
