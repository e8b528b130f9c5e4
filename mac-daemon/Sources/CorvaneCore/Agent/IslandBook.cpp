#include "CorvaneCore/Agent/IslandBook.h"

#include <utility>

namespace corvane {

std::optional<IslandEvent> IslandBook::noting(AgentEventKind kind, std::optional<std::string> text,
                                              bool humansConnected, std::string_view bootId,
                                              HostClock::WallTime now) {
  using K = AgentEventKind;
  IslandEvent event;
  event.kind = kind;
  event.humansConnected = humansConnected;
  if (kind == K::accepted) {
    ++turns;
    ref = IslandPlanner::sessionRef(lastRef, endedAt, now, std::string(bootId) + "-" + std::to_string(turns));
    voiceTurn = requestByVoice;
    event.ref = *ref;
    event.text = request.value_or("");
    request.reset();
    requestByVoice = false;
    return event;
  }
  if (!ref) return std::nullopt;
  event.ref = *ref;
  event.text = std::move(text);
  if (kind == K::done) {
    lastRef = std::exchange(ref, std::nullopt);
    endedAt = now;
  } else if (kind == K::reset) {
    ref.reset();
    lastRef.reset();
    endedAt.reset();
  }
  return event;
}

}  // namespace corvane
