#include "TethraKit/Cards/AgentCardRules.h"

#include "TethraKit/Assistant/AgentTranscript.h"
#include "TethraKit/Client/MirrorClient.h"
#include "platform/UserDefaults.h"

namespace tethra {

namespace AgentCardRules {

View view(AgentCard::Kind kind) {
  using K = AgentCard::Kind;
  switch (kind) {
    case K::file: return View::file;
    case K::image:
    case K::photo: return View::image;
    case K::audio: return View::audio;
    case K::media: return View::media;
    case K::text: return View::text;
    case K::code: return View::code;
    case K::mail: return View::mail;
    case K::music: return View::music;
    case K::toggles: return View::toggles;
    case K::view: return View::view;
  }
  return View::file;
}

std::string missingLabel(const AgentLine& line) { return line.text.empty() ? std::string(missingText) : line.text; }

std::optional<std::string> captionRow(const AgentCard& card) {
  if (card.caption && !card.caption->empty()) return card.caption;
  return std::nullopt;
}

std::vector<ViewBlock> pageOf(const AgentCard& card) {
  return card.blocks ? ViewBlocks::decode(*card.blocks) : std::vector<ViewBlock>{};
}

bool suggestionsLive(const AgentTranscript& transcript, int64_t lineId) {
  auto live = transcript.suggestionsLiveId();
  return live && *live == lineId;
}

std::string plainText(const AgentLine& line) {
  if (!line.card) return "[" + missingLabel(line) + "]\n";
  const auto& card = *line.card;
  std::string out = "[" + std::string(AgentCard::noun(card.kind)) + "] " + card.displayName() + "\n";
  if (auto size = card.sizeText()) out += "size: " + *size + "\n";
  if (card.mime) out += "type: " + *card.mime + "\n";
  if (AgentCard::isFileKind(card.kind)) out += std::string("file: ") + (card.id ? "on the Mac" : "none") + "\n";
  if (card.width && card.height)
    out += "picture: " + std::to_string(*card.width) + " x " + std::to_string(*card.height) + "\n";
  if (card.kind == AgentCard::Kind::text || card.kind == AgentCard::Kind::code)
    if (card.text) out += *card.text + (card.text->ends_with('\n') ? "" : "\n");
  if (card.kind == AgentCard::Kind::mail && card.mail) {
    out += "from: " + card.mail->from + "\nsubject: " + card.mail->subject + "\n";
    if (auto date = card.formattedMailDate()) out += "date: " + *date + "\n";
    if (!card.mail->snippet.empty()) out += card.mail->snippet + "\n";
  }
  if (card.kind == AgentCard::Kind::music && card.music) {
    const auto& m = *card.music;
    out += std::string(m.playing ? "playing: " : "paused: ") + m.title.value_or("-") + " · " + m.artist.value_or("-") +
           (m.app ? " (" + *m.app + ")" : "") + "\n";
  }
  if (card.kind == AgentCard::Kind::toggles && card.toggles) {
    const auto& t = *card.toggles;
    auto word = [](bool on) { return on ? "on" : "off"; };
    out += std::string("Wi-Fi ") + word(t.wifi) + " · Bluetooth " + word(t.bluetooth) + " · Dark Mode " + word(t.dark) +
           "\n";
  }
  if (card.kind == AgentCard::Kind::view) out += ViewBlocks::plainText(pageOf(card));
  if (auto caption = captionRow(card)) out += "caption: " + *caption + "\n";
  return out;
}

}  // namespace AgentCardRules

CardSuggestions::CardSuggestions(std::function<std::optional<std::string>()> provider,
                                 std::function<bool(std::string_view)> send,
                                 std::shared_ptr<platform::UserDefaults> defaults)
    : provider_(std::move(provider)), send_(std::move(send)), defaults_(std::move(defaults)) {}

CardSuggestions CardSuggestions::forClient(std::shared_ptr<MirrorClient> client,
                                           std::shared_ptr<platform::UserDefaults> defaults) {
  std::weak_ptr<MirrorClient> weak = client;
  return CardSuggestions(
      [weak]() -> std::optional<std::string> {
        auto c = weak.lock();
        if (!c || !c->rodaziSetup()) return std::nullopt;
        return c->rodaziSetup()->modelProvider;
      },
      [weak](std::string_view text) {
        auto c = weak.lock();
        return c && c->sendSuggestion(text);
      },
      std::move(defaults));
}

void CardSuggestions::authorizeRodaziSuggestion(const std::string& text) {
  namespace consent = ThirdPartyAIConsent;
  auto provider = provider_();
  auto request = Request::make(consent::Kind::messages, provider, text, std::nullopt);
  if (consent::needs(consent::Kind::messages, provider, *defaults_)) {
    aiConsent_ = std::move(request);
    return;
  }
  send_(text);
}

void CardSuggestions::accept() {
  if (!aiConsent_) return;
  auto request = std::move(*aiConsent_);
  ThirdPartyAIConsent::allow(request.kind, request.provider, *defaults_);
  aiConsent_.reset();
  // Whether it went out is sendSuggestion's to decide: a new turn drops it.
  if (request.text) send_(*request.text);
}

ConsentPrompt CardSuggestions::prompt(std::function<void(std::string_view)> openURL, std::string privacyPolicyURL) {
  return ConsentPrompt([this]() -> std::optional<Request>& { return aiConsent_; }, [this] { accept(); },
                       std::move(openURL), std::move(privacyPolicyURL));
}

}  // namespace tethra
