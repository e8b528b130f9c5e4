#pragma once
// The 48-bit pairing secret the Mac shows (as a typed code and a dot code) and
// everything derived from it: the public pairing id and the two proofs of the
// pairing exchange, bound to both nonces and to the TLS certificate fingerprint.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

struct VornPairingSecret {
  static constexpr int bits = 48;
  static constexpr uint64_t mask = (uint64_t{1} << bits) - 1;

  uint64_t value = 0;

  constexpr VornPairingSecret() = default;
  constexpr explicit VornPairingSecret(uint64_t v) : value(v & mask) {}

  // A fresh secret from the operating system's secure random source.
  static VornPairingSecret random();
  // Reads a typed code: case-insensitive, "-" and " " skipped, O read as 0 and
  // I/L as 1; exactly ten code characters whose value fits in 48 bits.
  static std::optional<VornPairingSecret> fromManualCode(std::string_view text);

  // Ten characters grouped 4-4-2 with "-", e.g. "7ZZZ-ZZZZ-ZZ".
  std::string manualCode() const;
  // Eight lower-case hexadecimal characters.
  std::string pairId() const;

  using Proof = std::array<uint8_t, 32>;
  Proof macProof(std::span<const uint8_t> appNonce, std::span<const uint8_t> macNonce,
                 std::string_view fingerprint) const;
  Proof appProof(std::span<const uint8_t> appNonce, std::span<const uint8_t> macNonce,
                 std::string_view fingerprint) const;
  bool verifiesMac(std::span<const uint8_t> proof, std::span<const uint8_t> appNonce,
                   std::span<const uint8_t> macNonce, std::string_view fingerprint) const;
  bool verifiesApp(std::span<const uint8_t> proof, std::span<const uint8_t> appNonce,
                   std::span<const uint8_t> macNonce, std::string_view fingerprint) const;

  // Constant-time byte comparison: every position is visited; unequal lengths differ.
  static bool equal(std::span<const uint8_t> a, std::span<const uint8_t> b);

  friend constexpr bool operator==(const VornPairingSecret&, const VornPairingSecret&) = default;

  static constexpr std::string_view alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
};

}  // namespace corvane
