#pragma once
// One log event is one line: text from outside (device names, file and folder
// names, window titles, hosts) may hold line breaks, terminal escape sequences
// or bidirectional overrides that would forge lines or hide what a line says
// once the log is read in a terminal. Every log writer passes each message
// through `escaped` before it writes it.
#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::LogLine {

// `message` with control characters written as escapes (`\n`, `\r`, `\t`,
// other C0 controls and DEL as `\x1b`, C1 controls as `\u0085`), every other
// character a name may not hold (HiddenCharacters.h: the bidirectional controls,
// the zero-width and other invisible format characters, the byte-order mark,
// the line and paragraph separators, stray tags and joiners) as `\u202e` or
// `\U000e0041`, and bytes that are not UTF-8 as `\xff`. A backslash is
// written twice, so that a name holding a backslash and an `n` never reads as
// a line break that was escaped. Everything else is kept as it is.
std::string escaped(std::string_view message);

// `text` cut to its first `maxChars` user-perceived characters within `maxBytes` bytes, with "…"
// after them when more was cut.
std::string cut(std::string_view text, std::size_t maxChars, std::size_t maxBytes);
// The longest message one line carries whole: a longer one is cut, so that no line fills the log.
inline constexpr std::size_t longestMessage = 16u << 10;

// The longest a field from outside (a device's name, a file name, a title) is written in a line.
inline constexpr std::size_t fieldCharacters = 64;
inline constexpr std::size_t fieldBytes = 256;
// `text` as a log line carries it: its first `fieldCharacters` user-perceived characters within
// `fieldBytes` bytes, and "…" after them when more was cut, so that a device sending a name of
// 60 KB writes lines of its usual length.
std::string field(std::string_view text);

}  // namespace corvane::LogLine
