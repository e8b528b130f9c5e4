#include "CorvaneCore/Pairing/TunnelProof.h"

#include <algorithm>

#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneCore/Pairing/ProofLabels.h"

namespace corvane {

bool TokenMatch::equals(std::string_view a, std::string_view b) {
  std::size_t n = std::max(a.size(), b.size());
  volatile unsigned diff = 0;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0u;
    unsigned y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0u;
    diff = diff | (x ^ y);
  }
  return diff == 0 && a.size() == b.size();
}

namespace {
std::string sign(std::string_view token, std::initializer_list<std::string_view> parts) {
  std::string joined;
  bool first = true;
  for (auto p : parts) {
    if (!first) joined.push_back('|');
    joined.append(p);
    first = false;
  }
  auto mac = Crypto::hmacSha256(Crypto::view(token), Crypto::view(joined));
  return Hex::encode(mac);
}
}  // namespace

std::string TunnelProof::hello(std::string_view token, std::string_view macNode, std::string_view clientId) {
  return sign(token, {ProofLabels::tunnelHello, macNode, clientId});
}

std::string TunnelProof::mac(std::string_view token, std::string_view nonce, std::string_view clientId) {
  return sign(token, {ProofLabels::tunnelAnswer, nonce, clientId});
}

std::optional<TunnelProof::Credential> TunnelProof::credential(std::string_view token,
                                                               std::optional<std::string_view> proof, bool overIroh,
                                                               std::string_view expected,
                                                               std::optional<std::string_view> macNode,
                                                               std::optional<std::string_view> peer) {
  // A Mac whose token is empty (a hand-edited settings file) would otherwise
  // admit every hello that sends an empty token, and a tunnel proof keyed with
  // an empty token is one anybody can compute: such a Mac admits nobody.
  if (expected.empty()) return std::nullopt;
  if (overIroh && proof && !proof->empty()) {
    if (!macNode || !peer) return std::nullopt;
    if (TokenMatch::equals(*proof, hello(expected, *macNode, *peer))) return Credential::proof;
    return std::nullopt;
  }
  if (!TokenMatch::equals(token, expected)) return std::nullopt;
  return overIroh ? Credential::legacyToken : Credential::token;
}

std::string DeviceKeyProof::challenge() { return Hex::encode(Crypto::randomBytes(32)); }

std::vector<uint8_t> DeviceKeyProof::message(std::string_view fingerprint, std::string_view challenge) {
  std::string joined(ProofLabels::deviceKey);
  joined.push_back('|');
  for (char c : fingerprint) joined.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  joined.push_back('|');
  joined.append(challenge);
  return {joined.begin(), joined.end()};
}

bool DeviceKeyProof::verifies(std::string_view signature, std::string_view fingerprint, std::string_view challenge,
                              std::string_view key) {
  auto sig = Hex::decode(signature);
  if (!sig) return false;
  auto pub = Hex::decode(key);
  if (!pub || pub->size() != 32 || sig->size() != 64) return false;
  return Crypto::ed25519Verify(*pub, message(fingerprint, challenge), *sig);
}

}  // namespace corvane
