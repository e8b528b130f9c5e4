#pragma once
// When each step of opening a window as a tab finished, and the compact timing text the opening's last
// log line ends with.
#include <optional>
#include <string>

#include "CorvaneCore/HostClock.h"

namespace corvane {

struct OpenSteps {
  HostClock::time_point started{};
  std::optional<HostClock::time_point> display;    // "display": the receiving display was ready
  std::optional<HostClock::time_point> placed;     // "AX": placed through accessibility
  std::optional<HostClock::time_point> settled;    // "espera": the wait for the window to settle ended
  std::optional<HostClock::time_point> captured;   // "captura": capture had started
  std::optional<HostClock::time_point> activated;  // "ativação": the tab was activated

  OpenSteps() = default;
  explicit OpenSteps(HostClock::time_point started) : started(started) {}

  // "display 120 ms · espera 380 ms · total 500 ms": each recorded step from the one recorded before it,
  // milliseconds rounded halves away from zero, the total last.
  std::string summary() const;

  friend bool operator==(const OpenSteps&, const OpenSteps&) = default;
};

}  // namespace corvane
