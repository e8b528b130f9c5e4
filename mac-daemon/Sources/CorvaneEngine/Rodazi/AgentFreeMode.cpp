// Her mode: normal, or free until a time (she acts without asking), set by a
// device, kept in "agent-mode.json", told to every viewer and ended by a timer.
#include <utility>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"

namespace corvane {

AgentMode AgentIntegration::currentAgentMode() const { return agentMode_.get(); }

void AgentIntegration::modeFrom(ViewerId viewer, bool free, std::optional<int64_t> minutes) {
  const auto mode = free ? AgentMode::free(minutes.value_or(AgentMode::defaultMinutes), HostClock::wallNow())
                         : AgentMode::normal();
  setAgentMode(mode, core_.channel->deviceName(viewer));
}

void AgentIntegration::setAgentMode(AgentMode mode, std::optional<std::string> by) {
  agentMode_.set(mode);
  if (services_.agentModeFile)
    if (auto failure = mode.save(*services_.agentModeFile))
      core_.log("modo livre: não gravou " + services_.agentModeFile->string() + ": " + *failure);

  const auto now = HostClock::wallNow();
  const bool free = mode.isFree(now);
  const auto expiry = mode.wireExpiry();
  if (free)
    core_.log("modo livre ligado por " + by.value_or(std::string(EngineCore::unnamedDevice)) + " até " +
              expiry.value_or("?"));
  else
    core_.log(std::string("modo livre desligado") + (by ? " por " + *by : ""));
  core_.channel->broadcastText(relayEvent(AgentEventKind::mode, std::string(free ? "free" : "normal"), std::nullopt,
                                          free ? expiry : std::nullopt),
                               {});
  if (core_.callbacks.onAgentMode) core_.callbacks.onAgentMode(mode);

  // One pending end at a time: each change replaces it.
  auto previous = agentModeExpiry_.with([](std::shared_ptr<Scheduled>& pending) { return std::move(pending); });
  if (previous) previous->cancel();
  if (!free) return;
  const auto wait = std::max<HostClock::duration>(
      std::chrono::duration_cast<HostClock::duration>(*mode.freeUntil - now), std::chrono::seconds(1));
  // The end counts a sleep of the Mac: a free mode it slept through ends at wake.
  auto end = scheduleCountingSleep(core_.context.get_executor(), wait, [weak = weak_from_this(), mode] {
    auto self = weak.lock();
    // A mode changed since this end was armed is left alone.
    if (self && self->agentMode_.get() == mode) self->setAgentMode(AgentMode::normal(), std::nullopt);
  });
  agentModeExpiry_.set(std::make_shared<Scheduled>(std::move(end)));
}

}  // namespace corvane
