#include "CorvaneCore/Codec/AVCC.h"

namespace corvane::AVCC {

std::optional<std::vector<uint8_t>> normalized(std::span<const uint8_t> picture, int headerLength) {
  if (headerLength < 1 || headerLength > 4) return std::nullopt;
  const std::size_t h = static_cast<std::size_t>(headerLength);
  std::vector<uint8_t> out;
  out.reserve(picture.size() + picture.size() / 16);
  std::size_t pos = 0;
  while (pos < picture.size()) {
    if (picture.size() - pos < h) return std::nullopt;
    uint32_t len = 0;
    for (std::size_t i = 0; i < h; ++i) len = (len << 8) | picture[pos + i];
    pos += h;
    if (picture.size() - pos < len) return std::nullopt;
    out.push_back(static_cast<uint8_t>(len >> 24));
    out.push_back(static_cast<uint8_t>(len >> 16));
    out.push_back(static_cast<uint8_t>(len >> 8));
    out.push_back(static_cast<uint8_t>(len));
    out.insert(out.end(), picture.begin() + static_cast<std::ptrdiff_t>(pos),
               picture.begin() + static_cast<std::ptrdiff_t>(pos + len));
    pos += len;
  }
  return out;
}

}  // namespace corvane::AVCC
