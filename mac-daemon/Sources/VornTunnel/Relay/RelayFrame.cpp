#include "VornTunnel/Relay/RelayFrame.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "CorvaneCore/Pairing/ProofLabels.h"

namespace corvane::relay {

namespace {

template <std::size_t N>
std::array<uint8_t, N> take(std::span<const uint8_t> bytes, std::size_t at) {
  std::array<uint8_t, N> out{};
  std::memcpy(out.data(), bytes.data() + at, N);
  return out;
}

bool printable(std::span<const uint8_t> bytes) {
  for (auto b : bytes)
    if (b < 0x21 || b > 0x7e) return false;
  return true;
}

void put(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// The datagrams of a batch's body (after type and key); nothing when malformed.
std::optional<std::vector<std::pair<uint32_t, uint16_t>>> batchParts(std::span<const uint8_t> m) {
  std::vector<std::pair<uint32_t, uint16_t>> parts;
  std::size_t at = 33;
  while (at < m.size()) {
    if (m.size() - at < 2 || parts.size() == maxBatch) return std::nullopt;
    std::size_t len = (std::size_t(m[at]) << 8) | m[at + 1];
    at += 2;
    if (len == 0 || len > maxDatagram || m.size() - at < len) return std::nullopt;
    parts.emplace_back(static_cast<uint32_t>(at), static_cast<uint16_t>(len));
    at += len;
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

}  // namespace

std::size_t batchSize(std::span<const uint8_t> m) {
  if (m.size() < 33 || (m[0] != uint8_t(FrameType::sendBatch) && m[0] != uint8_t(FrameType::receiveBatch))) return 0;
  // Counted without collecting the parts: the relay calls this per message.
  std::size_t at = 33, count = 0;
  while (at < m.size()) {
    if (m.size() - at < 2 || count == maxBatch) return 0;
    std::size_t len = (std::size_t(m[at]) << 8) | m[at + 1];
    at += 2;
    if (len == 0 || len > maxDatagram || m.size() - at < len) return 0;
    at += len;
    count += 1;
  }
  return count;
}

std::vector<uint8_t> encodeBatch(FrameType type, const Key& peer, std::span<const uint8_t> data, std::size_t segment) {
  std::vector<uint8_t> out;
  out.reserve(33 + data.size() + 2 * (data.size() / std::max<std::size_t>(segment, 1) + 1));
  out.push_back(uint8_t(type));
  put(out, peer);
  for (std::size_t at = 0; segment && at < data.size(); at += segment) {
    auto len = std::min(segment, data.size() - at);
    out.push_back(uint8_t(len >> 8));
    out.push_back(uint8_t(len & 0xFF));
    put(out, data.subspan(at, len));
  }
  return out;
}

std::optional<Frame> parse(std::span<const uint8_t> m) {
  if (m.empty()) return std::nullopt;
  auto body = m.size() - 1;
  switch (static_cast<FrameType>(m[0])) {
    case FrameType::challenge:
      if (body != challengeSize) return std::nullopt;
      return Challenge{take<challengeSize>(m, 1)};
    case FrameType::auth: {
      if (body < 32 + 64 || body - 96 > maxTokenSize) return std::nullopt;
      auto token = m.subspan(97);
      if (!printable(token)) return std::nullopt;
      return Auth{take<32>(m, 1), take<64>(m, 33), std::string(token.begin(), token.end())};
    }
    case FrameType::ready:
      if (body != 0) return std::nullopt;
      return Ready{};
    case FrameType::send:
    case FrameType::receive: {
      if (body < 32 || body - 32 > maxDatagram) return std::nullopt;
      auto key = take<32>(m, 1);
      std::vector<uint8_t> datagram(m.begin() + 33, m.end());
      if (m[0] == static_cast<uint8_t>(FrameType::send)) return Send{key, std::move(datagram)};
      return Receive{key, std::move(datagram)};
    }
    case FrameType::sendBatch:
    case FrameType::receiveBatch: {
      if (body < 32) return std::nullopt;
      auto parts = batchParts(m);
      if (!parts) return std::nullopt;
      Batch b{take<32>(m, 1), std::vector<uint8_t>(m.begin(), m.end()), std::move(*parts)};
      if (m[0] == uint8_t(FrameType::sendBatch)) return SendBatch{std::move(b)};
      return ReceiveBatch{std::move(b)};
    }
    case FrameType::peerGone:
      if (body != 32) return std::nullopt;
      return PeerGone{take<32>(m, 1)};
    case FrameType::ping:
      if (body != 8) return std::nullopt;
      return Ping{take<8>(m, 1)};
    case FrameType::pong:
      if (body != 8) return std::nullopt;
      return Pong{take<8>(m, 1)};
  }
  return std::nullopt;
}

std::vector<uint8_t> encode(const Frame& frame) {
  std::vector<uint8_t> out;
  std::visit(
      [&](const auto& f) {
        using T = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<T, Challenge>) {
          out.push_back(uint8_t(FrameType::challenge));
          put(out, f.nonce);
        } else if constexpr (std::is_same_v<T, Auth>) {
          out.push_back(uint8_t(FrameType::auth));
          put(out, f.id);
          put(out, f.signature);
          out.insert(out.end(), f.token.begin(), f.token.end());
        } else if constexpr (std::is_same_v<T, Ready>) {
          out.push_back(uint8_t(FrameType::ready));
        } else if constexpr (std::is_same_v<T, Send>) {
          out.reserve(33 + f.datagram.size());
          out.push_back(uint8_t(FrameType::send));
          put(out, f.to);
          put(out, f.datagram);
        } else if constexpr (std::is_same_v<T, Receive>) {
          out.reserve(33 + f.datagram.size());
          out.push_back(uint8_t(FrameType::receive));
          put(out, f.from);
          put(out, f.datagram);
        } else if constexpr (std::is_same_v<T, SendBatch> || std::is_same_v<T, ReceiveBatch>) {
          out.push_back(uint8_t(std::is_same_v<T, SendBatch> ? FrameType::sendBatch : FrameType::receiveBatch));
          put(out, f.peer);
          for (std::size_t i = 0; i < f.size(); ++i) {
            auto d = f[i];
            out.push_back(uint8_t(d.size() >> 8));
            out.push_back(uint8_t(d.size() & 0xFF));
            put(out, d);
          }
        } else if constexpr (std::is_same_v<T, PeerGone>) {
          out.push_back(uint8_t(FrameType::peerGone));
          put(out, f.peer);
        } else if constexpr (std::is_same_v<T, Ping>) {
          out.push_back(uint8_t(FrameType::ping));
          put(out, f.data);
        } else {
          out.push_back(uint8_t(FrameType::pong));
          put(out, f.data);
        }
      },
      frame);
  return out;
}

std::vector<uint8_t> authMessage(std::span<const uint8_t> nonce) {
  std::vector<uint8_t> out(ProofLabels::relayAuth.begin(), ProofLabels::relayAuth.end());
  put(out, nonce);
  return out;
}

}  // namespace corvane::relay
