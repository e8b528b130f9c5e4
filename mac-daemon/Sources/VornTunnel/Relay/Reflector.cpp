#include "VornTunnel/Relay/Reflector.h"

#include <arpa/inet.h>

#include <cstring>

namespace corvane::Reflector {

namespace {
constexpr std::array<uint8_t, 4> probeMagic = {'V', 'R', 'P', '1'};
constexpr std::array<uint8_t, 4> answerMagic = {'V', 'R', 'A', '1'};

bool starts(std::span<const uint8_t> d, const std::array<uint8_t, 4>& magic) {
  return d.size() >= 12 && std::memcmp(d.data(), magic.data(), 4) == 0;
}
}  // namespace

std::string Observed::text() const {
  char buf[INET6_ADDRSTRLEN] = {};
  if (address.size() == 4) {
    inet_ntop(AF_INET, address.data(), buf, sizeof buf);
    return std::string(buf) + ":" + std::to_string(port);
  }
  if (address.size() == 16) {
    inet_ntop(AF_INET6, address.data(), buf, sizeof buf);
    return "[" + std::string(buf) + "]:" + std::to_string(port);
  }
  return {};
}

std::vector<uint8_t> probe(const TransactionId& id) {
  std::vector<uint8_t> out(probeSize, 0);
  std::memcpy(out.data(), probeMagic.data(), 4);
  std::memcpy(out.data() + 4, id.data(), id.size());
  return out;
}

std::optional<std::vector<uint8_t>> answer(std::span<const uint8_t> datagram, const Observed& from) {
  if (!starts(datagram, probeMagic)) return std::nullopt;
  if (from.address.size() != 4 && from.address.size() != 16) return std::nullopt;
  std::vector<uint8_t> out(answerMagic.begin(), answerMagic.end());
  out.insert(out.end(), datagram.begin() + 4, datagram.begin() + 12);
  out.push_back(from.address.size() == 4 ? 4 : 6);
  out.push_back(static_cast<uint8_t>(from.port >> 8));
  out.push_back(static_cast<uint8_t>(from.port & 0xff));
  out.insert(out.end(), from.address.begin(), from.address.end());
  if (out.size() > datagram.size()) return std::nullopt;
  return out;
}

std::optional<Observed> read(std::span<const uint8_t> d, const TransactionId& id) {
  if (!starts(d, answerMagic) || d.size() < 15) return std::nullopt;
  if (std::memcmp(d.data() + 4, id.data(), id.size()) != 0) return std::nullopt;
  std::size_t len = d[12] == 4 ? 4 : d[12] == 6 ? 16 : 0;
  if (len == 0 || d.size() != 15 + len) return std::nullopt;
  Observed o;
  o.port = static_cast<uint16_t>((d[13] << 8) | d[14]);
  o.address.assign(d.begin() + 15, d.end());
  return o;
}

}  // namespace corvane::Reflector
