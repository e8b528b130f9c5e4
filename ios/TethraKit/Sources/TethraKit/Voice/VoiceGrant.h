#pragma once
// The answer to a voice-session request: the Mac's grant, or why there is
// none. The grant's secret is the realtime service's session credential: it
// goes only into the socket's upgrade header, never into a log.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace tethra {

struct VoiceGrant {
  std::string clientSecret;
  int64_t expiresAt = 0;
  std::string model;
  std::string url;
  std::string voice;

  // Needs non-empty text "clientSecret", "model" and "url" and an integer
  // "expiresAt"; "voice" is empty when missing.
  static std::optional<VoiceGrant> decode(const boost::json::object& answer);
  // `url` with the query item "model" added after its own; only "wss" addresses.
  std::optional<std::string> socketURL() const;
  friend bool operator==(const VoiceGrant&, const VoiceGrant&) = default;
};

struct VoiceGrantError {
  enum class Kind { refused, notConnected, timedOut, malformed };
  Kind kind = Kind::malformed;
  std::string reason;  // the Mac's text, for refused
  static VoiceGrantError refused(std::string why) { return {Kind::refused, std::move(why)}; }
  static VoiceGrantError notConnected() { return {Kind::notConnected, {}}; }
  static VoiceGrantError timedOut() { return {Kind::timedOut, {}}; }
  static VoiceGrantError malformed() { return {Kind::malformed, {}}; }
  // The text shown to the user.
  std::string text() const;
  friend bool operator==(const VoiceGrantError&, const VoiceGrantError&) = default;
};

using VoiceGrantAnswer = std::variant<VoiceGrant, VoiceGrantError>;

// Reads a "voice_session" answer: a readable grant; else a non-empty "error"
// refuses; else the answer is malformed.
VoiceGrantAnswer voiceGrantAnswer(const boost::json::object& message);

}  // namespace tethra
