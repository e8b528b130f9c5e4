#include "CorvaneCore/Wire/KeyNames.h"

#include <algorithm>
#include <array>

namespace corvane::KeyNames {

namespace {

struct KeyName {
  std::string_view name;
  uint16_t code;
};

constexpr std::array<KeyName, 101> keyTable{{
    {"return", 36}, {"enter", 36}, {"delete", 51}, {"forwarddelete", 117}, {"escape", 53}, {"tab", 48},
    {"space", 49}, {"left", 123}, {"right", 124}, {"down", 125}, {"up", 126}, {"home", 115}, {"end", 119},
    {"pageup", 116}, {"pagedown", 121}, {"capslock", 57}, {"help", 114}, {"clear", 71},
    {"a", 0}, {"s", 1}, {"d", 2}, {"f", 3}, {"h", 4}, {"g", 5}, {"z", 6}, {"x", 7}, {"c", 8}, {"v", 9},
    {"b", 11}, {"q", 12}, {"w", 13}, {"e", 14}, {"r", 15}, {"y", 16}, {"t", 17}, {"o", 31}, {"u", 32},
    {"i", 34}, {"p", 35}, {"l", 37}, {"j", 38}, {"k", 40}, {"n", 45}, {"m", 46},
    {"1", 18}, {"2", 19}, {"3", 20}, {"4", 21}, {"6", 22}, {"5", 23}, {"9", 25}, {"7", 26}, {"8", 28}, {"0", 29},
    {"=", 24}, {"-", 27}, {"]", 30}, {"[", 33}, {"'", 39}, {";", 41}, {"\\", 42}, {",", 43}, {"/", 44},
    {".", 47}, {"`", 50},
    {"f1", 122}, {"f2", 120}, {"f3", 99}, {"f4", 118}, {"f5", 96}, {"f6", 97}, {"f7", 98}, {"f8", 100},
    {"f9", 101}, {"f10", 109}, {"f11", 103}, {"f12", 111}, {"f13", 105}, {"f14", 107}, {"f15", 113},
    {"f16", 106}, {"f17", 64}, {"f18", 79}, {"f19", 80},
    {"numpadenter", 76}, {"numpad0", 82}, {"numpad1", 83}, {"numpad2", 84}, {"numpad3", 85}, {"numpad4", 86},
    {"numpad5", 87}, {"numpad6", 88}, {"numpad7", 89}, {"numpad8", 91}, {"numpad9", 92}, {"numpadplus", 69},
    {"numpadminus", 78}, {"numpadtimes", 67}, {"numpaddivide", 75}, {"numpadequals", 81}, {"numpaddecimal", 65},
}};

}  // namespace

std::optional<uint16_t> code(std::string_view name) {
  std::string lower(name);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  for (const auto& k : keyTable)
    if (k.name == lower) return k.code;
  return std::nullopt;
}

// UTF-8 to Unicode scalars; a malformed sequence becomes U+FFFD.
std::u32string scalars(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    char32_t cp = 0xFFFD;
    bool ok = n > 0 && i + n <= s.size();
    if (ok) {
      cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
      for (std::size_t k = 1; k < n; ++k) {
        const auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        cp = (cp << 6) | (t & 0x3F);
      }
      // Overlong forms, surrogates and values past U+10FFFF are not scalars.
      static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
      if (ok && (cp < least[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)) ok = false;
    }
    if (!ok) {
      out.push_back(0xFFFD);
      i += 1;
      continue;
    }
    out.push_back(cp);
    i += n;
  }
  return out;
}

bool isKey(std::string_view name) {
  if (code(name)) return true;
  const auto one = scalars(name);
  // Exactly one well-formed scalar: a malformed byte is no character of the name.
  return one.size() == 1 && !(one[0] == 0xFFFD && name != "\xEF\xBF\xBD");
}

std::vector<std::string> names() {
  std::vector<std::string> out;
  for (const auto& k : keyTable) out.emplace_back(k.name);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace corvane::KeyNames
