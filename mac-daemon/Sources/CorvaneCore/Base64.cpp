#include "CorvaneCore/Base64.h"

#include <array>

namespace corvane::Base64 {
namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> makeTable() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr auto kTable = makeTable();
}  // namespace

std::string encode(std::span<const uint8_t> data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  size_t rest = data.size() - i;
  if (rest == 1) {
    uint32_t v = uint32_t(data[i]) << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out += "==";
  } else if (rest == 2) {
    uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

std::string encode(std::string_view data) {
  return encode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

std::optional<std::vector<uint8_t>> decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int8_t a = kTable[uint8_t(text[i])], b = kTable[uint8_t(text[i + 1])];
    if (a < 0 || b < 0) return std::nullopt;
    char c3 = text[i + 2], c4 = text[i + 3];
    if (last && c3 == '=' && c4 == '=') {
      if (b & 0x0F) return std::nullopt;  // non-canonical trailing bits
      out.push_back(uint8_t((a << 2) | (b >> 4)));
      break;
    }
    int8_t c = kTable[uint8_t(c3)];
    if (c < 0) return std::nullopt;
    if (last && c4 == '=') {
      if (c & 0x03) return std::nullopt;
      out.push_back(uint8_t((a << 2) | (b >> 4)));
      out.push_back(uint8_t(((b & 0x0F) << 4) | (c >> 2)));
      break;
    }
    int8_t d = kTable[uint8_t(c4)];
    if (d < 0) return std::nullopt;
    out.push_back(uint8_t((a << 2) | (b >> 4)));
    out.push_back(uint8_t(((b & 0x0F) << 4) | (c >> 2)));
    out.push_back(uint8_t(((c & 0x03) << 6) | d));
  }
  return out;
}

}  // namespace corvane::Base64
