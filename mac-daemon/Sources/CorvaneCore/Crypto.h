#pragma once
// Cryptography over OpenSSL 3: digests, MACs, key derivation, signatures and
// the secure random source. Keys and signatures are raw bytes.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::Crypto {

using Bytes = std::vector<uint8_t>;
using Digest = std::array<uint8_t, 32>;

inline std::span<const uint8_t> view(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

Digest sha256(std::span<const uint8_t> data);
Digest hmacSha256(std::span<const uint8_t> key, std::span<const uint8_t> data);
// RFC 5869 with SHA-256; `length` at most 255 * 32.
Bytes hkdfSha256(std::span<const uint8_t> ikm, std::span<const uint8_t> salt, std::span<const uint8_t> info,
                 std::size_t length);

// Cryptographically secure random bytes; aborts the process if the source fails,
// since nothing secret may be drawn from a weaker one.
Bytes randomBytes(std::size_t count);
uint64_t randomUInt64();

// Equal length and equal content, in time independent of the content.
bool constantTimeEquals(std::span<const uint8_t> a, std::span<const uint8_t> b);
bool constantTimeEquals(std::string_view a, std::string_view b);

// Overwrites secret bytes in a way the compiler cannot drop. The text forms
// overwrite the whole buffer (what a shorter secret left there too) and empty it.
void wipe(std::span<char> bytes);
void wipe(std::string& text);
void wipe(std::u16string& text);

// Ed25519 with raw 32-byte keys (the private key is the 32-byte seed).
struct Ed25519KeyPair {
  std::array<uint8_t, 32> privateKey;
  std::array<uint8_t, 32> publicKey;
};
Ed25519KeyPair ed25519Generate();
std::optional<std::array<uint8_t, 32>> ed25519PublicKey(std::span<const uint8_t> privateKey);
std::optional<std::array<uint8_t, 64>> ed25519Sign(std::span<const uint8_t> privateKey, std::span<const uint8_t> message);
bool ed25519Verify(std::span<const uint8_t> publicKey, std::span<const uint8_t> message,
                   std::span<const uint8_t> signature);

// P-256: private key as a 32-byte scalar, public key as 65-byte uncompressed
// point; signatures are 64 bytes (r || s).
struct P256KeyPair {
  Bytes privateKey;
  Bytes publicKey;
};
P256KeyPair p256Generate();
std::optional<Bytes> p256PublicKey(std::span<const uint8_t> privateKey);
std::optional<Bytes> p256Sign(std::span<const uint8_t> privateKey, std::span<const uint8_t> message);
bool p256Verify(std::span<const uint8_t> publicKey, std::span<const uint8_t> message, std::span<const uint8_t> signature);
// ECDH shared secret (the x coordinate, 32 bytes).
std::optional<Bytes> p256SharedSecret(std::span<const uint8_t> privateKey, std::span<const uint8_t> peerPublicKey);

}  // namespace corvane::Crypto
