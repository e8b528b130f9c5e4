#include "CorvaneCore/Agent/CopilotTally.h"

#include <cmath>

namespace corvane {

CopilotTally CopilotTally::paused() const {
  auto next = *this;
  ++next.pauses;
  return next;
}

CopilotTally CopilotTally::refused() const {
  auto next = *this;
  ++next.refusals;
  return next;
}

CopilotTally CopilotTally::released(std::optional<HostClock::time_point> heldSince,
                                    std::optional<HostClock::time_point> lastOwnerInput,
                                    HostClock::time_point now) const {
  if (!heldSince) return *this;
  using Seconds = std::chrono::duration<double>;
  const bool bump = !lastOwnerInput || Seconds(*lastOwnerInput - *heldSince) < bumpSeconds;
  auto next = *this;
  // std::round takes halves away from zero.
  next.heldSeconds += static_cast<int64_t>(std::round(Seconds(now - *heldSince).count()));
  if (bump) ++next.bumps;
  return next;
}

std::optional<std::string> CopilotTally::summary() const {
  if (pauses == 0 && heldSeconds == 0 && bumps == 0 && refusals == 0) return std::nullopt;
  return "copiloto · turno: " + std::to_string(pauses) + " espera(s), " + std::to_string(heldSeconds) +
         " s com o dono, " + std::to_string(bumps) + " esbarrão(ões), " + std::to_string(refusals) + " recusa(s)";
}

}  // namespace corvane
