#include "VornTunnel/Tunnel/PunchMessage.h"

#include <algorithm>

namespace corvane::punch {

namespace {

std::optional<Nonce> nonceAt(std::span<const uint8_t> d, std::size_t at) {
  if (d.size() < at + 8) return std::nullopt;
  Nonce n{};
  std::copy_n(d.begin() + static_cast<std::ptrdiff_t>(at), 8, n.begin());
  return n;
}

}  // namespace

bool usable(const Address& a) {
  if (a.port == 0) return false;
  if (a.ip.size() == 4) {
    bool unspecified = std::all_of(a.ip.begin(), a.ip.end(), [](uint8_t b) { return b == 0; });
    bool multicast = (a.ip[0] & 0xF0) == 0xE0;
    bool broadcast = std::all_of(a.ip.begin(), a.ip.end(), [](uint8_t b) { return b == 0xFF; });
    return !unspecified && !multicast && !broadcast;
  }
  if (a.ip.size() == 16) {
    bool unspecified = std::all_of(a.ip.begin(), a.ip.end(), [](uint8_t b) { return b == 0; });
    return !unspecified && a.ip[0] != 0xFF;
  }
  return false;
}

std::vector<uint8_t> encode(const Candidates& c) {
  std::vector<uint8_t> out{kCandidates, uint8_t(c.answerWanted ? flagAnswerWanted : 0)};
  out.insert(out.end(), c.nonce.begin(), c.nonce.end());
  std::size_t countAt = out.size();
  out.push_back(0);
  uint8_t count = 0;
  for (const auto& a : c.addresses) {
    if (count == maxCandidates) break;
    if (!usable(a)) continue;
    out.push_back(a.ip.size() == 4 ? 4 : 6);
    out.insert(out.end(), a.ip.begin(), a.ip.end());
    out.push_back(uint8_t(a.port >> 8));
    out.push_back(uint8_t(a.port & 0xFF));
    count += 1;
  }
  out[countAt] = count;
  return out;
}

std::optional<Candidates> readCandidates(std::span<const uint8_t> d) {
  if (d.size() < 11 || d[0] != kCandidates) return std::nullopt;
  Candidates c;
  c.answerWanted = (d[1] & flagAnswerWanted) != 0;
  c.nonce = *nonceAt(d, 2);
  std::size_t count = d[10];
  std::size_t at = 11;
  for (std::size_t i = 0; i < count; ++i) {
    if (at >= d.size()) return std::nullopt;
    std::size_t len = d[at] == 4 ? 4 : d[at] == 6 ? 16 : 0;
    if (len == 0 || at + 1 + len + 2 > d.size()) return std::nullopt;
    Address a;
    a.ip.assign(d.begin() + static_cast<std::ptrdiff_t>(at + 1), d.begin() + static_cast<std::ptrdiff_t>(at + 1 + len));
    a.port = static_cast<uint16_t>((d[at + 1 + len] << 8) | d[at + 2 + len]);
    at += 1 + len + 2;
    if (c.addresses.size() < maxCandidates && usable(a)) c.addresses.push_back(std::move(a));
  }
  if (at != d.size()) return std::nullopt;
  return c;
}

std::vector<uint8_t> probe(const Nonce& n) {
  std::vector<uint8_t> out(probeSize, 0);
  out[0] = kProbe;
  std::copy(n.begin(), n.end(), out.begin() + 1);
  return out;
}

std::vector<uint8_t> answer(const Nonce& n) {
  std::vector<uint8_t> out{kAnswer};
  out.insert(out.end(), n.begin(), n.end());
  return out;
}

std::optional<Nonce> readProbe(std::span<const uint8_t> d) {
  if (d.size() != probeSize || d[0] != kProbe) return std::nullopt;
  return nonceAt(d, 1);
}

std::optional<Nonce> readAnswer(std::span<const uint8_t> d) {
  if (d.size() != 9 || d[0] != kAnswer) return std::nullopt;
  return nonceAt(d, 1);
}

}  // namespace corvane::punch
