#include "CorvaneCore/Services/LogLine.h"

#include <cstdint>

#include "CorvaneCore/HiddenCharacters.h"
#include "CorvaneCore/JsonRead.h"

namespace corvane::LogLine {

namespace {

void appendHex(std::string& out, const char* prefix, uint32_t value, int digits) {
  static constexpr char hex[] = "0123456789abcdef";
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(hex[(value >> shift) & 0xF]);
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
  // Hidden characters are judged as names judge them, so that a name kept whole is written whole.
  jr::eachNamePoint(s, [&](const jr::NamePoint& p) {
    if (p.point < 0) {
      for (std::size_t k = p.start; k < p.start + p.length; ++k) appendHex(out, "\\x", static_cast<uint8_t>(s[k]), 2);
    } else if (p.point < 0x80) {
      const auto b = static_cast<uint8_t>(p.point);
      if (b == '\n') out += "\\n";
      else if (b == '\r') out += "\\r";
      else if (b == '\t') out += "\\t";
      else if (b == '\\') out += "\\\\";
      else if (b < 0x20 || b == 0x7F) appendHex(out, "\\x", b, 2);
      else out.push_back(static_cast<char>(b));
    } else if (p.hidden) {
      const auto point = static_cast<uint32_t>(p.point);
      if (point <= 0xFFFF)
        appendHex(out, "\\u", point, 4);
      else
        appendHex(out, "\\U", point, 8);
    } else {
      out.append(s.substr(p.start, p.length));
    }
  });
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
