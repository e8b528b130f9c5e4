#include "CorvaneCore/Policies/WindowFollow.h"

namespace corvane {

WindowFollow::Verdict WindowFollow::verdict(const Trigger& trigger, std::optional<int64_t> activeTabPid, bool excluded,
                                            std::optional<HostClock::time_point> lastInputAt,
                                            HostClock::time_point now) {
  if (!activeTabPid) return Ignore{Reason::desktopActive};
  if (excluded) return Ignore{Reason::excludedApp};
  std::optional<HostClock::time_point> deadline;
  if (lastInputAt) deadline = *lastInputAt + inputWindow;
  const bool recent = deadline && now < *deadline;
  if (const auto* created = std::get_if<WindowCreated>(&trigger)) {
    // A new window of the app being watched is followed without any touch.
    if (created->pid == *activeTabPid || recent) return Adopt{};
    return Ignore{Reason::noRecentInput};
  }
  const auto& activated = std::get<AppActivated>(trigger);
  if (activated.pid == *activeTabPid) return Ignore{Reason::sameApp};
  // The app came forward after a touch: its window is expected before the touch stops counting.
  if (recent) return AwaitWindow{*deadline};
  return Ignore{Reason::noRecentInput};
}

std::map<int64_t, HostClock::time_point> WindowFollow::marking(std::map<int64_t, HostClock::time_point> marks,
                                                               std::span<const int64_t> windows,
                                                               HostClock::time_point at) {
  for (int64_t w : windows) marks[w] = at;
  return marks;
}

bool WindowFollow::returnedRecently(std::optional<HostClock::time_point> at, HostClock::time_point now) {
  return at && now < *at + inputWindow;
}

}  // namespace corvane
