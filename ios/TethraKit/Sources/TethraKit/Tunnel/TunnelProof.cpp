#include "TethraKit/Tunnel/TunnelProof.h"

#include <boost/url/parse.hpp>

#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneCore/Pairing/TunnelProof.h"
#include "CorvaneCore/Pairing/Unlock.h"
#include "TethraKit/BuildSettings.h"

namespace tethra {

std::string TunnelProof::hello(std::string_view token, std::string_view macNode, std::string_view clientId) {
  return corvane::TunnelProof::hello(token, macNode, clientId);
}

std::string TunnelProof::mac(std::string_view token, std::string_view nonce, std::string_view clientId) {
  return corvane::TunnelProof::mac(token, nonce, clientId);
}

std::string TunnelProof::nonce() { return corvane::Hex::encode(corvane::Crypto::randomBytes(16)); }

std::optional<boost::json::object> TunnelProof::tunnelHello(const boost::json::object& hello, std::string_view token,
                                                            std::string_view macNode, std::string_view nonce) {
  auto it = hello.find("clientId");
  if (it == hello.end() || !it->value().is_string() || it->value().as_string().empty()) return std::nullopt;
  std::string clientId(it->value().as_string());
  boost::json::object out = hello;
  out.erase("token");
  out["proof"] = TunnelProof::hello(token, macNode, clientId);
  out["nonce"] = nonce;
  return out;
}

bool TunnelProof::provesMac(const boost::json::object& authOk, std::string_view token, std::string_view nonce,
                            std::string_view clientId) {
  auto it = authOk.find("macProof");
  if (it == authOk.end() || !it->value().is_string()) return false;
  std::string_view received = it->value().as_string();
  return corvane::TokenMatch::equals(received, mac(token, nonce, clientId));
}

std::vector<uint8_t> DeviceKeyProof::message(std::string_view fingerprint, std::string_view challenge) {
  return corvane::DeviceKeyProof::message(fingerprint, challenge);
}

std::optional<boost::json::object> DeviceKeyProof::reply(const boost::json::object& authOk,
                                                         const std::optional<std::string>& pinnedFingerprint,
                                                         const Signer& sign) {
  if (!pinnedFingerprint || pinnedFingerprint->empty()) return std::nullopt;
  auto it = authOk.find("challenge");
  if (it == authOk.end() || !it->value().is_string() || it->value().as_string().empty()) return std::nullopt;
  if (!sign) return std::nullopt;
  auto signature = sign(message(*pinnedFingerprint, std::string_view(it->value().as_string())));
  if (!signature) return std::nullopt;
  return boost::json::object{{"type", "device_proof"}, {"signature", corvane::Hex::encode(*signature)}};
}

// The host shows the same short form of a device key; one rule serves both.
std::string DeviceKeyCode::shortCode(std::string_view key) { return corvane::DeviceKeyCode::shortForm(key); }

std::optional<std::string> RelayTokenScope::token(std::string_view relayURL, const std::optional<std::string>& token) {
  return RelayTokenScope::token(relayURL, token, BuildSettings::relayDomain);
}

std::optional<std::string> RelayTokenScope::token(std::string_view relayURL, const std::optional<std::string>& token,
                                                  std::string_view domain) {
  if (!token) return std::nullopt;
  // The host is what the URL grammar says it is, so "https://relay.domain@elsewhere/"
  // names "elsewhere", however the text reads.
  auto parsed = boost::urls::parse_uri(relayURL);
  if (!parsed || !parsed->has_scheme() || parsed->scheme() != "https") return std::nullopt;
  if (parsed->host_type() != boost::urls::host_type::name) return std::nullopt;
  std::string host(parsed->host());
  if (host.empty()) return std::nullopt;
  for (char& c : host)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string suffix = "." + std::string(domain);
  if (host.size() <= suffix.size() || host.compare(host.size() - suffix.size(), suffix.size(), suffix) != 0)
    return std::nullopt;
  return token;
}

}  // namespace tethra
