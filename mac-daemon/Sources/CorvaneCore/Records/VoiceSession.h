#pragma once
// The voice session grant a device asks for with "voice_session": obtained by
// the host from the cloud service and handed to the requesting device in the
// answer only. The client secret is a credential: never logged, never kept.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace corvane {

namespace VoiceSessionRequest {
inline constexpr std::size_t maxLanguageLength = 32;
// "language" of a "voice_session" message, trimmed, when 1 to 32 characters.
std::optional<std::string> language(const boost::json::object& o);
}  // namespace VoiceSessionRequest

struct VoiceSession {
  std::string clientSecret;
  int64_t expiresAt = 0;  // passed through as the cloud service states it
  std::string model;
  std::string url;
  std::string voice;

  bool operator==(const VoiceSession&) const = default;

  // {"clientSecret", "expiresAt", "model", "url", "voice"}, all five always.
  boost::json::object json() const;
  // The cloud service's answer: every key required, "expiresAt" a JSON integer,
  // the others JSON strings; other keys ignored.
  static std::optional<VoiceSession> from(const boost::json::value& v);
};

struct VoiceSessionResult {
  struct Failure {
    std::string error;
    bool operator==(const Failure&) const = default;
  };
  std::variant<VoiceSession, Failure> value;

  bool operator==(const VoiceSessionResult&) const = default;

  static constexpr const char* assistantOffText = "Rodazi is turned off for this device";
  static constexpr const char* notSetUpText = "Rodazi is not set up on this Mac";
  static constexpr const char* unavailableText = "Voice is not available on this Mac";
  static constexpr const char* notSignedInText = "This Mac is not signed in to a Wendrel account";
  static constexpr const char* couldNotOpenText = "Wendrel could not open a voice session";
  static constexpr const char* tokenRefusedText = "Wendrel does not accept this Mac's account token";
  static constexpr const char* unreachableText = "Wendrel is out of reach";
  static constexpr const char* notAnsweringText = "The voice service is not answering";
  static constexpr const char* notEnabledText = "Voice is not enabled on Wendrel";

  // The grant's five keys, or {"error"}; no "ok" key in either form.
  boost::json::object json() const;
};

}  // namespace corvane
