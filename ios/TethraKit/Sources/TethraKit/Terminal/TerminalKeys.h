#pragma once
// Key presses, typed text and pasted text as the bytes an xterm-compatible
// terminal sends to the shell. Keys are lower-case words ("up", "return", a
// single character); modifiers are "shift", "option", "ctrl", "cmd" and "fn".
// Names and words compare exactly.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tethra::TerminalKeys {

using Bytes = std::vector<uint8_t>;

// Nothing when the press sends nothing (command shortcuts, unknown chords).
std::optional<Bytes> bytes(std::string_view key, const std::vector<std::string>& modifiers, bool applicationCursor);
// Line feeds become carriage returns.
Bytes text(std::string_view text);
// Line ends become carriage returns, wrapped in the bracketed-paste markers
// when `bracketed`. Pasted text can come from anywhere, so every C0 control
// but TAB, CR and LF is dropped first: an ESC in it could end the bracket early
// and have the rest run as typed commands.
Bytes paste(std::string_view text, bool bracketed);

}  // namespace tethra::TerminalKeys
