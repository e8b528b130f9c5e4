#pragma once
// Text that tmux hands back as raw bytes (folder names, titles, reasons) made valid UTF-8, and
// the numbers it prints.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::TerminalText {

// Every invalid UTF-8 sequence replaced by U+FFFD (one per maximal invalid subpart).
std::string repaired(std::string_view bytes);

// A decimal integer with one optional sign ("+" or "-") and nothing else.
std::optional<int64_t> decimal(std::string_view text);

}  // namespace corvane::TerminalText
