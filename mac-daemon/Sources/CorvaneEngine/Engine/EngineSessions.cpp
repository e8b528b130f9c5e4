// The setup state, the device keys, the screen's lock and its unlocking, the
// display waking, the awake switches and pairing by code join the engine.
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/ComponentHook.h"
#include "CorvaneEngine/Engine/EngineSeams.h"

#include <set>
#include <type_traits>
#include <utility>

#include "CorvaneEngine/Agent/AgentRunning.h"
#include "CorvaneEngine/Bridge/InputInjector.h"
#include "CorvaneEngine/Capture/DesktopShaper.h"
#include "CorvaneEngine/Geometry/WindowGeometry.h"
#include "CorvaneEngine/Server/WebSocketServer.h"
#include "CorvaneEngine/Sessions/AwakeSwitches.h"
#include "CorvaneEngine/Sessions/DeviceKeys.h"
#include "CorvaneEngine/Sessions/DisplayWaker.h"
#include "CorvaneEngine/Sessions/HelloDesk.h"
#include "CorvaneEngine/Sessions/LockScreenKeys.h"
#include "CorvaneEngine/Sessions/LockState.h"
#include "CorvaneEngine/Sessions/PairingDesk.h"
#include "CorvaneEngine/Sessions/PresenceKeeper.h"
#include "CorvaneEngine/Sessions/ScreenUnlock.h"
#include "CorvaneEngine/Sessions/SetupState.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Sessions/UnlockSecret.h"
#include "CorvaneEngine/Sessions/WelcomeWallpaper.h"
#include "CorvaneEngine/Windows/WindowInput.h"

