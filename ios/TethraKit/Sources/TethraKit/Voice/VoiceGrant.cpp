#include "TethraKit/Voice/VoiceGrant.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "TethraKit/Client/HostMessageRead.h"

namespace tethra {

std::optional<VoiceGrant> VoiceGrant::decode(const boost::json::object& answer) {
  auto secret = hm::textAt(answer, "clientSecret");
  auto model = hm::textAt(answer, "model");
  auto url = hm::textAt(answer, "url");
  const auto* expires = answer.if_contains("expiresAt");
  if (!secret || secret->empty() || !model || model->empty() || !url || url->empty()) return std::nullopt;
  if (!expires || !(expires->is_int64() || expires->is_uint64())) return std::nullopt;
  if (expires->is_uint64() && expires->get_uint64() > uint64_t(INT64_MAX)) return std::nullopt;
  VoiceGrant g;
  g.clientSecret = std::move(*secret);
  g.expiresAt = expires->is_int64() ? expires->get_int64() : int64_t(expires->get_uint64());
  g.model = std::move(*model);
  g.url = std::move(*url);
  g.voice = hm::textAt(answer, "voice").value_or("");
  return g;
}

std::optional<std::string> VoiceGrant::socketURL() const {
  // The whole URI grammar: an address with a fragment is still an address.
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return std::nullopt;
  boost::urls::url u(*parsed);
  if (u.scheme() != "wss") return std::nullopt;
  u.params().append({"model", model});
  return std::string(u.buffer());
}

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
  if (auto grant = VoiceGrant::decode(message)) return *grant;
  if (auto error = hm::textAt(message, "error"); error && !error->empty()) return VoiceGrantError::refused(std::move(*error));
  return VoiceGrantError::malformed();
}

}  // namespace tethra
