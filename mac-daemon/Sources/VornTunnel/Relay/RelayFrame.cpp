#include "VornTunnel/Relay/RelayFrame.h"

#include <cstring>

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

}  // namespace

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
