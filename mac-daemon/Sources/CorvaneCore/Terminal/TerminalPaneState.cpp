#include "CorvaneCore/Terminal/TerminalPaneState.h"

#include "CorvaneCore/Terminal/TerminalText.h"

namespace corvane {

const std::string& TerminalPaneState::format() {
  static const std::string text = [] {
    const char* names[] = {"cursor_x", "cursor_y", "pane_width", "pane_height", "alternate_on",
                           "scroll_region_upper", "scroll_region_lower", "keypad_cursor_flag", "keypad_flag",
                           "origin_flag", "insert_flag", "wrap_flag", "cursor_flag", nullptr, nullptr,
                           "mouse_standard_flag", "mouse_button_flag", "mouse_all_flag", "mouse_sgr_flag", nullptr};
    std::string out;
    for (int i = 0; i < 20; ++i) {
      if (i > 0) out += ' ';
      // A tmux that does not know cursor_shape, cursor_blinking or bracket_paste_flag (3.3a, for
      // one) prints nothing for them, which would leave the line short of its twenty pieces and
      // drop every snapshot: those three print a neutral value instead.
      if (i == 13) {
        out += "#{?cursor_shape,#{cursor_shape},default}";
      } else if (i == 14) {
        out += "#{?cursor_blinking,#{cursor_blinking},0}";
      } else if (i == 19) {
        out += "#{?bracket_paste_flag,#{bracket_paste_flag},0}";
      } else {
        out += "#{";
        out += names[i];
        out += '}';
      }
    }
    return out;
  }();
  return text;
}

int64_t TerminalPaneState::cursorStyle(std::string_view shape, bool blinking) {
  if (shape == "block") return blinking ? 1 : 2;
  if (shape == "underline") return blinking ? 3 : 4;
  if (shape == "bar") return blinking ? 5 : 6;
  return 0;
}

std::optional<TerminalPaneState> TerminalPaneState::read(std::string_view line) {
  std::string text = TerminalText::repaired(line);
  std::vector<std::string_view> pieces;
  std::string_view rest(text);
  while (!rest.empty()) {
    auto space = rest.find(' ');
    auto piece = rest.substr(0, space);
    if (!piece.empty()) pieces.push_back(piece);
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
    if (pieces.size() > 20) return std::nullopt;
  }
  if (pieces.size() != 20) return std::nullopt;
  int64_t n[20] = {};
  for (int i = 0; i < 20; ++i) {
    if (i == 13) continue;
    auto v = TerminalText::decimal(pieces[i]);
    if (!v) return std::nullopt;
    n[i] = *v;
  }
  TerminalPaneState s;
  s.cursorX = n[0];
  s.cursorY = n[1];
  s.cols = n[2];
  s.rows = n[3];
  s.alternate = n[4] != 0;
  s.scrollTop = n[5];
  s.scrollBottom = n[6];
  s.keypadCursor = n[7] != 0;
  s.keypad = n[8] != 0;
  s.origin = n[9] != 0;
  s.insert = n[10] != 0;
  s.wrap = n[11] != 0;
  s.cursorVisible = n[12] != 0;
  s.cursorShape = cursorStyle(pieces[13], n[14] != 0);
  s.mouseStandard = n[15] != 0;
  s.mouseButton = n[16] != 0;
  s.mouseAll = n[17] != 0;
  s.mouseSGR = n[18] != 0;
  s.bracketPaste = n[19] != 0;
  return s;
}

namespace TerminalSnapshot {
namespace {

void appendJoinedLines(std::string& out, const std::vector<Line>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += lines[i];
    out += "\x1b[0m";
  }
}

void appendModes(std::string& out, const TerminalPaneState& s) {
  const std::string esc = "\x1b";
  auto num = [](int64_t v) { return std::to_string(v); };
  if (!(s.scrollTop == 0 && s.scrollBottom == s.rows - 1))
    out += esc + "[" + num(s.scrollTop + 1) + ";" + num(s.scrollBottom + 1) + "r";
  out += esc + (s.origin ? "[?6h" : "[?6l");
  out += esc + (s.insert ? "[4h" : "[4l");
  out += esc + (s.wrap ? "[?7h" : "[?7l");
  out += esc + (s.keypadCursor ? "[?1h" : "[?1l");
  out += esc + (s.keypad ? "=" : ">");
  out += "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l";
  if (s.mouseStandard) out += "\x1b[?1000h";
  if (s.mouseButton) out += "\x1b[?1002h";
  if (s.mouseAll) out += "\x1b[?1003h";
  if (s.mouseSGR) out += "\x1b[?1006h";
  out += esc + (s.bracketPaste ? "[?2004h" : "[?2004l");
  int64_t row = s.origin ? s.cursorY - s.scrollTop : s.cursorY;
  out += esc + "[" + num(row + 1) + ";" + num(s.cursorX + 1) + "H";
  out += esc + "[" + num(s.cursorShape) + " q";
  out += esc + (s.cursorVisible ? "[?25h" : "[?25l");
}

}  // namespace

std::string bytes(const TerminalPaneState& state, const std::vector<Line>& screen,
                  const std::optional<std::vector<Line>>& saved, bool full) {
  std::string out;
  std::size_t total = 256;
  for (const auto& l : screen) total += l.size() + 6;
  if (saved)
    for (const auto& l : *saved) total += l.size() + 6;
  out.reserve(total);
  if (full) {
    out += "\x1b" "c";
  } else {
    out += "\x1b[?1049l\x1b[r\x1b[H\x1b[2J\x1b[0m";
  }
  if (state.alternate) {
    if (saved) appendJoinedLines(out, *saved);
    out += "\x1b[?1049h\x1b[H\x1b[2J";
  }
  appendJoinedLines(out, screen);
  appendModes(out, state);
  return out;
}

}  // namespace TerminalSnapshot
}  // namespace corvane
