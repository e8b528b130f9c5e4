#include "CorvaneEngine/Sessions/DriverSeat.h"

#include <map>
#include <optional>
#include <vector>

#include "CorvaneCore/Outbound/ServerMessage.h"

namespace corvane {

DriverSeat::DriverSeat(EngineCore& core, Hooks hooks) : core_(core), hooks_(std::move(hooks)) {}

DriverSeat::Decision DriverSeat::decision(ViewerId id, bool takeover) const {
  const auto seat = core_.activeViewer.get();
  const std::optional<ConductorID> active = seat ? std::optional(core_.identity(*seat)) : std::nullopt;
  return ViewerPolicy::decide(active, core_.identity(id), takeover);
}

boost::asio::awaitable<bool> DriverSeat::takesTheMac(ViewerId id, bool takeover, std::string what) {
  const std::string device = core_.deviceName(id);
  switch (decision(id, takeover)) {
    case Decision::proceed:
      core_.claimIfFree(id);
      co_return true;
    case Decision::takeOver:
      if (core_.conductorIsAgent() && hooks_.takeOverFromAgent) hooks_.takeOverFromAgent();
      co_await takeOver(id);
      co_return true;
    case Decision::busy:
      break;
  }
  core_.log(what + " ignorado: " + device + " não conduz o Mac");
  co_return false;
}

boost::asio::awaitable<void> DriverSeat::takeOver(ViewerId by) {
  const auto previous = core_.activeViewer.get();
  const std::optional<ConductorID> previousDriver =
      previous ? std::optional(core_.identity(*previous)) : std::nullopt;
  core_.activeViewer.set(by);

  // Every connection of the previous driver, the seat holder itself included
  // even when it has no record.
  std::vector<ViewerId> connections;
  if (previous) connections.push_back(*previous);
  core_.viewerState.with([&](std::map<ViewerId, Viewer>& roster) {
    for (auto& [id, record] : roster) {
      record.focusedTab.reset();
      if (previousDriver && id != *previous && record.identity(id) == *previousDriver) connections.push_back(id);
    }
  });

  if (hooks_.takenOver) co_await hooks_.takenOver(by);

  const sm::MacTaken taken{core_.deviceName(by)};
  for (auto id : connections)
    if (id != by) core_.channel->send(id, taken);
}

bool DriverSeat::refusedFromAgent(ViewerId id, std::string_view what) const {
  if (core_.viewerIsAgent(id)) {
    core_.log("Rodazi: agent " + std::string(what) + " vindo da conexão dela · recusado (só o dono manda)");
    return true;
  }
  if (what == "stop") return false;
  if (hooks_.rodaziHidden && hooks_.rodaziHidden(id)) {
    sm::AgentEvent error;
    error.kind = AgentEventKind::error;
    error.text = std::string(hiddenText);
    core_.channel->send(id, error);
    return true;
  }
  return false;
}

}  // namespace corvane
