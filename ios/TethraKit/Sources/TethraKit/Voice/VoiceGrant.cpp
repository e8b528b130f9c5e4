#include "TethraKit/Voice/VoiceGrant.h"

#include "TethraKit/Client/HostMessageRead.h"

namespace tethra {

std::string VoiceGrantError::text() const {
  switch (kind) {
    case Kind::refused: return reason;
    case Kind::notConnected: return "The Mac is not connected.";
    case Kind::timedOut: return "The Mac did not answer in time.";
    case Kind::malformed: return "The Mac sent a voice session the app could not read.";
  }
  return {};
}

VoiceGrantAnswer voiceGrantAnswer(const boost::json::object& message) {
  if (auto error = hm::textAt(message, "error")) return VoiceGrantError::refused(std::move(*error));
  return message;
}

}  // namespace tethra
