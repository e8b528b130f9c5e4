#pragma once
// The checks that bind a connection to the pairing, device side. Over the
// tunnel the device proves it knows the pairing token without sending it, and
// accepts the Mac only with a matching proof over a fresh nonce; a device-key
// challenge is answered with a signature over the pinned fingerprint; relay
// tokens go only to HTTPS relays in the product's relay domain. The proofs are
// the host's own (CorvaneCore/Pairing/TunnelProof.h), with the shared labels.
#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tethra {

namespace TunnelProof {
inline constexpr std::string_view scheme = "hmac1";
// 64 lower-case hexadecimal characters over [hello label, macNode, clientId].
std::string hello(std::string_view token, std::string_view macNode, std::string_view clientId);
// The proof expected from the Mac, over [answer label, nonce, clientId].
std::string mac(std::string_view token, std::string_view nonce, std::string_view clientId);
// 16 fresh random bytes as 32 lower-case hexadecimal characters.
std::string nonce();
// The hello to send over the tunnel: without "token", with "proof" and
// "nonce"; nothing when the hello has no non-empty "clientId".
std::optional<boost::json::object> tunnelHello(const boost::json::object& hello, std::string_view token,
                                               std::string_view macNode, std::string_view nonce);
// Whether auth_ok carries the expected Mac proof (compared in constant time, case-sensitive).
bool provesMac(const boost::json::object& authOk, std::string_view token, std::string_view nonce,
               std::string_view clientId);
}  // namespace TunnelProof

namespace DeviceKeyProof {
using Signer = std::function<std::optional<std::vector<uint8_t>>(std::span<const uint8_t>)>;
// [device label, the fingerprint lower-cased, the challenge] joined with "|".
std::vector<uint8_t> message(std::string_view fingerprint, std::string_view challenge);
// {"type": "device_proof", "signature": hex}, or nothing without a pinned
// fingerprint, a challenge, or a signature.
std::optional<boost::json::object> reply(const boost::json::object& authOk,
                                         const std::optional<std::string>& pinnedFingerprint, const Signer& sign);
}  // namespace DeviceKeyProof

namespace DeviceKeyCode {
// The first 12 characters upper-cased, in groups of 4 separated by one blank.
std::string shortCode(std::string_view key);
}  // namespace DeviceKeyCode

namespace RelayTokenScope {
// The token when `relayURL` is HTTPS and its host lies in the relay domain; else nothing.
std::optional<std::string> token(std::string_view relayURL, const std::optional<std::string>& token);
// The same for a given domain (tests and other builds).
std::optional<std::string> token(std::string_view relayURL, const std::optional<std::string>& token,
                                 std::string_view domain);
}  // namespace RelayTokenScope

}  // namespace tethra
