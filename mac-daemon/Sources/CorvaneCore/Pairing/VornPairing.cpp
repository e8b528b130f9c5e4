#include "CorvaneCore/Pairing/VornPairing.h"

#include <initializer_list>
#include <vector>

#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneCore/Pairing/ProofLabels.h"
#include "CorvaneCore/Pairing/TextTools.h"

namespace corvane {

namespace {

int alphabetIndex(char c) {
  auto at = VornPairingSecret::alphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

std::array<uint8_t, 32> derivedKey(uint64_t value) {
  uint8_t ikm[8];
  for (int i = 0; i < 8; ++i) ikm[i] = static_cast<uint8_t>(value >> (56 - 8 * i));
  auto okm = Crypto::hkdfSha256(ikm, Crypto::view(ProofLabels::pairingSalt), Crypto::view("key"), 32);
  std::array<uint8_t, 32> key{};
  std::copy(okm.begin(), okm.end(), key.begin());
  Crypto::Bytes(okm.size(), 0).swap(okm);
  return key;
}

void appendPart(std::vector<uint8_t>& message, std::span<const uint8_t> part) {
  uint32_t n = static_cast<uint32_t>(part.size());
  for (int shift = 24; shift >= 0; shift -= 8) message.push_back(static_cast<uint8_t>(n >> shift));
  message.insert(message.end(), part.begin(), part.end());
}

std::array<uint8_t, 32> labelledMac(uint64_t value, std::string_view label,
                                    std::initializer_list<std::span<const uint8_t>> parts) {
  std::vector<uint8_t> message(label.begin(), label.end());
  for (auto part : parts) appendPart(message, part);
  auto key = derivedKey(value);
  auto mac = Crypto::hmacSha256(key, message);
  key.fill(0);
  return mac;
}

VornPairingSecret::Proof proof(uint64_t value, std::string_view label, std::span<const uint8_t> appNonce,
                               std::span<const uint8_t> macNonce, std::string_view fingerprint) {
  auto fp = TextTools::lowered(fingerprint);
  return labelledMac(value, label, {appNonce, macNonce, Crypto::view(fp)});
}

}  // namespace

VornPairingSecret VornPairingSecret::random() { return VornPairingSecret(Crypto::randomUInt64()); }

std::optional<VornPairingSecret> VornPairingSecret::fromManualCode(std::string_view text) {
  uint64_t acc = 0;
  int count = 0;
  for (char raw : text) {
    char c = raw;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '-' || c == ' ') continue;
    if (c == 'O') c = '0';
    if (c == 'I' || c == 'L') c = '1';
    int index = alphabetIndex(c);
    if (index < 0) return std::nullopt;
    // Past ten characters the text is invalid anyway; stop before the
    // accumulator could wrap and make an over-long code look valid.
    if (++count > 10) return std::nullopt;
    acc = (acc << 5) | static_cast<uint64_t>(index);
  }
  if (count != 10 || acc > mask) return std::nullopt;
  return VornPairingSecret(acc);
}

std::string VornPairingSecret::manualCode() const {
  std::string out;
  out.reserve(12);
  for (int k = 0; k < 10; ++k) {
    if (k == 4 || k == 8) out.push_back('-');
    out.push_back(alphabet[(value >> (45 - 5 * k)) & 31]);
  }
  return out;
}

std::string VornPairingSecret::pairId() const {
  auto mac = labelledMac(value, ProofLabels::pairingId, {});
  return Hex::encode(std::span<const uint8_t>(mac.data(), 4));
}

VornPairingSecret::Proof VornPairingSecret::macProof(std::span<const uint8_t> appNonce,
                                                     std::span<const uint8_t> macNonce,
                                                     std::string_view fingerprint) const {
  return proof(value, ProofLabels::hostProof, appNonce, macNonce, fingerprint);
}

VornPairingSecret::Proof VornPairingSecret::appProof(std::span<const uint8_t> appNonce,
                                                     std::span<const uint8_t> macNonce,
                                                     std::string_view fingerprint) const {
  return proof(value, ProofLabels::appProof, appNonce, macNonce, fingerprint);
}

bool VornPairingSecret::verifiesMac(std::span<const uint8_t> received, std::span<const uint8_t> appNonce,
                                    std::span<const uint8_t> macNonce, std::string_view fingerprint) const {
  return equal(received, macProof(appNonce, macNonce, fingerprint));
}

bool VornPairingSecret::verifiesApp(std::span<const uint8_t> received, std::span<const uint8_t> appNonce,
                                    std::span<const uint8_t> macNonce, std::string_view fingerprint) const {
  return equal(received, appProof(appNonce, macNonce, fingerprint));
}

bool VornPairingSecret::equal(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  if (a.size() != b.size()) return false;
  volatile uint8_t diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff = static_cast<uint8_t>(diff | (a[i] ^ b[i]));
  return diff == 0;
}

}  // namespace corvane
