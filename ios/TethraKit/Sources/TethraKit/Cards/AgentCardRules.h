#pragma once
// What a card line shows, without a screen: the stand-in label of a line
// whose card is gone, the caption row, which card view a kind gets, whether a
// structured answer's suggestions are live, and the owner's consent before a
// tapped suggestion goes to the outside provider. The Qt layer draws from
// here. Main strand only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TethraKit/Assistant/AgentLine.h"
#include "TethraKit/Panel/AIConsent.h"
#include "TethraKit/ViewBlock.h"

namespace platform {
class UserDefaults;
}

namespace tethra {

class MirrorClient;
struct AgentTranscript;

namespace AgentCardRules {

inline constexpr std::string_view missingSymbol = "rectangle.on.rectangle";
inline constexpr std::string_view missingText = "Card no longer available";
inline constexpr std::string_view archivedNote = "Shared in this conversation. The file itself is not kept in the history.";

// Which view a card gets.
enum class View { file, image, audio, media, text, code, mail, music, toggles, view };
View view(AgentCard::Kind kind);

// The label of a card line without a card: its text, or the stand-in.
std::string missingLabel(const AgentLine& line);
// The caption row's text: a present, non-empty caption (one space counts).
std::optional<std::string> captionRow(const AgentCard& card);
// The view card's page: its blocks read, or an empty page when it has none.
std::vector<ViewBlock> pageOf(const AgentCard& card);
// The suggestions of the line's page may be sent.
bool suggestionsLive(const AgentTranscript& transcript, int64_t lineId);

// The card as plain text for a device without a screen: header, size, caption and the page.
std::string plainText(const AgentLine& line);

}  // namespace AgentCardRules

// The suggestion buttons' road to the assistant: with consent on record for
// the configured provider a tap sends at once; otherwise the request waits in
// `aiConsent` (the prompt is up) until the owner allows or cancels.
class CardSuggestions {
 public:
  using Request = ThirdPartyAIConsent::Request;
  // `send` is the client's sendSuggestion; `provider` reads the setup's model provider now.
  CardSuggestions(std::function<std::optional<std::string>()> provider, std::function<bool(std::string_view)> send,
                  std::shared_ptr<platform::UserDefaults> defaults);
  static CardSuggestions forClient(std::shared_ptr<MirrorClient> client, std::shared_ptr<platform::UserDefaults> defaults);

  std::optional<Request>& aiConsent() { return aiConsent_; }
  const std::optional<Request>& aiConsent() const { return aiConsent_; }
  // A tapped suggestion.
  void authorizeRodaziSuggestion(const std::string& text);
  // The prompt's "Allow Message Sharing".
  void accept();
  // The prompt's model, over this object's pending request.
  ConsentPrompt prompt(std::function<void(std::string_view)> openURL, std::string privacyPolicyURL);

 private:
  std::function<std::optional<std::string>()> provider_;
  std::function<bool(std::string_view)> send_;
  std::shared_ptr<platform::UserDefaults> defaults_;
  std::optional<Request> aiConsent_;
};

}  // namespace tethra
