#pragma once
// What the assistant's components reach: her side of input, the owner's
// calendars and reminders, her questions' time and panes, and the judge
// beside her. Each is replaceable on its own.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <optional>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Services/PermissionPane.h"
#include "platform/SystemVersion.h"

namespace platform {
class OwnerVoiceprintKeeping;
class SecretStore;
}  // namespace platform

namespace corvane {

class AgentAiming;
class AgentRunning;
class JudgeShadow;
class PersonalDataStore;
class SessionArchive;

struct AssistantSeams {
  // The assistant's side of input (where she aims, the tabs she holds); none: her integration's.
  std::shared_ptr<AgentAiming> agent;
  // Carries out viewers' calendar and reminder requests; none: an EventKitStore
  // over the platform's calendar store (when there is one).
  std::shared_ptr<PersonalDataStore> personalData;
  // The assistant's worker; none: the standard worker process over the
  // configured command, when one is configured (else the assistant is not set up).
  std::shared_ptr<AgentRunning> agentWorker;
  // What the standard worker process is started with besides the command.
  std::vector<std::string> agentArguments;
  std::map<std::string, std::string> agentEnvironment;
  // Where the owner's voiceprint is kept (the host's keychain item); none: no
  // voiceprint is kept, and devices' voiceprints are dropped.
  std::shared_ptr<platform::OwnerVoiceprintKeeping> voiceprints;
  // How long her question to unlock the Mac waits for the owner's answer.
  HostClock::duration agentUnlockTimeout = std::chrono::seconds(120);
  // Opens a privacy pane of System Settings on the Mac; unset: its address
  // through the platform's workspace, on the main queue.
  std::function<void(PermissionPane)> openSettings;
  // The judge beside her; none: one made from her instance folder (none
  // without a configured command), the outside judge's key read from `keychain`.
  std::shared_ptr<JudgeShadow> judgeShadow;
  // The keychain the outside judge's key is kept in; none: the judge has no key.
  std::shared_ptr<platform::SecretStore> keychain;
  // The Mac's system version: the on-device judge exists from 26.0 on; none: it does not.
  std::optional<platform::SystemVersion> systemVersion;
  // Her runtime's store of past conversations; none: the one in the configured
  // command's instance folder ("brain/brain.db"), none without a command.
  std::shared_ptr<SessionArchive> conversationArchive;
};

}  // namespace corvane
