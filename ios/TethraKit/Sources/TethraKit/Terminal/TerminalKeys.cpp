#include "TethraKit/Terminal/TerminalKeys.h"

#include <unicode/unistr.h>

#include <set>

#include "CorvaneCore/JsonRead.h"

namespace tethra::TerminalKeys {

namespace {
constexpr uint8_t esc = 0x1B;
using Held = std::set<std::string, std::less<>>;

std::optional<char> arrowLetter(std::string_view key) {
  if (key == "up") return 'A';
  if (key == "down") return 'B';
  if (key == "right") return 'C';
  if (key == "left") return 'D';
  return std::nullopt;
}

std::optional<char> wordLetter(std::string_view key) {
  if (key == "left") return 'b';
  if (key == "right") return 'f';
  return std::nullopt;
}

std::optional<std::string_view> navigationTail(std::string_view key) {
  if (key == "home") return "[H";
  if (key == "end") return "[F";
  if (key == "pageup") return "[5~";
  if (key == "pagedown") return "[6~";
  if (key == "forwarddelete") return "[3~";
  return std::nullopt;
}

std::optional<uint8_t> controlPunctuation(std::string_view c) {
  if (c == "@" || c == " ") return 0x00;
  if (c == "[") return 0x1B;
  if (c == "\\") return 0x1C;
  if (c == "]") return 0x1D;
  if (c == "^") return 0x1E;
  if (c == "_") return 0x1F;
  if (c == "?") return 0x7F;
  return std::nullopt;
}

void append(Bytes& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

Bytes arrow(std::string_view key, char letter, const Held& held, bool applicationCursor) {
  if (held == Held{"option"})
    if (auto word = wordLetter(key)) return Bytes{esc, uint8_t(*word)};
  const int m = 1 + (held.contains("shift") ? 1 : 0) + (held.contains("option") ? 2 : 0) + (held.contains("ctrl") ? 4 : 0);
  Bytes out{esc};
  if (m == 1) {
    out.push_back(applicationCursor ? 'O' : '[');
  } else {
    append(out, "[1;" + std::to_string(m));
  }
  out.push_back(uint8_t(letter));
  return out;
}

std::string cased(std::string_view utf8, bool upper) {
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
  if (upper) u.toUpper();
  else u.toLower();
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::optional<Bytes> character(std::string_view key, const Held& held) {
  if (key.empty() || corvane::jr::graphemeCount(key) != 1) return std::nullopt;
  if (held.contains("ctrl")) {
    if (auto b = controlPunctuation(key)) return Bytes{*b};
    const auto lower = cased(key, false);
    if (lower.size() == 1 && lower[0] >= 'a' && lower[0] <= 'z') return Bytes{uint8_t(lower[0] & 0x1F)};
    return std::nullopt;
  }
  Bytes out;
  if (held.contains("option")) out.push_back(esc);
  append(out, held.contains("shift") ? cased(key, true) : std::string(key));
  return out;
}

Bytes carriageReturns(std::string_view s) {
  Bytes out(s.begin(), s.end());
  for (auto& b : out)
    if (b == 0x0A) b = 0x0D;
  return out;
}
}  // namespace

std::optional<Bytes> bytes(std::string_view key, const std::vector<std::string>& modifiers, bool applicationCursor) {
  Held held;
  for (const auto& m : modifiers)
    if (m != "fn") held.insert(m);
  if (held.contains("cmd")) return std::nullopt;
  if (auto letter = arrowLetter(key)) return arrow(key, *letter, held, applicationCursor);
  if (auto tail = navigationTail(key)) {
    Bytes out{esc};
    append(out, *tail);
    return out;
  }
  if (key == "return") return Bytes{0x0D};
  if (key == "delete") return held.contains("option") ? Bytes{esc, 0x7F} : Bytes{0x7F};
  if (key == "tab") return held.contains("shift") ? Bytes{esc, '[', 'Z'} : Bytes{0x09};
  if (key == "escape") return Bytes{esc};
  return character(key, held);
}

Bytes text(std::string_view t) { return carriageReturns(t); }

Bytes paste(std::string_view t, bool bracketed) {
  std::string clean;
  clean.reserve(t.size());
  for (char c : t) {
    const auto b = uint8_t(c);
    if (b < 0x20 && b != 0x09 && b != 0x0A && b != 0x0D) continue;
    clean.push_back(c);
  }
  std::string joined;
  joined.reserve(clean.size());
  for (std::size_t i = 0; i < clean.size(); ++i) {
    if (clean[i] == '\r' && i + 1 < clean.size() && clean[i + 1] == '\n') {
      joined.push_back('\r');
      ++i;
    } else {
      joined.push_back(clean[i] == '\n' ? '\r' : clean[i]);
    }
  }
  Bytes out;
  if (bracketed) append(out, "\x1b[200~");
  append(out, joined);
  if (bracketed) append(out, "\x1b[201~");
  return out;
}

}  // namespace tethra::TerminalKeys
