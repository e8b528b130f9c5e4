#pragma once
// What the assistant's components reach: her side of input and the owner's
// calendars and reminders. Each is replaceable on its own.
#include <memory>

namespace corvane {

class AgentAiming;
class PersonalDataStore;

struct AssistantSeams {
  // The assistant's side of input (where she aims, the tabs she holds); none: her integration's.
  std::shared_ptr<AgentAiming> agent;
  // Carries out viewers' calendar and reminder requests; none: an EventKitStore
  // over the platform's calendar store (when there is one).
  std::shared_ptr<PersonalDataStore> personalData;
};

}  // namespace corvane
