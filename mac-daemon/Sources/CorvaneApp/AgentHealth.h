#pragma once
// What the service manager says about the host's own login-agent job right
// now, read from its print of the job.
#include "CorvaneCore/Agent/AgentReport.h"

namespace platform {
class LaunchAgents;
}

namespace corvane {

struct AgentHealth {
  // Never fails: a manager that cannot be asked reads as not registered.
  static AgentReport check(platform::LaunchAgents& agents);
};

}  // namespace corvane
