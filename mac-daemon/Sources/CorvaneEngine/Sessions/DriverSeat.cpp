#include "CorvaneEngine/Sessions/DriverSeat.h"

#include <algorithm>
#include <map>
#include <optional>
#include <variant>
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
      co_await takeOverAsked(id);
      co_return true;
    case Decision::busy:
      break;
  }
  core_.log(what + " ignorado: " + device + " não conduz o Mac");
  co_return false;
}

boost::asio::awaitable<void> DriverSeat::takeOverAsked(ViewerId by) {
  if (core_.conductorIsAgent() && hooks_.takeOverFromAgent) hooks_.takeOverFromAgent();
  co_await takeOver(by);
}

boost::asio::awaitable<void> DriverSeat::takeOver(ViewerId by) {
  const auto previous = core_.activeViewer.get();
  const auto name = core_.channel->deviceName(by);
  const auto lost = previous ? connectionsSharingIdentity(*previous) : std::vector<ViewerId>{};

  // The Mac comes to the taker bare: the previous driver's windows go back
  // before the seat moves, so no picture of theirs reaches the taker.
  if (hooks_.closeAppTabs) co_await hooks_.closeAppTabs();
  core_.viewerState.with([](std::map<ViewerId, Viewer>& roster) {
    for (auto& [id, record] : roster) record.focusedTab.reset();
  });
  if (hooks_.emptyOwnership) hooks_.emptyOwnership();
  if (hooks_.releaseUnwatched) co_await hooks_.releaseUnwatched();
  core_.activeViewer.set(by);

  if (hooks_.contextMenusTakenOver) {
    auto keeping = connectionsSharingIdentity(by);
    if (std::find(keeping.begin(), keeping.end(), by) == keeping.end()) keeping.push_back(by);
    hooks_.contextMenusTakenOver(keeping);
  }
  if (hooks_.resetGovernor) hooks_.resetGovernor();

  const sm::MacTaken taken{name.value_or(std::string(EngineCore::unnamedDevice))};
  for (auto id : lost)
    if (id != by) core_.channel->send(id, taken);
  core_.log("Mac trazido para " + taken.device + " · abas zeradas");
}

std::vector<ViewerId> DriverSeat::connectionsSharingIdentity(ViewerId of) const {
  const auto identity = core_.identity(of);
  const auto* device = std::get_if<ConductorID::Device>(&identity.value);
  std::vector<ViewerId> out;
  for (ViewerId id : core_.channel->authedIDs()) {
    if (!device) {
      if (id == of) out.push_back(id);
      continue;
    }
    const auto record = core_.viewer(id);
    if (record && record->deviceId == device->id) out.push_back(id);
  }
  return out;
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
