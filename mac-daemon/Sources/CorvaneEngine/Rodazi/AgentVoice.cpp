// A device asks for a grant to open a realtime voice session with the
// assistant; the application obtains it from the cloud service.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <exception>
#include <utility>

#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"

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

}  // namespace corvane