namespace corvane {

void Engine::buildLockAndKeys() {
  auto& core = *core_;
  std::weak_ptr<Engine> weak = weak_from_this();
  const auto& facts = collaborators_->host;
  SetupState::Services setup;
  setup.cloud = facts.cloud;
  setup.hasAgent = [has = hasAgentWorker()] { return has; };
  setup.hostName = facts.hostName;
  setup.rodaziHidden = [weak](ViewerId viewer) {
    auto self = weak.lock();
    auto* agent = self ? self->component<AgentIntegration>() : nullptr;
    return agent && agent->rodaziHidden(viewer);
  };
  adopt(std::make_shared<SetupState>(core, std::move(setup)));

  adopt(std::make_shared<WelcomeWallpaper>(core, collaborators_->desk.wallpaper));

  const auto& mac = collaborators_->platform;
  const auto secret = collaborators_->sessions.unlockSecret;
  // Reaches a sibling component when called; skipped once the engine is gone.
  const auto with = componentRunner(weak);
  auto grants = [weak]() -> UnlockGrants {
    auto self = weak.lock();
    auto* keys = self ? self->component<DeviceKeys>() : nullptr;
    return keys ? keys->unlockDevices() : UnlockGrants{};
  };
  auto secretStored = [secret] { return secret && secret->isStored(); };

  DeviceKeys::Services keys;
  keys.proven = [with](ViewerId viewer) {
    with(std::type_identity<HelloDesk>{}, [&](HelloDesk& desk) { desk.deviceKeyProven(viewer); });
  };
  keys.locked = [weak] {
    auto self = weak.lock();
    auto* lock = self ? self->component<LockState>() : nullptr;
    return lock && lock->locked();
  };
  keys.secretStored = secretStored;
  keys.announceLockState = [with] {
    with(std::type_identity<LockState>{}, [](LockState& lock) { lock.announceLockState(); });
  };
  adopt(std::make_shared<DeviceKeys>(core, std::move(keys)));

  // The screen's lock, its unlocking by the kept password, the keeping of that
  // password, and waking the display for capture.
  LockState::Services lockServices;
  lockServices.screenLock = mac.screenLock;
  lockServices.displays = mac.displays;
  lockServices.holdsUnlockKey = [weak](ViewerId viewer) {
    auto self = weak.lock();
    auto* keys = self ? self->component<DeviceKeys>() : nullptr;
    return keys && keys->holdsUnlockKey(viewer);
  };
  lockServices.secretStored = secretStored;
  lockServices.ownerPresenceChanged = [with] {
    with(std::type_identity<PresenceKeeper>{}, [](PresenceKeeper& p) { p.ownerPresenceChanged(std::nullopt); });
  };
  auto lockState = std::make_shared<LockState>(core, std::move(lockServices));
  adopt(lockState);

  ScreenUnlock::Services unlock;
  unlock.lockState = lockState;
  unlock.displays = mac.displays;
  const auto input = collaborators_->input;
  if (input) {
    // A device's queued input is posted only while it still drives the Mac
    // (or, once it left while driving, until another device holds the seat).
    input->setOwnerCheck([weak](InputInjector::Owner owner) {
      auto self = weak.lock();
      return self && self->core_->drives(ViewerId(owner));
    });
    // The injector's two log lines reach the engine's log while the engine lives.
    input->setLogger([weak](const std::string& line) {
      if (auto self = weak.lock()) self->core_->log(line);
    });
  }
  // So do the window deliverer's lines about input its queue could not hold.
  if (const auto& windows = collaborators_->windowInput)
    windows->setLogger([weak](const std::string& line) {
      if (auto self = weak.lock()) self->core_->log(line);
    });
  if (input && mac.accessibility && mac.workspace)
    unlock.keys = std::make_shared<EventTapLockScreenKeys>(input, mac.accessibility, mac.workspace);
  unlock.unlockSecret = [secret] { return secret ? secret->read() : std::nullopt; };
  unlock.grants = grants;
  // Her unlockScreen never unlocks by itself: the owner's devices are asked.
  adopt(ScreenUnlock::make(core, std::move(unlock), [weak](ViewerId viewer) {
    auto self = weak.lock();
    if (auto* agent = self ? self->component<AgentIntegration>() : nullptr) agent->requestAgentUnlock(viewer);
  }));

  UnlockSecret::Services keeping;
  keeping.grants = grants;
  keeping.lockState = lockState;
  keeping.store = [secret](std::string_view password) -> std::optional<UnlockSecret::Failure> {
    if (!secret) return UnlockSecret::Failure{UnlockSecret::Failure::Kind::keychain, platform::SecretStore::ioError, {}};
    return secret->store(password);
  };
  keeping.runBlocking = collaborators_->runBlocking;
  if (collaborators_->sessions.unlockAttemptsFile)
    keeping.attempts = UnlockSecret::AttemptsFile::at(*collaborators_->sessions.unlockAttemptsFile);
  adopt(UnlockSecret::make(core, std::move(keeping)));

  DisplayWaker::Services waking;
  waking.displays = mac.displays;
  waking.lockState = lockState;
  // The desktop tab shows the display of the desktop's device shape while one is live.
  waking.virtualDisplay = [weak]() -> std::optional<platform::DisplayID> {
    auto self = weak.lock();
    auto* geometry = self ? self->component<WindowGeometry>() : nullptr;
    if (!geometry) return std::nullopt;
    auto shaper = geometry->desktopShaper();
    return shaper ? shaper->liveDisplayID() : std::nullopt;
  };
  // With the real screen, the desktop tab shows the owner's own monitor.
  waking.ownerMonitor = [displays = std::weak_ptr<platform::Displays>(mac.displays)](
                            platform::DisplayID main) -> std::optional<platform::DisplayID> {
    auto d = displays.lock();
    if (!d) return std::nullopt;
    const auto owner = DisplayInventory::ownerMonitor(main, WindowGeometry::onlineScreens(*d));
    return owner ? std::optional<platform::DisplayID>(owner->id) : std::nullopt;
  };
  adopt(DisplayWaker::make(core, std::move(waking)));

  // The owner at the Mac, the assistant's pause, the companion on this Mac,
  // the awake switches and the devices' own requests.
  AwakeSwitches::Hooks awake;
  awake.deviceCount = [weak] {
    auto self = weak.lock();
    return self ? static_cast<int64_t>(self->connectedDevices().size()) : int64_t{0};
  };
  // An update waits while the assistant's worker is in the middle of a turn.
  awake.agentTurn = [worker = std::weak_ptr<AgentRunning>(collaborators_->assistant.agentWorker)] {
    auto running = worker.lock();
    return running && running->currentTurn().has_value();
  };
  adopt(AwakeSwitches::make(core, sleepGuard_, std::move(awake)));
}

void Engine::keepInputOfLeavingDriver(ViewerId viewer) {
  const bool sentAway = sentAway_.with([&](std::set<ViewerId>& ids) { return ids.erase(viewer) > 0; });
  const auto& input = collaborators_->input;
  if (!input || sentAway || !core_->drives(viewer)) return;
  // The identity is read now: once the record goes, the connection reads as itself.
  const ConductorID leaving = core_->identity(viewer);
  std::weak_ptr<Engine> weak = weak_from_this();
  input->keepAfterLeaving(InputInjector::Owner(viewer), [weak, leaving] {
    auto self = weak.lock();
    if (!self) return false;
    // A free seat, or one passed to another connection of the same device.
    const auto seat = self->core_->activeViewer.get();
    return !seat || self->core_->identity(*seat) == leaving;
  });
}

void Engine::buildPairing() {
  auto& core = *core_;
  PairingDesk::Services pairing;
  if (auto server = viewerServer()) {
    std::weak_ptr<WebSocketServer> ws = server;
    pairing.announce = [ws](std::optional<MacAnnouncement> a) {
      if (auto s = ws.lock()) s->announce(std::move(a));
    };
    pairing.advertisePairing = [ws](std::optional<std::string> pairId) {
      if (auto s = ws.lock()) s->advertisePairing(std::move(pairId));
    };
  }
  adopt(std::make_shared<PairingDesk>(core, std::move(pairing)));
}

}  // namespace corvane
