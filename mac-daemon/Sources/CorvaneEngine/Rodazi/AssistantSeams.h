#pragma once
// What the assistant's components reach: her side of input and the owner's
// calendars and reminders. Each is replaceable on its own.
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class OwnerVoiceprintKeeping;
}

namespace corvane {

class AgentAiming;
class AgentRunning;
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
  // Her runtime's store of past conversations; none: the one in the configured
  // command's instance folder ("brain/brain.db"), none without a command.
  std::shared_ptr<SessionArchive> conversationArchive;
};

}  // namespace corvane
