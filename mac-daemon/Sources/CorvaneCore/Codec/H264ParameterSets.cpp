#include "CorvaneCore/Codec/H264ParameterSets.h"

#include <algorithm>

namespace corvane::H264ParameterSets {

Bytes encode(const std::vector<Bytes>& sets) {
  std::size_t n = std::min(sets.size(), maxSets);
  std::size_t total = 1;
  for (std::size_t i = 0; i < n; ++i) total += 2 + std::min(sets[i].size(), maxSetBytes);
  Bytes out;
  out.reserve(total);
  out.push_back(static_cast<uint8_t>(n));
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t len = std::min(sets[i].size(), maxSetBytes);
    out.push_back(static_cast<uint8_t>(len >> 8));
    out.push_back(static_cast<uint8_t>(len & 0xff));
    out.insert(out.end(), sets[i].begin(), sets[i].begin() + static_cast<std::ptrdiff_t>(len));
  }
  return out;
}

std::optional<std::vector<Bytes>> decode(std::span<const uint8_t> payload) {
  if (payload.empty()) return std::nullopt;
  std::size_t n = payload[0];
  std::size_t pos = 1;
  std::vector<Bytes> sets;
  sets.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (payload.size() - pos < 2) return std::nullopt;
    std::size_t len = (std::size_t(payload[pos]) << 8) | payload[pos + 1];
    pos += 2;
    if (payload.size() - pos < len) return std::nullopt;
    sets.emplace_back(payload.begin() + static_cast<std::ptrdiff_t>(pos),
                      payload.begin() + static_cast<std::ptrdiff_t>(pos + len));
    pos += len;
  }
  return sets;
}

}  // namespace corvane::H264ParameterSets
