// The assistant's worker joins the engine: the standard worker process logs
// through the engine, its activity goes to the judge beside her and then to the
// application, and a request it could not take in the middle of a turn is
// asked again as a spoken one. The application changes what it starts with,
// restarts it, and attaches the skills service; the floating widget takes the
// Mac from her or lets her go on at once.
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/EngineSeams.h"

#include <memory>
#include <string>

#include "CorvaneEngine/Agent/AgentRunner.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Rodazi/AgentTurnStore.h"
#include "CorvaneEngine/Rodazi/JudgeShadow.h"
#include "CorvaneEngine/Sessions/PresenceKeeper.h"

namespace corvane {

const std::shared_ptr<AgentRunning>& Engine::agentWorker() const { return collaborators_->assistant.agentWorker; }

void Engine::setRodaziHiddenDevices(std::set<std::string> ids) {
  if (auto* agent = component<AgentIntegration>()) agent->setRodaziHiddenDevices(std::move(ids));
}

void Engine::setAgentLaunchArguments(std::vector<std::string> arguments) {
  if (auto runner = std::dynamic_pointer_cast<AgentRunner>(agentWorker())) runner->setLaunchArguments(std::move(arguments));
}

void Engine::setAgentLaunchEnvironment(std::map<std::string, std::string> environment) {
  if (auto runner = std::dynamic_pointer_cast<AgentRunner>(agentWorker()))
    runner->setLaunchEnvironment(std::move(environment));
}

void Engine::relaunchAgent() {
  if (auto runner = std::dynamic_pointer_cast<AgentRunner>(agentWorker())) runner->relaunch();
}

void Engine::attachSkills(std::shared_ptr<SkillsService> service) {
  if (auto* agent = component<AgentIntegration>()) agent->attachSkills(std::move(service));
}

void Engine::takeOverFromAgent() {
  if (auto* agent = component<AgentIntegration>()) agent->takeOverFromAgent();
}

void Engine::continueAgentNow() {
  if (auto* presence = component<PresenceKeeper>()) presence->continueNow();
}

AgentMode Engine::currentAgentMode() const {
  auto* agent = component<AgentIntegration>();
  return agent ? agent->currentAgentMode() : AgentMode::normal();
}

std::vector<std::string> Engine::agentHeldApps() const {
  auto* agent = component<AgentIntegration>();
  return agent ? agent->agentHeldApps() : std::vector<std::string>{};
}

void Engine::wireAgentWorker() {
  std::weak_ptr<Engine> weak = weak_from_this();
  if (turnStore_)
    turnStore_->setOnError([weak](const std::string& line) {
      if (auto self = weak.lock()) self->core_->log(line);
    });
  auto toApplication = [weak](const AgentActivity& record) {
    auto self = weak.lock();
    if (self && self->core_->callbacks.onAgentActivity) self->core_->callbacks.onAgentActivity(record);
  };
  const auto shadow = collaborators_->assistant.judgeShadow;
  if (shadow) {
    shadow->onLog = [weak](const std::string& line) {
      if (auto self = weak.lock()) self->core_->log(line);
    };
    shadow->onActivity = toApplication;
  }
  auto runner = std::dynamic_pointer_cast<AgentRunner>(agentWorker());
  if (!runner) return;
  runner->onLog = [weak](const std::string& line) {
    if (auto self = weak.lock()) self->core_->log(line);
  };
  // The judge sees each record before the application does.
  runner->onActivity = [weak_shadow = std::weak_ptr<JudgeShadow>(shadow), toApplication](const AgentActivity& record) {
    if (auto s = weak_shadow.lock()) s->observe(record);
    toApplication(record);
  };
  runner->onLeftover = [weak](const std::string& text) {
    auto self = weak.lock();
    if (auto* agent = self ? self->component<AgentIntegration>() : nullptr)
      agent->askRodazi(text, true, std::nullopt, std::nullopt);
  };
}

}  // namespace corvane
