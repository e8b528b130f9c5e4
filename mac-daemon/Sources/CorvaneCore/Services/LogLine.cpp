#include "CorvaneCore/Services/LogLine.h"

#include <unicode/utf8.h>

#include <cstdint>

#include "CorvaneCore/JsonRead.h"

namespace corvane::LogLine {

namespace {

void appendHex(std::string& out, const char* prefix, uint32_t value, int digits) {
  static constexpr char hex[] = "0123456789abcdef";
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(hex[(value >> shift) & 0xF]);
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
    if (b < 0x20 || b >= 0x7F || b == '\\') return false;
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
      else if (b == '\\') out += "\\\\";
      else if (b < 0x20 || b == 0x7F) appendHex(out, "\\x", b, 2);
      else out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    // ICU reads the sequence; bytes that are not one are escaped one by one.
    auto at = static_cast<int32_t>(i);
    UChar32 point;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), at, static_cast<int32_t>(s.size()), point);
    const auto length = static_cast<std::size_t>(at) - i;
    if (point < 0) {
      for (std::size_t k = i; k < i + length; ++k) appendHex(out, "\\x", static_cast<uint8_t>(s[k]), 2);
    } else if (hidesText(static_cast<uint32_t>(point))) {
      appendHex(out, "\\u", static_cast<uint32_t>(point), 4);
    } else {
      out.append(s.substr(i, length));
    }
    i += length;
  }
  return out;
}

std::string cut(std::string_view text, std::size_t maxChars, std::size_t maxBytes) {
  if (text.size() <= maxChars && text.size() <= maxBytes) return std::string(text);
  auto kept = jr::textPrefix(text, maxChars, maxBytes);
  if (kept.size() < text.size()) kept += "…";
  return kept;
}

std::string field(std::string_view text) { return cut(text, fieldCharacters, fieldBytes); }

}  // namespace corvane::LogLine
