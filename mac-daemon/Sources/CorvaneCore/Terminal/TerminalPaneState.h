#pragma once
// A tmux pane's modes and cursor, read from one state line, and the bytes that rebuild a
// device's terminal from that state and the pane's captured lines.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct TerminalPaneState {
  int64_t cursorX = 0;
  int64_t cursorY = 0;
  int64_t cols = 80;
  int64_t rows = 24;
  bool alternate = false;
  int64_t scrollTop = 0;
  int64_t scrollBottom = 23;
  bool keypadCursor = false;
  bool keypad = false;
  bool origin = false;
  bool insert = false;
  bool wrap = true;
  bool cursorVisible = true;
  int64_t cursorShape = 0;  // the parameter of ESC[n q, 0 to 6
  bool mouseStandard = false;
  bool mouseButton = false;
  bool mouseAll = false;
  bool mouseSGR = false;
  bool bracketPaste = false;

  // The tmux format of the state line: twenty values separated by single blanks. tmux 3.3a has
  // no cursor_shape, cursor_blinking or bracket_paste_flag and would print nothing for them,
  // so those three fall back to a fixed word; a tmux that has them gives their real values.
  static const std::string& format();
  // The cursor-style parameter of tmux's cursor_shape and cursor_blinking.
  static int64_t cursorStyle(std::string_view shape, bool blinking);
  // Nothing unless the line holds exactly twenty blank-separated pieces, all integers except
  // the fourteenth.
  static std::optional<TerminalPaneState> read(std::string_view line);

  bool operator==(const TerminalPaneState&) const = default;
};

namespace TerminalSnapshot {
using Line = std::string;  // bytes of one captured line
// The bytes that redraw a device's terminal: a full reset when `full`, else a redraw of the
// screen only; then the saved normal screen when the pane shows its alternate one, the screen
// lines, and every mode of the pane.
std::string bytes(const TerminalPaneState& state, const std::vector<Line>& screen,
                  const std::optional<std::vector<Line>>& saved, bool full);
}  // namespace TerminalSnapshot

}  // namespace corvane
