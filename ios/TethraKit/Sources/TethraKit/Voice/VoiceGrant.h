#pragma once
// The answer to a voice-session request: the Mac's grant, or why there is
// none. The grant is kept as the Mac sent it; the live voice session reads
// its fields.
#include <boost/json/object.hpp>

#include <string>
#include <variant>

namespace tethra {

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

using VoiceGrantAnswer = std::variant<boost::json::object, VoiceGrantError>;

// Reads a "voice_session" answer: its "error" text refuses, anything else is the grant.
VoiceGrantAnswer voiceGrantAnswer(const boost::json::object& message);

}  // namespace tethra
