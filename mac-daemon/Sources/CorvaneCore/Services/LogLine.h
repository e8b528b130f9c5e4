#pragma once
// One log event is one line: text from outside (device names, file and folder
// names, window titles, hosts) may hold line breaks, terminal escape sequences
// or bidirectional overrides that would forge lines or hide what a line says
// once the log is read in a terminal. Every log writer passes each message
// through `escaped` before it writes it.
#include <string>
#include <string_view>

namespace corvane::LogLine {

// `message` with control characters written as escapes (`\n`, `\r`, `\t`,
// other C0 controls and DEL as `\x1b`, C1 controls as `\u0085`), the
// bidirectional marks, embeddings, overrides and isolates and the Unicode line
// and paragraph separators as `\u202e`, and bytes that are not UTF-8 as
// `\xff`. A backslash is written twice, so that a name holding a backslash
// and an `n` never reads as a line break that was escaped. Everything else is
// kept as it is.
std::string escaped(std::string_view message);

}  // namespace corvane::LogLine
