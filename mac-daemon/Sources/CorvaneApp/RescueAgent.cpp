#include "CorvaneApp/RescueAgent.h"

#include "CorvaneCore/Pairing/Rescue.h"
#include "platform/LaunchAgents.h"
#include "platform/UserDefaults.h"

namespace corvane {

using platform::ServiceStatus;

bool RescueAgent::ensure(const Context& c) {
  auto log = [&](const std::string& line) {
    if (c.log) c.log(line);
  };
  if (c.agents.status(OwnApps::hostAgentLabel) != ServiceStatus::enabled) {
    log("socorro: item de login desligado · o socorro fica fora");
    return false;
  }
  if (c.agents.status(Rescue::agentLabel) == ServiceStatus::enabled) {
    const auto stored = c.defaults.text(versionKey);
    if (!stored || *stored != c.build) {
      const bool restarted = kickstart(c.agents);
      log("socorro: host novo (" + c.build + ") · " +
          (restarted ? "socorro reiniciado com ele" : "o reinício do socorro falhou"));
    }
  } else {
    if (auto failed = c.agents.registerJob(Rescue::agentLabel)) {
      // The build is not kept, so the next tunnel start tries again.
      log("socorro: o registro do agente falhou · " + *failed);
      return false;
    }
    const auto now = c.agents.status(Rescue::agentLabel);
    log("socorro: agente registrado · " +
        (now == ServiceStatus::enabled ? std::string("ligado") : "status " + std::to_string(int(now))));
  }
  c.defaults.set(versionKey, c.build);
  return c.agents.status(Rescue::agentLabel) == ServiceStatus::enabled;
}

bool RescueAgent::kickstart(platform::LaunchAgents& agents) { return agents.kickstart(Rescue::agentLabel); }

std::optional<std::string> RescueAgent::retire(platform::LaunchAgents& agents, platform::UserDefaults& defaults) {
  if (agents.status(Rescue::agentLabel) == ServiceStatus::notRegistered) return std::nullopt;
  if (auto failed = agents.unregisterJob(Rescue::agentLabel)) return failed;
  defaults.remove(versionKey);
  return std::nullopt;
}

}  // namespace corvane
