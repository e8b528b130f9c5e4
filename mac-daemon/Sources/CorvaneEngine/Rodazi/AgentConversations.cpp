// Her conversations as the devices see them: a new one begins on every device
// at once, with the history, the turn store and the island starting over.
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"

namespace corvane {

void AgentIntegration::announceNewConversation() {
  // A take-over note belongs to the conversation it happened in.
  takeAgentTakeoverNote();
  // Presence, the history's reset entry and a new segment of the turn store.
  recordAgentEvent(AgentEventKind::reset, std::nullopt, std::nullopt, std::nullopt, {});
  core_.channel->broadcastText(relayEvent(AgentEventKind::reset), {});
  if (auto island = islandEvent(AgentEventKind::reset, std::nullopt)) forwardIsland(*island, false);
  forgetAgentPointers();
}

}  // namespace corvane
