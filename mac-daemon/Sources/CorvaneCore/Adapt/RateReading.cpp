#include "CorvaneCore/Adapt/RateReading.h"

namespace corvane {

std::optional<RatePhase> ratePhaseFromRaw(std::string_view raw) {
  if (raw == "start") return RatePhase::start;
  if (raw == "steady") return RatePhase::steady;
  if (raw == "backoff") return RatePhase::backoff;
  return std::nullopt;
}

std::string_view rawValue(RatePhase phase) {
  switch (phase) {
    case RatePhase::start: return "start";
    case RatePhase::steady: return "steady";
    case RatePhase::backoff: return "backoff";
  }
  return "start";
}

}  // namespace corvane
