#pragma once
// The relay's address reflector on UDP: an endpoint sends a probe and learns
// the address and port the relay saw it from (its public address behind NAT).
// An answer is never longer than its probe, so the reflector cannot be used to
// amplify traffic towards a forged source address.
//
//   probe   "VRP1" | transaction id (8) | zero padding to at least probeSize
//   answer  "VRA1" | transaction id (8) | family (4 or 6) | port (2, big-endian) | address (4 or 16)
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvane::Reflector {

inline constexpr uint16_t port = 7842;
// Room for the answer about an IPv6 sender.
inline constexpr std::size_t probeSize = 4 + 8 + 1 + 2 + 16;

using TransactionId = std::array<uint8_t, 8>;

struct Observed {
  std::vector<uint8_t> address;  // 4 or 16 bytes
  uint16_t port = 0;
  std::string text() const;  // "1.2.3.4:5" or "[::1]:5"
  friend bool operator==(const Observed&, const Observed&) = default;
};

std::vector<uint8_t> probe(const TransactionId& id);
// The answer to a datagram from `from`; nothing when it is no probe or the
// answer would be longer than it.
std::optional<std::vector<uint8_t>> answer(std::span<const uint8_t> datagram, const Observed& from);
// What an answer to the probe `id` says; nothing for anything else.
std::optional<Observed> read(std::span<const uint8_t> datagram, const TransactionId& id);

}  // namespace corvane::Reflector
