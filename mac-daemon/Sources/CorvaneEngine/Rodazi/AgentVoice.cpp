// A device asks for a grant to open a realtime voice session with the
// assistant; the application obtains it from the cloud service. The owner's
// voiceprint, which lets every device accept only the owner's voice, is kept
// on the Mac and kept in step between the devices.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <exception>
#include <utility>

#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "platform/OwnerVoiceprintKeychain.h"

namespace corvane {

void AgentIntegration::voiceSession(ViewerId from, const std::string& id, const std::optional<std::string>& language) {
  // Her own connection asks for no voice.
  if (core_.viewerIsAgent(from)) return;
  auto answer = [this, from, &id](const char* failure) {
    core_.channel->send(from, sm::VoiceSession{id, {VoiceSessionResult::Failure{failure}}});
  };
  if (rodaziHidden(from)) return answer(VoiceSessionResult::assistantOffText);
  if (!services_.worker) return answer(VoiceSessionResult::notSetUpText);
  auto provider = core_.callbacks.voiceSessionProvider;
  if (!provider) return answer(VoiceSessionResult::unavailableText);

  const std::string device = core_.deviceName(from);
  core_.log("voz · sessão pedida por " + device + (language ? " (" + *language + ")" : ""));
  if (services_.noteVoiceHolder) services_.noteVoiceHolder(from);
  auto task = [weak = weak_from_this(), provider, from, id, language]() -> boost::asio::awaitable<void> {
    VoiceSessionResult result{VoiceSessionResult::Failure{VoiceSessionResult::unavailableText}};
    bool broke = false;
    try {
      result = co_await provider(language);
    } catch (...) {
      // A provider that broke is a refusal to the device, never an unanswered request.
      broke = true;
    }
    auto self = weak.lock();
    if (!self) co_return;
    if (broke) self->core_.log("voz · o provedor da sessão falhou");
    if (const auto* failure = std::get_if<VoiceSessionResult::Failure>(&result.value))
      self->core_.log("voz · sessão recusada · " + failure->error);
    self->core_.channel->send(from, sm::VoiceSession{id, std::move(result)});
  };
  boost::asio::co_spawn(core_.context, std::move(task), boost::asio::detached);
}

std::optional<OwnerVoiceprint> AgentIntegration::storedVoiceprint() const {
  return services_.voiceprints ? services_.voiceprints->load() : std::nullopt;
}

void AgentIntegration::sendVoiceprint(const std::optional<OwnerVoiceprint>& voiceprint,
                                      std::optional<ViewerId> excluding) {
  sm::Voiceprint message;
  if (voiceprint) message.print = voiceprint->json();
  std::set<ViewerId> sent;
  auto ids = core_.channel->authedIDs();
  for (ViewerId id : core_.channel->localIDs()) ids.push_back(id);
  for (ViewerId id : ids) {
    if ((excluding && id == *excluding) || core_.viewerIsAgent(id) || !sent.insert(id).second) continue;
    core_.channel->send(id, message);
  }
}

void AgentIntegration::updateVoiceprint(const VoiceprintCommand& command, ViewerId from) {
  auto* keeper = services_.voiceprints.get();
  if (!keeper) return;
  const auto stored = keeper->load();
  const std::string device = core_.deviceName(from);
  VoiceprintCommand recorded = command;
  // A print that names no device is credited to the sender under the name it
  // reported (the record cuts it to its own length), or under the name the log
  // lines give a device that reported none; the log's shortened form is for
  // the log only.
  if (auto* set = std::get_if<VoiceprintCommand::Set>(&recorded.value)) {
    auto reported = core_.channel ? core_.channel->deviceName(from) : std::nullopt;
    set->print = set->print.recorded(reported.value_or(std::string(EngineCore::unnamedDevice)));
  }
  const auto change = recorded.change(stored, keeper->erasedId());
  if (!change) return;
  const auto& onVoiceprint = core_.callbacks.onVoiceprint;

  if (std::holds_alternative<VoiceprintChange::Erase>(change->value)) {
    keeper->remove();
    keeper->setErasedId(stored ? std::optional<std::string>(stored->id) : std::nullopt);
    if (onVoiceprint) onVoiceprint(std::nullopt);
    core_.log("voz · impressão do dono apagada por " + device);
    sendVoiceprint(std::nullopt, from);
    return;
  }
  if (std::holds_alternative<VoiceprintChange::Refuse>(change->value)) {
    // The device still holds a print erased here: it gets the present one (or none) in its place.
    core_.log("voz · " + device + " tinha uma impressão antiga · recebe a atual");
    sm::Voiceprint message;
    if (stored) message.print = stored->json();
    core_.channel->send(from, message);
    return;
  }
  const auto& print = std::get<VoiceprintChange::Store>(change->value).print;
  if (!keeper->save(print)) {
    core_.log("voz · impressão do dono não foi guardada no chaveiro");
    return;
  }
  if (onVoiceprint) onVoiceprint(print);
  // A refresh of the same print (after learning) is kept but not announced.
  if (stored && stored->id == print.id) return;
  core_.log("voz · impressão do dono recebida de " + device);
  sendVoiceprint(print, from);
}

}  // namespace corvane
