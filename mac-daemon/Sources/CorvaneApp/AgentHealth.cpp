#include "CorvaneApp/AgentHealth.h"

#include "CorvaneCore/Services/OwnApps.h"
#include "platform/LaunchAgents.h"

namespace corvane {

AgentReport AgentHealth::check(platform::LaunchAgents& agents) {
  return AgentReport::parse(agents.print(OwnApps::hostAgentLabel));
}

}  // namespace corvane
