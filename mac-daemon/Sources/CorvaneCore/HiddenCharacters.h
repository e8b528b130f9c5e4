#pragma once
// Which characters of a name from outside show as nothing or as something else, judged one code
// point at a time with its neighbours: what device names leave out, what the log writes as
// escapes and what a new file name may not hold (`jr::holdsHiddenCharacter`,
// `jr::withoutHiddenCharacters`, `LogLine::escaped`).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace corvane::jr {

// One code point of a text: where it starts, its length in bytes, the code point (negative for
// bytes that are not UTF-8) and whether it is hidden. Hidden are a control character (tab and
// line feed among them, DEL, the C1 controls), a bidirectional mark, embedding, override or
// isolate (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), the zero-width space,
// the word joiner and the other invisible format characters of U+2060 to U+206F, U+180E, the
// byte-order mark, the line and paragraph separators, a tag character (U+E0000 to U+E007F)
// outside the tag sequence of an emoji flag (a waving black flag, tags, the cancel tag), and a
// zero-width joiner or non-joiner that joins nothing: one is kept only inside an emoji sequence
// (the joiner) or between the letters of a script it shapes (Arabic, Persian, the Indic scripts;
// not Latin, Greek or Cyrillic, where it only hides).
struct NamePoint {
  std::size_t start = 0, length = 0;
  int32_t point = -1;
  bool hidden = false;
};
void eachNamePoint(std::string_view utf8, const std::function<void(const NamePoint&)>& each);

}  // namespace corvane::jr
