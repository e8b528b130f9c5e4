#pragma once
// The relay protocol: one frame per WebSocket binary message between a tunnel
// endpoint and its relay server. The first byte is the frame type; every
// endpoint id is a raw 32-byte Ed25519 public key. A burst of datagrams to one
// peer travels as one batch, so its cost per message is paid once.
//
//   challenge  1 | 32 random bytes                     relay → endpoint
//   auth       2 | id | signature (64) | token bytes   endpoint → relay
//   ready      3                                       relay → endpoint
//   send      16 | destination id | datagram           endpoint → relay
//   receive   17 | sender id | datagram                relay → endpoint
//   peerGone  18 | peer id                             relay → endpoint
//   sendBatch     19 | destination id | 1–64 × (length (2, big-endian) | datagram)   endpoint → relay
//   receiveBatch  20 | sender id | the same                                         relay → endpoint
//   ping      32 | 8 bytes                             either way
//   pong      33 | the ping's 8 bytes                  either way
//
// The signature is Ed25519 over the relay-auth proof label followed by the
// challenge; the relay knows an endpoint only by the key it proved.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane::relay {

using Key = std::array<uint8_t, 32>;

// The largest datagram a relay carries: a full QUIC packet of the tunnel.
inline constexpr std::size_t maxDatagram = 1452;
inline constexpr std::size_t challengeSize = 32;
inline constexpr std::size_t maxTokenSize = 512;
// The most datagrams of one batch.
inline constexpr std::size_t maxBatch = 64;
// The largest frame either side sends (a batch of full datagrams).
inline constexpr std::size_t maxFrame = 1 + 32 + maxBatch * (2 + maxDatagram);

// Close codes of the relay's WebSocket; the refusals a client tells apart.
inline constexpr uint16_t closeTokenMissing = 4001;
inline constexpr uint16_t closeBadSignature = 4002;
inline constexpr uint16_t closeTokenRefused = 4003;
inline constexpr uint16_t closeReplaced = 4004;
// Another connection that answers holds this id.
inline constexpr uint16_t closeIdInUse = 4005;
inline constexpr uint16_t closeIdle = 4008;
inline constexpr uint16_t closeProtocol = 4009;
inline constexpr std::string_view reasonTokenMissing = "token required";
inline constexpr std::string_view reasonTokenRefused = "token refused";

enum class FrameType : uint8_t {
  challenge = 1,
  auth = 2,
  ready = 3,
  send = 16,
  receive = 17,
  peerGone = 18,
  sendBatch = 19,
  receiveBatch = 20,
  ping = 32,
  pong = 33,
};

struct Challenge {
  std::array<uint8_t, challengeSize> nonce{};
};
struct Auth {
  Key id{};
  std::array<uint8_t, 64> signature{};
  std::string token;  // empty: none
};
struct Ready {};
struct Send {
  Key to{};
  std::vector<uint8_t> datagram;
};
struct Receive {
  Key from{};
  std::vector<uint8_t> datagram;
};
// A batch's datagrams lie in one buffer, each at its offset and length.
struct Batch {
  Key peer{};  // the destination of a sendBatch, the sender of a receiveBatch
  std::vector<uint8_t> bytes;
  std::vector<std::pair<uint32_t, uint16_t>> datagrams;
  std::size_t size() const { return datagrams.size(); }
  std::span<const uint8_t> operator[](std::size_t i) const { return {bytes.data() + datagrams[i].first, datagrams[i].second}; }
};
struct SendBatch : Batch {};
struct ReceiveBatch : Batch {};
struct PeerGone {
  Key peer{};
};
struct Ping {
  std::array<uint8_t, 8> data{};
};
struct Pong {
  std::array<uint8_t, 8> data{};
};

using Frame = std::variant<Challenge, Auth, Ready, Send, Receive, PeerGone, Ping, Pong, SendBatch, ReceiveBatch>;

// The frame of one message; nothing for an unknown type, a wrong length, an
// oversized datagram or a token of other than printable ASCII.
std::optional<Frame> parse(std::span<const uint8_t> message);
std::vector<uint8_t> encode(const Frame& frame);
// A batch frame of `type` for `peer` carrying `data` cut into datagrams of
// `segment` bytes (the last may be shorter): at most maxBatch of them, each
// at most maxDatagram bytes (the caller's duty).
std::vector<uint8_t> encodeBatch(FrameType type, const Key& peer, std::span<const uint8_t> data, std::size_t segment);
// How many datagrams a well-formed batch frame (of either kind) carries; 0
// for anything else. The relay checks this much and forwards the bytes with
// the type and key rewritten.
std::size_t batchSize(std::span<const uint8_t> message);
inline bool isBatch(std::span<const uint8_t> message) { return batchSize(message) > 0; }

// The bytes an endpoint signs to answer a challenge.
std::vector<uint8_t> authMessage(std::span<const uint8_t> nonce);

// Whether the close code is the relay refusing the token (missing or wrong).
inline bool isTokenRefusal(uint16_t code) { return code == closeTokenMissing || code == closeTokenRefused; }

}  // namespace corvane::relay
