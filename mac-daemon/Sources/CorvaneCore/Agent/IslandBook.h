#pragma once
// The bookkeeping behind the assistant's live activity on the owner's phone:
// which activity (ref) the running turn belongs to, what its first line says,
// whether the turn was spoken, and the ended activity a new turn may carry on.
// A plain value: its owner keeps it under one lock and passes the time in.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/Agent/IslandPlanner.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Records/AgentWire.h"

namespace corvane {

struct IslandBook {
  // The activity of the running turn; none between turns.
  std::optional<std::string> ref;
  // The text that opens the next activity: the last request as the device sent it, or the hand-back.
  std::optional<std::string> request;
  bool requestByVoice = false;
  // The running turn was started by a spoken request.
  bool voiceTurn = false;
  // Turns accepted since the engine started.
  int64_t turns = 0;
  // The activity of the last turn that ended with `done`, and when.
  std::optional<std::string> lastRef;
  std::optional<HostClock::WallTime> endedAt;

  // Notes one event of the assistant and builds its island event: an `accepted`
  // opens (or, within 300 s of the last `done`, carries on) an activity named
  // `bootId` + "-" + the turn count; `done` closes it and remembers it; `reset`
  // forgets both; any other kind belongs to the open activity, and yields
  // nothing between turns.
  std::optional<IslandEvent> noting(AgentEventKind kind, std::optional<std::string> text, bool humansConnected,
                                    std::string_view bootId, HostClock::WallTime now);

  bool operator==(const IslandBook&) const = default;
};

}  // namespace corvane
