#pragma once
// Unlocking the Mac's screen for a device the owner allowed: the request's
// gate, the single running unlock, the wait for a sleeping display, and the
// typing of the kept password at the lock screen, up to four rounds.
//
// The password is read when an unlock starts, typed only while the lock
// screen's password field has the keyboard focus, and wiped when the unlock
// ends. It never reaches a log.
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/Pairing/Unlock.h"
#include "CorvaneEngine/Core/EngineCore.h"
#include "platform/Displays.h"

namespace corvane {

class LockState;
class LockScreenKeys;

class ScreenUnlock : public std::enable_shared_from_this<ScreenUnlock> {
 public:
  struct Services {
    std::shared_ptr<LockState> lockState;           // required
    std::shared_ptr<platform::Displays> displays;   // none: the display counts as awake
    std::shared_ptr<LockScreenKeys> keys;           // none: nothing can be typed
    std::function<std::optional<std::string>()> unlockSecret;  // the kept password
    // Replaces the typing when set (the production engine has none).
    std::function<boost::asio::awaitable<bool>(std::string password)> unlockPerformer;
    std::function<UnlockGrants()> grants;           // unset: no device is allowed
  };

  // Serves `unlockScreen` from every viewer but the assistant's, whose
  // request goes to `agentUnlock` when set (it asks the owner's devices).
  static std::shared_ptr<ScreenUnlock> make(EngineCore& core, Services services,
                                            std::function<void(ViewerId)> agentUnlock = {});
  ScreenUnlock(EngineCore& core, Services services, std::function<void(ViewerId)> agentUnlock);

  void unlockScreen(ViewerId requestedBy);
  // Starts the single unlock, or refuses when one runs; `completion` hears
  // the outcome once, unless the engine goes first.
  void startUnlock(std::string who, std::string password, std::function<void(bool)> completion = {});

  bool unlocking() const { return unlocking_.get(); }
  UnlockGate gate() const { return unlockGate_.get(); }

 private:
  struct Secret;
  static boost::asio::awaitable<void> run(std::weak_ptr<ScreenUnlock> weak, std::string who,
                                          std::shared_ptr<Secret> password, std::function<void(bool)> completion);
  // Nothing when the engine went away meanwhile.
  static boost::asio::awaitable<std::optional<bool>> typePassword(std::weak_ptr<ScreenUnlock> weak,
                                                                  std::shared_ptr<Secret> password, std::string who);
  static boost::asio::awaitable<bool> waitForDisplay(std::weak_ptr<ScreenUnlock> weak);
  bool displayAsleep() const;
  bool typeIfFocused(const std::string& password);
  bool clearIfFocused();

  EngineCore& core_;
  const Services services_;
  const std::function<void(ViewerId)> agentUnlock_;
  Box<bool> unlocking_{false};
  Box<UnlockGate> unlockGate_;
};

}  // namespace corvane
