#include "CorvaneApp/Cloud/VoiceRelay.h"

#include "CorvaneCore/HostClock.h"

namespace corvane {

std::string VoiceRelay::reason(const VornCloudClient::Failure& failure) {
  using Kind = VornCloudClient::Failure::Kind;
  switch (failure.kind) {
    case Kind::unreachable: return VoiceSessionResult::unreachableText;
    case Kind::unauthorized: return VoiceSessionResult::tokenRefusedText;
    case Kind::http:
      if (failure.status == 503) return VoiceSessionResult::notEnabledText;
      if (failure.status == 502) return VoiceSessionResult::notAnsweringText;
      return VoiceSessionResult::couldNotOpenText;
  }
  return VoiceSessionResult::couldNotOpenText;
}

boost::asio::awaitable<VoiceSessionResult> VoiceRelay::mint(std::optional<std::string> language) const {
  auto client = client_ ? client_() : std::nullopt;
  if (!client) {
    log(std::string(noTokenLine));
    co_return VoiceSessionResult{VoiceSessionResult::Failure{VoiceSessionResult::notSignedInText}};
  }
  std::string host = hostName_ ? hostName_() : std::string();
  auto result = co_await client->voiceSession(std::move(language), std::move(host));
  if (const auto* failure = std::get_if<VornCloudClient::Failure>(&result)) {
    log("voz · Vorn Cloud não emitiu a sessão · " + failure->text());
    co_return VoiceSessionResult{VoiceSessionResult::Failure{reason(*failure)}};
  }
  auto session = std::get<VoiceSession>(std::move(result));
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(HostClock::wallNow().time_since_epoch()).count();
  log("voz · sessão emitida (" + session.voice + ", " + session.model + ", vale " +
      std::to_string(session.expiresAt - now) + " s)");
  co_return VoiceSessionResult{std::move(session)};
}

std::string WidgetRelay::reason(const VornCloudClient::Failure& failure) {
  using Kind = VornCloudClient::Failure::Kind;
  switch (failure.kind) {
    case Kind::unreachable: return WidgetCredentialResult::unreachableText;
    case Kind::unauthorized: return WidgetCredentialResult::tokenRefusedText;
    case Kind::http: return WidgetCredentialResult::couldNotIssueText;
  }
  return WidgetCredentialResult::couldNotIssueText;
}

boost::asio::awaitable<WidgetCredentialResult> WidgetRelay::credential(std::string label) const {
  auto client = client_ ? client_() : std::nullopt;
  if (!client) co_return WidgetCredentialResult{WidgetCredentialResult::Failure{WidgetCredentialResult::notSignedInText}};
  auto result = co_await client->widgetToken(std::move(label));
  if (const auto* failure = std::get_if<VornCloudClient::Failure>(&result))
    co_return WidgetCredentialResult{WidgetCredentialResult::Failure{reason(*failure)}};
  co_return WidgetCredentialResult{WidgetCredentialResult::Granted{std::get<std::string>(std::move(result)), client->baseURL()}};
}

}  // namespace corvane
