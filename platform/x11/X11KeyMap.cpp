#include "platform/x11/X11KeyMap.h"

#include <array>
#include <string_view>
#include <utility>

#include "platform/EventTap.h"

namespace platform::x11 {

namespace {

// The Mac's key codes for the keys of a US keyboard, by place.
constexpr std::pair<uint16_t, uint32_t> virtualKeys[] = {
    {0x00, 'a'}, {0x01, 's'}, {0x02, 'd'}, {0x03, 'f'}, {0x04, 'h'}, {0x05, 'g'}, {0x06, 'z'}, {0x07, 'x'},
    {0x08, 'c'}, {0x09, 'v'}, {0x0A, 0xa7 /* section */}, {0x0B, 'b'}, {0x0C, 'q'}, {0x0D, 'w'}, {0x0E, 'e'},
    {0x0F, 'r'}, {0x10, 'y'}, {0x11, 't'}, {0x12, '1'}, {0x13, '2'}, {0x14, '3'}, {0x15, '4'}, {0x16, '6'},
    {0x17, '5'}, {0x18, '='}, {0x19, '9'}, {0x1A, '7'}, {0x1B, '-'}, {0x1C, '8'}, {0x1D, '0'}, {0x1E, ']'},
    {0x1F, 'o'}, {0x20, 'u'}, {0x21, '['}, {0x22, 'i'}, {0x23, 'p'}, {0x24, Keysym::Return}, {0x25, 'l'},
    {0x26, 'j'}, {0x27, '\''}, {0x28, 'k'}, {0x29, ';'}, {0x2A, '\\'}, {0x2B, ','}, {0x2C, '/'}, {0x2D, 'n'},
    {0x2E, 'm'}, {0x2F, '.'}, {0x30, Keysym::Tab}, {0x31, ' '}, {0x32, '`'}, {0x33, Keysym::BackSpace},
    {0x34, Keysym::KP_Enter}, {0x35, Keysym::Escape}, {0x36, Keysym::Control_R}, {0x37, Keysym::Control_L},
    {0x38, Keysym::Shift_L}, {0x39, Keysym::Caps_Lock}, {0x3A, Keysym::Alt_L}, {0x3B, Keysym::Control_L},
    {0x3C, Keysym::Shift_R}, {0x3D, Keysym::Alt_R}, {0x3E, Keysym::Control_R}, {0x40, Keysym::F1 + 16},
    {0x41, Keysym::KP_Decimal}, {0x43, Keysym::KP_Multiply}, {0x45, Keysym::KP_Add}, {0x47, Keysym::Clear},
    {0x48, Keysym::AudioRaiseVolume}, {0x49, Keysym::AudioLowerVolume}, {0x4A, Keysym::AudioMute},
    {0x4B, Keysym::KP_Divide}, {0x4C, Keysym::KP_Enter}, {0x4E, Keysym::KP_Subtract}, {0x4F, Keysym::F1 + 17},
    {0x50, Keysym::F1 + 18}, {0x51, Keysym::KP_Equal}, {0x52, Keysym::KP_0}, {0x53, Keysym::KP_0 + 1},
    {0x54, Keysym::KP_0 + 2}, {0x55, Keysym::KP_0 + 3}, {0x56, Keysym::KP_0 + 4}, {0x57, Keysym::KP_0 + 5},
    {0x58, Keysym::KP_0 + 6}, {0x59, Keysym::KP_0 + 7}, {0x5A, Keysym::F1 + 19}, {0x5B, Keysym::KP_0 + 8},
    {0x5C, Keysym::KP_0 + 9}, {0x60, Keysym::F1 + 4}, {0x61, Keysym::F1 + 5}, {0x62, Keysym::F1 + 6},
    {0x63, Keysym::F1 + 2}, {0x64, Keysym::F1 + 7}, {0x65, Keysym::F1 + 8}, {0x67, Keysym::F1 + 10},
    {0x69, Keysym::F1 + 12}, {0x6A, Keysym::F1 + 15}, {0x6B, Keysym::F1 + 13}, {0x6D, Keysym::F1 + 9},
    {0x6F, Keysym::F1 + 11}, {0x71, Keysym::F1 + 14}, {0x72, Keysym::Help}, {0x73, Keysym::Home},
    {0x74, Keysym::Prior}, {0x75, Keysym::Delete}, {0x76, Keysym::F1 + 3}, {0x77, Keysym::End},
    {0x78, Keysym::F1 + 1}, {0x79, Keysym::Next}, {0x7A, Keysym::F1}, {0x7B, Keysym::Left},
    {0x7C, Keysym::Right}, {0x7D, Keysym::Down}, {0x7E, Keysym::Up},
};

}  // namespace

std::optional<uint32_t> keysymForVirtualKey(uint16_t virtualKey) {
  for (const auto& [key, sym] : virtualKeys)
    if (key == virtualKey) return sym;
  return std::nullopt;
}

uint32_t keysymForCodePoint(char32_t c) {
  switch (c) {
    case U'\r':
    case U'\n':
      return Keysym::Return;
    case U'\t':
      return Keysym::Tab;
    case U'\b':
      return Keysym::BackSpace;
    case 0x1b:
      return Keysym::Escape;
    case 0x7f:
      return Keysym::Delete;
    default:
      break;
  }
  if ((c >= 0x20 && c < 0x7f) || (c >= 0xa0 && c <= 0xff)) return uint32_t(c);
  return 0x01000000u | uint32_t(c);
}

std::vector<uint32_t> modifierKeysyms(uint64_t flags) {
  std::vector<uint32_t> out;
  if (flags & (EventFlags::control | EventFlags::command)) out.push_back(Keysym::Control_L);
  if (flags & EventFlags::option) out.push_back(Keysym::Alt_L);
  if (flags & EventFlags::shift) out.push_back(Keysym::Shift_L);
  return out;
}

TerminalChord terminalChord(const std::string& windowClass, uint16_t virtualKey, uint64_t flags) {
  constexpr uint16_t keyX = 0x07, keyC = 0x08, keyV = 0x09;
  constexpr uint64_t held = EventFlags::command | EventFlags::control | EventFlags::option | EventFlags::shift;
  if ((flags & held) != EventFlags::command) return TerminalChord::none;
  if (virtualKey != keyC && virtualKey != keyX && virtualKey != keyV) return TerminalChord::none;
  std::string lower;
  for (char ch : windowClass) lower += char(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  const bool paste = virtualKey == keyV;
  // xterm and its Unicode launcher copy by selecting: Control+Shift+C is not theirs.
  if (lower == "xterm" || lower == "uxterm") return paste ? TerminalChord::typeClipboard : TerminalChord::copySelection;
  // Terminals whose copy and paste are Control+Shift+C and V; a terminal has nothing to cut, so cut copies.
  static constexpr std::array<std::string_view, 22> shifted = {
      "gnome-terminal", "gnome-terminal-server", "org.gnome.terminal", "kgx", "org.gnome.console", "konsole",
      "org.kde.konsole", "xfce4-terminal", "mate-terminal", "lxterminal", "qterminal", "tilix", "terminator",
      "kitty", "alacritty", "foot", "st", "st-256color", "org.wezfurlong.wezterm", "sakura", "guake", "terminology"};
  for (auto name : shifted)
    if (lower == name) return paste ? TerminalChord::shiftedPaste : TerminalChord::shiftedCopy;
  return TerminalChord::none;
}

bool isModifierKey(uint16_t virtualKey) { return virtualKey >= 0x36 && virtualKey <= 0x3F; }

}  // namespace platform::x11
