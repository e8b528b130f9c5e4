#pragma once
// What her questions to the owner and her reads through the host reach:
// unlocking the Mac and opening a privacy pane only on the owner's answer,
// the owner's calendars and reminders, the judge beside her, and the skills
// service. Each is replaceable on its own; an unset one reads as absent.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Pairing/Unlock.h"
#include "CorvaneCore/Services/PermissionPane.h"
#include "CorvaneEngine/Rodazi/InstalledApps.h"
#include "CorvaneEngine/Server/ViewerLink.h"
#include "platform/SystemVersion.h"

namespace boost::asio {
class io_context;
}

namespace platform {
class LanguageModel;
class SecretStore;
}  // namespace platform

namespace corvane {

class HttpsSession;
class JudgeShadow;
class PersonalDataStore;

// What the judge beside her is made with, besides her instance folder.
struct JudgeShadowSetup {
  // The outside judge's key is read from here; none: it has no key.
  std::shared_ptr<platform::SecretStore> keychain;
  // How the outside judge is reached; none: the shared session.
  std::shared_ptr<HttpsSession> session;
  // The on-device model, used only from system version 26.0 on.
  std::shared_ptr<platform::LanguageModel> languageModel;
  std::optional<platform::SystemVersion> systemVersion;
  static constexpr platform::SystemVersion localJudgeSince{26, 0, 0};
};

struct AgentAskServices {
  // ---- Unlocking (the lock state, the kept password, the allowed devices, the unlock itself) ----
  // Whether the screen is locked now; unset: never.
  std::function<bool()> screenLocked;
  // Whether an unlock password is kept, and the password itself (read only when it is typed); unset: none.
  std::function<bool()> unlockSecretStored;
  std::function<std::optional<std::string>()> unlockSecret;
  // The devices allowed to unlock the Mac; unset: none.
  std::function<UnlockGrants()> unlockDevices;
  // The whole seconds left of the wait after a failed unlock; unset: no wait.
  std::function<std::optional<int64_t>(HostClock::time_point now)> unlockCooling;
  // The viewer's device is allowed and proved its key on this connection; unset: nobody.
  std::function<bool(ViewerId)> holdsUnlockKey;
  // Starts the one unlock with the password; the completion hears whether the screen unlocked.
  std::function<void(std::string who, std::string password, std::function<void(bool)> completion)> startUnlock;
  // How long her unlock question stays open.
  HostClock::duration agentUnlockTimeout = std::chrono::seconds(120);

  // ---- Privacy panes ----
  // Whether the host has Full Disk Access now; unset: it has not.
  std::function<bool()> fullDiskAccess;
  // Opens a privacy pane on the Mac; unset: nothing opens.
  std::function<void(PermissionPane)> openSettings;

  // ---- Reads ----
  // Runs calendar and reminder requests; none: they are answered with a failure.
  std::shared_ptr<PersonalDataStore> personalData;
  // The judge beside her; none: "no judge on this Mac".
  std::shared_ptr<JudgeShadow> judgeShadow;
  // The apps of this Mac the skills service looks at; unset: none.
  std::function<std::vector<SkillApp>()> installedApps;
};

}  // namespace corvane
