#include "CorvaneEngine/Engine/EngineAgentAsks.h"

#include <boost/asio/post.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/EngineSeams.h"
#include "CorvaneEngine/Rodazi/AgentAsks.h"
#include "CorvaneEngine/Rodazi/InstalledApps.h"
#include "CorvaneEngine/Rodazi/RodaziInstance.h"
#include "CorvaneEngine/Sessions/DeviceKeys.h"
#include "CorvaneEngine/Sessions/LockState.h"
#include "CorvaneEngine/Sessions/ScreenUnlock.h"
#include "platform/HostUnlockSecret.h"
#include "platform/Workspace.h"

namespace corvane::engine_agent_asks {

void fill(Engine& engine, AgentAskServices& asks) {
  std::weak_ptr<Engine> weak = engine.weak_from_this();
  const auto& collaborators = engine.collaborators();
  const auto secret = collaborators.sessions.unlockSecret;

  asks.screenLocked = [weak] {
    auto self = weak.lock();
    auto* lock = self ? self->component<LockState>() : nullptr;
    return lock && lock->readScreenLocked();
  };
  asks.unlockSecretStored = [secret] { return secret && secret->isStored(); };
  asks.unlockSecret = [secret] { return secret ? secret->read() : std::nullopt; };
  asks.unlockDevices = [weak]() -> UnlockGrants {
    auto self = weak.lock();
    auto* keys = self ? self->component<DeviceKeys>() : nullptr;
    return keys ? keys->unlockDevices() : UnlockGrants{};
  };
  asks.holdsUnlockKey = [weak](ViewerId viewer) {
    auto self = weak.lock();
    auto* keys = self ? self->component<DeviceKeys>() : nullptr;
    return keys && keys->holdsUnlockKey(viewer);
  };
  asks.unlockCooling = [weak](HostClock::time_point now) -> std::optional<int64_t> {
    auto self = weak.lock();
    auto* unlock = self ? self->component<ScreenUnlock>() : nullptr;
    return unlock ? unlock->gate().cooling(now) : std::nullopt;
  };
  asks.startUnlock = [weak](std::string who, std::string password, std::function<void(bool)> completion) {
    auto self = weak.lock();
    auto* unlock = self ? self->component<ScreenUnlock>() : nullptr;
    if (!unlock) {
      if (completion) completion(false);
      return;
    }
    unlock->startUnlock(std::move(who), std::move(password), std::move(completion));
  };
  asks.agentUnlockTimeout = collaborators.assistant.agentUnlockTimeout;

  // The application may replace the probe after the engine is made: it is read at each request.
  asks.fullDiskAccess = [weak] {
    auto self = weak.lock();
    const auto& probe = self ? self->callbacks().fullDiskAccess : nullptr;
    return probe && probe();
  };
  asks.openSettings = collaborators.assistant.openSettings;
  if (!asks.openSettings)
    if (auto workspace = engine.platform().workspace)
      asks.openSettings = [weak, workspace](PermissionPane pane) {
        auto self = weak.lock();
        if (!self) return;
        const auto url = PermissionPanes::settingsURL(pane);
        if (url.empty()) return;
        // The workspace is the main thread's; the answer goes on at once.
        self->core().mainQueue().post([workspace, url] { workspace->openURL(url); });
      };

  asks.personalData = collaborators.assistant.personalData;
  asks.judgeShadow = collaborators.assistant.judgeShadow;
  if (auto workspace = engine.platform().workspace)
    asks.installedApps = [workspace] { return InstalledApps::all(*workspace); };
}

void logJudgeShadow(Engine& engine) {
  if (!engine.collaborators().assistant.judgeShadow) return;
  const auto instance = RodaziInstance::fromAgentCommand(engine.core().config.agentCommand);
  engine.core().log("juiz em modo sombra · " + (instance ? instance->judgeLog().string() : std::string()));
}

}  // namespace corvane::engine_agent_asks
