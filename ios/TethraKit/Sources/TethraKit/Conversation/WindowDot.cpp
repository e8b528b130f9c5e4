#include "TethraKit/Conversation/WindowDot.h"

#include <fmt/format.h>

namespace tethra {

std::string WindowDot::name(Value d) {
  switch (d) {
    case WindowDot::here: return "here";
    case WindowDot::rodazi: return "rodazi";
    case WindowDot::rodaziHolding: return "rodaziHolding";
  }
  return {};
}

RodaziDotBreath RodaziDotBreath::at(time_point appeared, time_point now) {
  const double elapsed = corvane::HostClock::seconds(now - appeared);
  const double glow = elapsed <= 0 ? 0 : breathing().progress(elapsed);
  return {interpolate(0.2, 0.9, glow), interpolate(1, 4, glow), interpolate(1, 1.15, glow)};
}

std::string RodaziDotBreath::plainText() const {
  return fmt::format("glow {:.2f} r{:.1f} ×{:.3f}", shadowOpacity, shadowRadius, scale);
}

}  // namespace tethra
