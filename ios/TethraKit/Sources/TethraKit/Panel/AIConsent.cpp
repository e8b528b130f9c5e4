#include "TethraKit/Panel/AIConsent.h"

#include "TethraKit/Voice/VoiceText.h"
#include "platform/UserDefaults.h"
#include "TethraKit/Client/RandomUuid.h"

namespace tethra {

namespace ThirdPartyAIConsent {

namespace {
std::string expected(const std::optional<std::string>& provider) {
  return provider ? VoiceText::lowercased(*provider) : std::string(unknownProvider);
}
}  // namespace

std::string_view rawValue(Kind k) { return k == Kind::voice ? "voice" : "messages"; }

std::optional<Kind> kind(std::string_view raw) {
  if (raw == "messages") return Kind::messages;
  if (raw == "voice") return Kind::voice;
  return std::nullopt;
}

Request Request::make(Kind kind, std::optional<std::string> provider, std::optional<std::string> text,
                      std::optional<RodaziLive::Mode> mode) {
  return Request{randomUuidText(), kind, std::move(provider), std::move(text), mode};
}

std::string key(Kind k) { return std::string(keyPrefix) + std::string(rawValue(k)); }

bool needs(Kind kind, const std::optional<std::string>& provider, const platform::UserDefaults& defaults) {
  auto stored = defaults.text(key(kind));
  return !stored || *stored != expected(provider);
}

void allow(Kind kind, const std::optional<std::string>& provider, platform::UserDefaults& defaults) {
  defaults.set(key(kind), platform::StoredValue(expected(provider)));
}

std::string_view title(Kind k) {
  return k == Kind::voice ? "Share microphone audio with OpenAI?" : "Share messages with the AI provider?";
}

std::string_view actionTitle(Kind k) { return k == Kind::voice ? "Allow Audio Sharing" : "Allow Message Sharing"; }

std::string providerName(const std::optional<std::string>& provider) {
  const std::string id = provider ? VoiceText::lowercased(*provider) : std::string();
  if (id == "kimi") return "Moonshot AI (Kimi)";
  if (id == "minimax") return "MiniMax";
  if (id == "deepseek") return "DeepSeek";
  if (id == "anthropic") return "Anthropic";
  if (id == "openai") return "OpenAI";
  return "the configured provider (Moonshot AI/Kimi, MiniMax, DeepSeek or Anthropic)";
}

std::string message(Kind k, const std::optional<std::string>& provider) {
  if (k == Kind::voice)
    return "Your microphone audio is sent to OpenAI for real-time transcription and voice responses. Wendrel does "
           "not store the audio.";
  return "Your messages and conversation context are sent to " + providerName(provider) +
         " to generate Rodazi's responses. Do not send information you do not want that provider to process.";
}

}  // namespace ThirdPartyAIConsent

ConsentPrompt::ConsentPrompt(std::function<std::optional<Request>&()> request, std::function<void()> onAccept,
                             std::function<void(std::string_view)> openURL, std::string privacyPolicyURL)
    : request_(std::move(request)),
      onAccept_(std::move(onAccept)),
      openURL_(std::move(openURL)),
      privacyPolicyURL_(std::move(privacyPolicyURL)) {}

std::string ConsentPrompt::title() const {
  const auto& r = request_();
  return r ? std::string(ThirdPartyAIConsent::title(r->kind)) : std::string();
}

std::optional<std::string> ConsentPrompt::message() const {
  const auto& r = request_();
  if (!r) return std::nullopt;
  auto text = ThirdPartyAIConsent::message(r->kind, r->provider);
  if (r->mode == RodaziLive::Mode::push) text += ThirdPartyAIConsent::holdAgain;
  return text;
}

std::array<std::string, 3> ConsentPrompt::buttons() const {
  const auto& r = request_();
  return {"Cancel", "Privacy Policy", r ? std::string(ThirdPartyAIConsent::actionTitle(r->kind)) : "Allow"};
}

void ConsentPrompt::press(Button b) {
  if (!request_()) return;
  switch (b) {
    case Button::cancel: break;
    case Button::privacyPolicy:
      if (openURL_) openURL_(privacyPolicyURL_);
      break;
    case Button::accept:
      if (onAccept_) onAccept_();
      break;
  }
  // The alert goes away after any button; the agreement has taken what it needs.
  request_().reset();
}

}  // namespace tethra
