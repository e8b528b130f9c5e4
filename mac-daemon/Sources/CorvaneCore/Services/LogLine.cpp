#include "CorvaneCore/Services/LogLine.h"

#include <cstdint>

namespace corvane::LogLine {

namespace {

void appendHex(std::string& out, const char* prefix, uint32_t value, int digits) {
  static constexpr char hex[] = "0123456789abcdef";
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(hex[(value >> shift) & 0xF]);
}

// The length of the valid UTF-8 sequence at `i` and its code point; 0 when the bytes there are not one.
std::size_t sequenceAt(std::string_view s, std::size_t i, uint32_t& point) {
  const auto byte = [&](std::size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t b0 = byte(i);
  std::size_t length = 0;
  uint32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) length = 2, point = b0 & 0x1F, min = 0x80;
  else if (b0 >= 0xE0 && b0 <= 0xEF) length = 3, point = b0 & 0x0F, min = 0x800;
  else if (b0 >= 0xF0 && b0 <= 0xF4) length = 4, point = b0 & 0x07, min = 0x10000;
  else return 0;
  if (i + length > s.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const uint8_t b = byte(i + k);
    if ((b & 0xC0) != 0x80) return 0;
    point = (point << 6) | (b & 0x3F);
  }
  if (point < min || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
  return length;
}

bool hidesText(uint32_t point) {
  return (point >= 0x80 && point <= 0x9F) ||        // C1 controls
         point == 0x061C || point == 0x200E || point == 0x200F ||  // bidirectional marks
         (point >= 0x202A && point <= 0x202E) ||   // embeddings and overrides
         (point >= 0x2066 && point <= 0x2069) ||   // isolates
         point == 0x2028 || point == 0x2029;       // line and paragraph separators
}

bool plain(std::string_view s) {
  for (char c : s) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x20 || b >= 0x7F) return false;
  }
  return true;
}

}  // namespace

std::string escaped(std::string_view s) {
  if (plain(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<uint8_t>(s[i]);
    if (b < 0x80) {
      if (b == '\n') out += "\\n";
      else if (b == '\r') out += "\\r";
      else if (b == '\t') out += "\\t";
      else if (b < 0x20 || b == 0x7F) appendHex(out, "\\x", b, 2);
      else out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    uint32_t point = 0;
    const std::size_t length = sequenceAt(s, i, point);
    if (length == 0) {
      appendHex(out, "\\x", b, 2);
      ++i;
      continue;
    }
    if (hidesText(point)) appendHex(out, "\\u", point, 4);
    else out.append(s.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace corvane::LogLine
