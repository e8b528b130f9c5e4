#pragma once
// The screen lock as the engine sees it: the last known lock flag, which
// follows the system's lock and unlock notices, its announcement to every
// viewer (each told whether it may unlock), locking at a device's request,
// and waking the display for remote input while the screen is locked.
#include <functional>
#include <memory>
#include <string>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneEngine/Core/EngineCore.h"
#include "platform/Displays.h"
#include "platform/ScreenLock.h"

namespace corvane {

class LockState {
 public:
  static constexpr std::string_view wakeAssertion = "Vorn: entrada remota";

  struct Services {
    std::shared_ptr<platform::ScreenLock> screenLock;  // none: never locked, cannot lock
    std::shared_ptr<platform::Displays> displays;      // none: no display to wake
    // Whether the viewer's proven key is the one granted to its device; unset: nobody.
    std::function<bool(ViewerId)> holdsUnlockKey;
    // Whether an unlock password is kept; unset: none.
    std::function<bool()> secretStored;
    // Owner presence re-decided after every announcement; unset: skipped.
    std::function<void()> ownerPresenceChanged;
  };

  // Fills the engine's `observeLockState` start hook and serves `lockScreen`.
  LockState(EngineCore& core, Services services);
  ~LockState();
  LockState(const LockState&) = delete;
  LockState& operator=(const LockState&) = delete;

  // The system's answer now: the login session's "CGSSessionScreenIsLocked"
  // when it is a Boolean; false without a session or the key.
  static bool readScreenLocked(platform::ScreenLock* lock);
  bool readScreenLocked() const { return readScreenLocked(services_.screenLock.get()); }

  // Takes the system's state, then follows its notices for the life of the process.
  void observeLockState();
  bool locked() const { return lockedState_.get(); }
  // Records a new state; only a change is logged and announced.
  void setLocked(bool locked);
  // Sends every authenticated viewer its state, and the companion its state
  // without the unlock offer.
  void announceLockState();
  // The message one viewer is sent (its first snapshot, a proven key).
  sm::LockState stateFor(ViewerId viewer) const;
  // For remote input and capture starts: asks the system to light the display
  // while the screen is locked.
  void wakeDisplayIfLocked();
  // A device's `lockScreen`.
  void lockScreen(ViewerId viewer);

 private:
  bool canUnlock(ViewerId viewer) const;

  EngineCore& core_;
  const Services services_;
  Box<bool> lockedState_{false};
  // The notices outlive this component; they hold this token weakly.
  std::shared_ptr<LockState*> alive_;
};

}  // namespace corvane
