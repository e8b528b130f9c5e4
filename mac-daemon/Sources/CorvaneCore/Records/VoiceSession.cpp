#include "CorvaneCore/Records/VoiceSession.h"

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Records/RecordText.h"

namespace corvane {

std::optional<std::string> VoiceSessionRequest::language(const boost::json::object& o) {
  auto raw = jr::text(o, "language");
  if (!raw) return std::nullopt;
  auto t = records::trimmed(*raw);
  if (t.empty()) return std::nullopt;
  if (t.size() > maxLanguageLength && jr::graphemeCount(t) > maxLanguageLength) return std::nullopt;
  return std::string(t);
}

boost::json::object VoiceSession::json() const {
  boost::json::object o;
  o["clientSecret"] = clientSecret;
  o["expiresAt"] = expiresAt;
  o["model"] = model;
  o["url"] = url;
  o["voice"] = voice;
  return o;
}

std::optional<VoiceSession> VoiceSession::from(const boost::json::value& v) {
  const auto* o = v.if_object();
  if (!o) return std::nullopt;
  auto secret = records::keyedText(*o, "clientSecret");
  auto expires = records::keyedInteger(*o, "expiresAt");
  auto model = records::keyedText(*o, "model");
  auto url = records::keyedText(*o, "url");
  auto voice = records::keyedText(*o, "voice");
  if (!secret || !expires || !model || !url || !voice) return std::nullopt;
  return VoiceSession{std::string(*secret), *expires, std::string(*model), std::string(*url), std::string(*voice)};
}

boost::json::object VoiceSessionResult::json() const {
  if (const auto* g = std::get_if<VoiceSession>(&value)) return g->json();
  boost::json::object o;
  o["error"] = std::get<Failure>(value).error;
  return o;
}

}  // namespace corvane
