#pragma once
// Credentials of the tunnel hello: the proof a device sends instead of the
// access token over the peer-to-peer tunnel, the Mac's answer proof, and the
// device-key signature check. Pure functions; secrets compared in constant time.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

namespace TokenMatch {
// Same UTF-8 bytes; every position of the longer text is visited whatever the
// content, so the time does not tell where two texts first differ.
bool equals(std::string_view a, std::string_view b);
}  // namespace TokenMatch

namespace TunnelProof {

inline constexpr std::string_view scheme = "hmac1";

enum class Credential { token, proof, legacyToken };

// 64 lower-case hexadecimal characters: HMAC-SHA256 under the token of
// label|macNode|clientId.
std::string hello(std::string_view token, std::string_view macNode, std::string_view clientId);
// The Mac's answer: HMAC-SHA256 under the token of label|nonce|clientId.
std::string mac(std::string_view token, std::string_view nonce, std::string_view clientId);

// Which credential a hello carries, or nothing when it must be refused.
std::optional<Credential> credential(std::string_view token, std::optional<std::string_view> proof, bool overIroh,
                                     std::string_view expected, std::optional<std::string_view> macNode,
                                     std::optional<std::string_view> peer);

}  // namespace TunnelProof

namespace DeviceKeyProof {
// 32 fresh random bytes as 64 lower-case hexadecimal characters.
std::string challenge();
// label|lower-cased fingerprint|challenge, as UTF-8 bytes.
std::vector<uint8_t> message(std::string_view fingerprint, std::string_view challenge);
// Whether `signature` (hex) is an Ed25519 signature by `key` (hex, raw 32
// bytes) of message(fingerprint, challenge).
bool verifies(std::string_view signature, std::string_view fingerprint, std::string_view challenge,
              std::string_view key);
}  // namespace DeviceKeyProof

}  // namespace corvane
