// The live voice's grant from the Mac and the owner's voiceprint exchange.
// The grant's secret never reaches a log line; the voiceprint, a biometric,
// goes only over the owner's main link.
#include <boost/asio/io_context.hpp>

#include "CorvaneCore/Async.h"
#include "TethraKit/Client/MirrorClientDispatch.h"
#include "TethraKit/Voice/OwnerVoice.h"

namespace tethra {


void MirrorClient::requestVoiceGrant(std::optional<std::string> language, std::function<void(VoiceGrantAnswer)> done) {
  if (!isConnected_.get()) {
    if (done) done(VoiceGrantError::notConnected());
    return;
  }
  auto id = randomUuidText();
  voiceGrantWaiters_.mutate([&](mct::VoiceGrantWaiters& w) { w[id] = std::move(done); });
  boost::json::object request{{"type", "voice_session"}, {"id", id}};
  if (language) request["language"] = *language;
  send(request);
  // Not cancelled by the answer: once answered, the time-out finds nothing waiting.
  corvane::scheduleCountingSleep(main_.get_executor(), voiceGrantTimeout, [weak = weak_from_this(), id] {
    if (auto self = weak.lock()) self->failVoiceGrant(id, VoiceGrantError::timedOut());
  });
}

void MirrorClient::failVoiceGrant(const std::string& id, const VoiceGrantError& error) {
  auto it = voiceGrantWaiters_.get().find(id);
  if (it == voiceGrantWaiters_.get().end()) return;
  auto waiter = it->second;
  voiceGrantWaiters_.mutate([&](mct::VoiceGrantWaiters& w) { w.erase(id); });
  if (waiter) waiter(error);
}

void MirrorClient::sendVoiceprint(const Voiceprint& print) {
  if (voiceprintSent_ == print) return;
  voiceprintSent_ = print;
  if (role_ != ConnectionRole::main) return;
  send({{"type", "voiceprint"}, {"action", "set"}, {"print", print.json()}});
}

void MirrorClient::sendVoiceprintClear(const std::string& id) {
  if (voiceprintClearSent_ == id) return;
  voiceprintClearSent_ = id;
  voiceprintSent_.reset();
  if (role_ != ConnectionRole::main) return;
  send({{"type", "voiceprint"}, {"action", "clear"}, {"id", id}});
}

std::shared_ptr<OwnerVoice> MirrorClient::ownerVoice() {
  if (!ownerVoice_) ownerVoice_ = OwnerVoice::shared();
  return ownerVoice_;
}

}  // namespace tethra
