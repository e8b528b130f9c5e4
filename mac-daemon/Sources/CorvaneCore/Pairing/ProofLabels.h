#pragma once
// The fixed ASCII labels that keep one kind of proof from standing in for
// another. The host, the rescue agent and the client kit all include this one
// header, so every end derives and signs with the same bytes. Changing a value
// breaks pairing and tunnel admission with every device already in the field.
#include <array>
#include <string_view>

namespace corvane::ProofLabels {

// Pairing secret (HKDF salt, pairing id, the two pairing proofs).
inline constexpr std::string_view pairingSalt = "vorn-pair-v1";   // 12 bytes
inline constexpr std::string_view pairingId = "vorn-pair-id";     // 12 bytes
inline constexpr std::string_view hostProof = "vorn-mac-prf1";    // 13 bytes
inline constexpr std::string_view appProof = "vorn-app-prf1";     // 13 bytes
// Tunnel hello proof and the host's answer to it.
inline constexpr std::string_view tunnelHello = "vorn-hello-1";   // 12 bytes
inline constexpr std::string_view tunnelAnswer = "vorn-answer";   // 11 bytes
// Device-key signature over the host's challenge.
inline constexpr std::string_view deviceKey = "vorn-devkey-v1";   // 14 bytes
// A tunnel endpoint's signature over its relay server's challenge.
inline constexpr std::string_view relayAuth = "vorn-relay-v1";    // 13 bytes

static_assert(pairingSalt.size() == 12 && pairingId.size() == 12);
static_assert(hostProof.size() == 13 && appProof.size() == 13);
static_assert(tunnelHello.size() == 12 && tunnelAnswer.size() == 11);
static_assert(deviceKey.size() == 14 && relayAuth.size() == 13);

inline constexpr std::array<std::string_view, 8> all = {pairingSalt, pairingId,    hostProof, appProof,
                                                        tunnelHello, tunnelAnswer, deviceKey, relayAuth};

constexpr bool allDistinct() {
  for (std::size_t i = 0; i < all.size(); ++i)
    for (std::size_t j = i + 1; j < all.size(); ++j)
      if (all[i] == all[j]) return false;
  return true;
}
constexpr bool allPrintableAscii() {
  for (auto label : all)
    for (char c : label)
      if (c < 0x21 || c > 0x7e) return false;
  return true;
}
static_assert(allDistinct(), "proof labels must differ from each other");
static_assert(allPrintableAscii(), "proof labels are plain ASCII");

}  // namespace corvane::ProofLabels
