#include "CorvaneEngine/Sessions/LockState.h"

#include "CorvanePrivate/CorvaneLockScreen.h"

#include <variant>

namespace corvane {

LockState::LockState(EngineCore& core, Services services)
    : core_(core), services_(std::move(services)), alive_(std::make_shared<LockState*>(this)) {
  core_.hooks.observeLockState = [this] { observeLockState(); };
  core_.route(ClientKind::lockScreen, [this](ViewerId viewer, const ClientMessage&) { lockScreen(viewer); });
}

LockState::~LockState() { alive_.reset(); }

bool LockState::readScreenLocked(platform::ScreenLock* lock) {
  if (!lock) return false;
  auto session = lock->sessionDictionary();
  if (!session) return false;
  auto it = session->find(platform::kSessionScreenIsLocked);
  if (it == session->end()) return false;
  const bool* flag = std::get_if<bool>(&it->second);
  return flag && *flag;
}

void LockState::observeLockState() {
  lockedState_.set(readScreenLocked());
  if (!services_.screenLock) return;
  std::weak_ptr<LockState*> weak = alive_;
  services_.screenLock->observe(platform::kScreenIsLockedNotification, [weak] {
    if (auto self = weak.lock()) (*self)->setLocked(true);
  });
  services_.screenLock->observe(platform::kScreenIsUnlockedNotification, [weak] {
    if (auto self = weak.lock()) (*self)->setLocked(false);
  });
}

void LockState::setLocked(bool locked) {
  bool changed = lockedState_.with([&](bool& v) {
    if (v == locked) return false;
    v = locked;
    return true;
  });
  if (!changed) return;
  core_.log(locked ? "zuro bloqueada" : "zuro desbloqueada");
  announceLockState();
}

bool LockState::canUnlock(ViewerId viewer) const {
  // The kept password is looked up only for a viewer that holds the key.
  return services_.holdsUnlockKey && services_.holdsUnlockKey(viewer) && services_.secretStored &&
         services_.secretStored();
}

sm::LockState LockState::stateFor(ViewerId viewer) const {
  bool local = core_.channel && core_.channel->isLocal(viewer);
  return sm::LockState{locked(), !local && canUnlock(viewer)};
}

void LockState::announceLockState() {
  const bool now = locked();
  if (core_.channel) {
    // The companion is never offered the unlock, even when it counts as authenticated.
    for (ViewerId id : core_.channel->authedIDs())
      if (!core_.channel->isLocal(id)) core_.channel->send(id, sm::LockState{now, canUnlock(id)});
    for (ViewerId id : core_.channel->localIDs()) core_.channel->send(id, sm::LockState{now, false});
  }
  if (services_.ownerPresenceChanged) services_.ownerPresenceChanged();
}

void LockState::wakeDisplayIfLocked() {
  if (!locked()) return;
  if (!services_.displays || !services_.displays->declareUserActivity(std::string(wakeAssertion)))
    core_.log("não consegui declarar atividade para acordar o display");
}

void LockState::lockScreen(ViewerId viewer) {
  auto& lock = services_.screenLock;
  bool done = lock && CorvaneLockScreen(*lock);
  core_.log(core_.deviceName(viewer) + " pediu para bloquear o Mac " + (done ? "· bloqueado" : "· não consegui"));
}

}  // namespace corvane
