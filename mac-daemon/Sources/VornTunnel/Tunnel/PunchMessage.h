#pragma once
// The hole-punching messages of the tunnel. Their first byte has both the
// long-header bit (0x80) and the QUIC fixed bit (0x40) clear, so they never
// reach QUIC and share the endpoint's socket and relay path with it: QUIC
// sets the fixed bit on every short-header packet (greasing it stays off),
// and a long-header packet, which may come greased from a client's first
// flight, has the high bit.
//
//   candidates  0x11 | flags (1) | nonce (8) | count (1) | count × address   over the relay
//   probe       0x12 | nonce (8) | zero padding to probeSize                 direct UDP
//   answer      0x13 | nonce (8)                                             direct UDP
//   address     family (4 or 6) | address (4 or 16) | port (2, big-endian)
//
// A side answers only probes carrying a nonce it issued, never with more bytes
// than the probe, so probes cannot make it flood a forged source.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvane::punch {

using Nonce = std::array<uint8_t, 8>;

inline constexpr uint8_t kCandidates = 0x11;
inline constexpr uint8_t kProbe = 0x12;
inline constexpr uint8_t kAnswer = 0x13;
inline constexpr uint8_t flagAnswerWanted = 0x01;
inline constexpr std::size_t maxCandidates = 16;
inline constexpr std::size_t probeSize = 24;

struct Address {
  std::vector<uint8_t> ip;  // 4 or 16 bytes
  uint16_t port = 0;
  friend bool operator==(const Address&, const Address&) = default;
};

struct Candidates {
  bool answerWanted = false;
  Nonce nonce{};
  std::vector<Address> addresses;  // at most maxCandidates
  friend bool operator==(const Candidates&, const Candidates&) = default;
};

// Whether a datagram is one of these messages rather than a QUIC packet.
inline bool isPunch(std::span<const uint8_t> d) { return !d.empty() && (d[0] & 0xC0) == 0; }

// Whether an address may be a candidate: no unspecified, multicast or port-0 address.
bool usable(const Address& a);

// Unusable addresses and those beyond the 16th are left out.
std::vector<uint8_t> encode(const Candidates& c);
// Nothing for anything malformed; unusable addresses and those beyond the
// 16th are dropped, not refused.
std::optional<Candidates> readCandidates(std::span<const uint8_t> d);

std::vector<uint8_t> probe(const Nonce& n);
std::vector<uint8_t> answer(const Nonce& n);
// The nonce of a probe or an answer; nothing for anything else.
std::optional<Nonce> readProbe(std::span<const uint8_t> d);
std::optional<Nonce> readAnswer(std::span<const uint8_t> d);

}  // namespace corvane::punch
