#pragma once
// Text that tmux hands back as raw bytes (folder names, titles, reasons) made valid UTF-8.
#include <string>
#include <string_view>

namespace corvane::TerminalText {

// Every invalid UTF-8 sequence replaced by U+FFFD (one per maximal invalid subpart).
std::string repaired(std::string_view bytes);

}  // namespace corvane::TerminalText
