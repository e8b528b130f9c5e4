#include "CorvaneCore/Services/UpdateGate.h"

namespace corvane {

namespace {

// Elapsed since `since`; negative for an instant in the future, which is below every limit.
HostClock::duration updateGateElapsed(HostClock::time_point since, HostClock::time_point now) { return now - since; }

int64_t updateGateMinutes(HostClock::duration elapsed) {
  return std::chrono::duration_cast<std::chrono::minutes>(elapsed).count();  // cut toward zero
}

// The last person input is younger than the quiet time.
std::optional<HostClock::duration> updateGateRecent(const UpdateUsage& usage, HostClock::time_point now) {
  if (!usage.lastPersonInput) return std::nullopt;
  auto elapsed = updateGateElapsed(*usage.lastPersonInput, now);
  if (elapsed >= UpdateGate::quietBeforeRelaunch) return std::nullopt;
  return elapsed;
}

}  // namespace

std::string UpdateGate::Deferral::reason() const {
  switch (kind) {
    case Kind::recentUse:
      return minutes < 1 ? "uso há menos de 1 min" : "uso há " + std::to_string(minutes) + " min";
    case Kind::agentTurn:
      return "turno da Rodazi";
    case Kind::pause:
      return "pausa curta pedida pelo aparelho";
  }
  return {};
}

bool UpdateGate::shouldDeferRelaunch(int64_t viewers, bool interactive) { return viewers >= 1 && !interactive; }

std::optional<UpdateGate::Deferral> UpdateGate::deferral(const UpdateUsage& usage, bool interactive,
                                                         HostClock::time_point now) {
  if (interactive) return std::nullopt;
  if (usage.agentTurn) return Deferral::agent();
  if (usage.connections >= 1) {
    if (auto elapsed = updateGateRecent(usage, now)) return Deferral::recentUse(updateGateMinutes(*elapsed));
  }
  return std::nullopt;
}

std::optional<UpdateGate::Deferral> UpdateGate::requestedDeferral(const UpdateUsage& usage,
                                                                  HostClock::time_point readySince,
                                                                  HostClock::time_point now) {
  if (usage.agentTurn) return Deferral::agent();
  if (usage.otherPersonDrives && usage.connections >= 1) {
    if (auto elapsed = updateGateRecent(usage, now)) return Deferral::recentUse(updateGateMinutes(*elapsed));
  }
  if (usage.lastPersonInput && updateGateElapsed(*usage.lastPersonInput, now) < pauseBeforeRequestedRelaunch) {
    if (updateGateElapsed(readySince, now) < requestedPauseCeiling) return Deferral::shortPause();
  }
  return std::nullopt;
}

}  // namespace corvane
