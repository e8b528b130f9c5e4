#include "TethraKit/Pairing/VornPairingMessages.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <cmath>

#include "CorvaneCore/Base64.h"
#include "CorvaneCore/Pairing/TextTools.h"

namespace tethra {

namespace json = boost::json;

namespace pairing_text {

// Compact JSON of an object whose members are all texts, keys in ascending order.
std::string sortedText(std::vector<std::pair<std::string, std::string>> members) {
  std::sort(members.begin(), members.end());
  json::object o;
  for (auto& [k, v] : members) o[k] = v;
  return json::serialize(o);
}

const json::string* textAt(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  return it != o.end() && it->value().is_string() ? &it->value().get_string() : nullptr;
}

// Present, a text, at least one character (blanks count).
std::optional<std::string> filled(const json::object& o, std::string_view key) {
  auto* t = textAt(o, key);
  if (!t || t->empty()) return std::nullopt;
  return std::string(*t);
}

std::optional<std::vector<uint8_t>> bytesOf(const json::object& o, std::string_view key, std::size_t size) {
  auto* t = textAt(o, key);
  if (!t) return std::nullopt;
  auto bytes = corvane::Base64::decode(std::string_view(*t));
  if (!bytes || bytes->size() != size) return std::nullopt;
  return bytes;
}

// A JSON number with an exact integer value from 1 to 65535.
std::optional<int64_t> portOf(const json::object& o) {
  auto it = o.find("port");
  if (it == o.end()) return std::nullopt;
  const auto& v = it->value();
  int64_t port = 0;
  if (v.is_int64()) port = v.get_int64();
  else if (v.is_uint64()) port = v.get_uint64() > 65535 ? 0 : static_cast<int64_t>(v.get_uint64());
  else if (v.is_double()) {
    double d = v.get_double();
    if (!(d >= 1 && d <= 65535) || std::floor(d) != d) return std::nullopt;
    port = static_cast<int64_t>(d);
  } else {
    return std::nullopt;
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

std::optional<VornPairingGrant> grantFrom(const json::object& o) {
  VornPairingGrant g;
  auto token = filled(o, "token");
  auto host = filled(o, "host");
  auto fp = filled(o, "fp");
  auto port = portOf(o);
  if (!token || !host || !fp || !port) return std::nullopt;
  g.token = std::move(*token);
  g.host = std::move(*host);
  g.fingerprint = std::move(*fp);
  g.port = *port;
  // Addresses never make a grant unreadable: anything but an array of texts is none.
  if (auto it = o.find("hosts"); it != o.end() && it->value().is_array()) {
    const auto& a = it->value().get_array();
    if (std::all_of(a.begin(), a.end(), [](const json::value& e) { return e.is_string(); }))
      for (const auto& e : a) g.hosts.emplace_back(e.get_string());
  }
  g.name = filled(o, "name");
  return g;
}

}  // namespace pairing_text
using namespace pairing_text;

VornPairingOutgoing VornPairingOutgoing::hello(std::string pairId, std::vector<uint8_t> nonce) {
  return {Kind::hello, std::move(pairId), std::move(nonce)};
}

VornPairingOutgoing VornPairingOutgoing::proof(std::vector<uint8_t> proof) {
  return {Kind::proof, {}, std::move(proof)};
}

std::string VornPairingOutgoing::text() const {
  const std::string encoded = corvane::Base64::encode(std::span<const uint8_t>(bytes));
  if (kind == Kind::hello)
    return sortedText({{"type", std::string(corvane::VornPairingWire::helloType)}, {"id", pairId}, {"nonce", encoded}});
  return sortedText({{"type", std::string(corvane::VornPairingWire::proofType)}, {"proof", encoded}});
}

std::optional<VornPairingIncoming> VornPairingIncoming::parse(std::string_view text) {
  boost::system::error_code ec;
  json::value v = json::parse(text, ec);
  if (ec || !v.is_object()) return std::nullopt;
  const auto& o = v.get_object();
  auto* type = textAt(o, "type");
  if (!type) return std::nullopt;
  VornPairingIncoming m;
  if (*type == corvane::VornPairingWire::challengeType) {
    auto nonce = bytesOf(o, "nonce", VornPairingOutgoing::nonceBytes);
    auto proof = bytesOf(o, "proof", VornPairingOutgoing::proofBytes);
    if (!nonce || !proof) return std::nullopt;
    m.kind = Kind::challenge;
    m.nonce = std::move(*nonce);
    m.proof = std::move(*proof);
    return m;
  }
  if (*type == corvane::VornPairingWire::refusedType) {
    auto* reason = textAt(o, "reason");
    auto refusal = reason ? VornPairingRefusals::fromRawValue(std::string_view(*reason)) : std::nullopt;
    if (!refusal) return std::nullopt;
    m.kind = Kind::refused;
    m.refusal = *refusal;
    return m;
  }
  if (*type == corvane::VornPairingWire::okType) {
    auto grant = grantFrom(o);
    if (!grant) return std::nullopt;
    m.kind = Kind::ok;
    m.grant = std::move(*grant);
    return m;
  }
  return std::nullopt;
}

MirrorConfig VornPairingGrant::config() const {
  return MirrorConfig(host, port, token, hosts, fingerprint.empty() ? std::nullopt : std::optional(fingerprint));
}

std::string VornPairingError::logLabel() const {
  switch (kind) {
    case Kind::refused: return "recusado pelo Mac (" + std::string(VornPairingRefusals::rawValue(reason)) + ")";
    case Kind::macNotFound: return "Mac não achado na rede";
    case Kind::unreachable: return "conexão falhou";
    case Kind::timedOut: return "troca passou do prazo";
    case Kind::closed: return "conexão fechada no meio";
    case Kind::malformed: return "resposta fora do protocolo";
    case Kind::untrustedMac: return "prova do Mac não confere com o certificado";
  }
  return "resposta fora do protocolo";
}

namespace VornPairingBrowse {
bool matches(const std::map<std::string, std::string>& txt, std::string_view pairId) {
  auto it = txt.find(std::string(pairIdKey));
  if (it == txt.end()) return false;
  return corvane::TextTools::lowered(it->second) == corvane::TextTools::lowered(pairId);
}
}  // namespace VornPairingBrowse

}  // namespace tethra
