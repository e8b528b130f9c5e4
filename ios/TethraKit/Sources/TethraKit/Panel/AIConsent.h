#pragma once
// The owner's consent before their voice or messages go to an outside AI
// provider for the first time, or to a new provider: the stored agreements in
// user defaults, the alert's texts, and the alert as a model the Qt layer
// shows. Main strand only.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "TethraKit/Voice/RodaziLive.h"

namespace platform {
class UserDefaults;
}

namespace tethra {

namespace ThirdPartyAIConsent {

enum class Kind { messages, voice };
std::string_view rawValue(Kind k);
std::optional<Kind> kind(std::string_view raw);

// One action that waits for consent.
struct Request {
  std::string id;  // a fresh UUID
  Kind kind = Kind::messages;
  std::optional<std::string> provider;
  std::optional<std::string> text;
  std::optional<RodaziLive::Mode> mode;
  static Request make(Kind kind, std::optional<std::string> provider, std::optional<std::string> text,
                      std::optional<RodaziLive::Mode> mode);
  friend bool operator==(const Request&, const Request&) = default;
};

// Live voice always goes to this provider's realtime speech service.
inline constexpr std::string_view speechProvider = "openai";
inline constexpr std::string_view keyPrefix = "rodazi.ai.consent.";
inline constexpr std::string_view unknownProvider = "unknown";
inline constexpr std::string_view holdAgain = " After allowing, hold the microphone again to start.";
std::string key(Kind k);

// No stored agreement, or one for another provider (or of another type): consent is needed.
bool needs(Kind kind, const std::optional<std::string>& provider, const platform::UserDefaults& defaults);
// Records the agreement, replacing the kind's earlier one.
void allow(Kind kind, const std::optional<std::string>& provider, platform::UserDefaults& defaults);

std::string_view title(Kind k);
std::string_view actionTitle(Kind k);
std::string providerName(const std::optional<std::string>& provider);
std::string message(Kind k, const std::optional<std::string>& provider);

}  // namespace ThirdPartyAIConsent

// The consent alert over a pending request that its owner keeps.
class ConsentPrompt {
 public:
  using Request = ThirdPartyAIConsent::Request;
  enum class Button { cancel, privacyPolicy, accept };

  // `request` reads and writes the owner's pending request; `openURL` opens an address.
  ConsentPrompt(std::function<std::optional<Request>&()> request, std::function<void()> onAccept,
                std::function<void(std::string_view)> openURL, std::string privacyPolicyURL);

  bool isPresented() const { return request_().has_value(); }
  std::string title() const;
  std::optional<std::string> message() const;
  // The labels in the alert's order: "Cancel", "Privacy Policy", then the agreement.
  std::array<std::string, 3> buttons() const;
  // Every close clears the request; the agreement also runs `onAccept` first.
  void press(Button b);
  // The system dismissed the alert.
  void dismiss() { request_().reset(); }

 private:
  std::function<std::optional<Request>&()> request_;
  std::function<void()> onAccept_;
  std::function<void(std::string_view)> openURL_;
  std::string privacyPolicyURL_;
};

}  // namespace tethra
