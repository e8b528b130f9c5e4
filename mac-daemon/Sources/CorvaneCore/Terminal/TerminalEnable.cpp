#include "CorvaneCore/Terminal/TerminalEnable.h"

#include <boost/json.hpp>

namespace corvane::TerminalEnable {

Decision decide(bool isOwnerDevice, bool available, bool allowed, bool enabled) {
  if (!isOwnerDevice) return Decision::refuse(notThisDevice);
  if (!available) return Decision::refuse(notInThisHost);
  if (!allowed) return Decision::refuse(turnedOffForMac);
  if (enabled) return Decision::alreadyOn();
  return Decision::prepare();
}

boost::json::object state(const std::optional<std::string>& id, bool on, const std::optional<std::string>& error) {
  boost::json::object out;
  out["type"] = stateType;
  out["on"] = on;
  if (id) out["id"] = *id;
  if (error) out["error"] = *error;
  return out;
}

}  // namespace corvane::TerminalEnable
