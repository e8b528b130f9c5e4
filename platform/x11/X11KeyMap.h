#pragma once
// The Mac's virtual key codes and modifier flags as X keysyms. Pure tables:
// which physical key of the current keymap types a keysym is the event tap's
// business.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::x11 {

// The keysym of a Mac virtual key (the US layout's key at that place);
// nothing for keys without an X equivalent (the fn key).
std::optional<uint32_t> keysymForVirtualKey(uint16_t virtualKey);
// The keysym that types one Unicode code point: Latin-1 keysyms stand for
// themselves, the rest are the 0x01000000 range; control characters map onto
// their keys (return, tab, backspace, escape).
uint32_t keysymForCodePoint(char32_t c);
// The modifier keysyms the Mac's flags hold, in press order. The Mac's
// command key is the Linux desktop's control key: its shortcuts (copy, paste,
// undo) are control chords there.
std::vector<uint32_t> modifierKeysyms(uint64_t flags);
// What the Mac's copy, cut and paste chords (Command with C, X or V) are in a
// terminal emulator, where Control-C interrupts: its own copy and paste
// chords (Control+Shift+C and V), or, in xterm, which has none, taking its
// selection onto the clipboard and typing the clipboard's text. `none` for
// every other chord, window class or key.
enum class TerminalChord { none, shiftedCopy, shiftedPaste, copySelection, typeClipboard };
// `windowClass` is WM_CLASS's class part ("XTerm", "Gnome-terminal", "konsole").
TerminalChord terminalChord(const std::string& windowClass, uint16_t virtualKey, uint64_t flags);

// Whether the virtual key is a modifier key (its flagsChanged event presses
// or lets go of it).
bool isModifierKey(uint16_t virtualKey);

// X keysyms the tables use.
namespace Keysym {
inline constexpr uint32_t Return = 0xff0d, Tab = 0xff09, BackSpace = 0xff08, Escape = 0xff1b, Delete = 0xffff;
inline constexpr uint32_t Shift_L = 0xffe1, Shift_R = 0xffe2, Control_L = 0xffe3, Control_R = 0xffe4;
inline constexpr uint32_t Caps_Lock = 0xffe5, Alt_L = 0xffe9, Alt_R = 0xffea, Super_L = 0xffeb;
inline constexpr uint32_t Left = 0xff51, Up = 0xff52, Right = 0xff53, Down = 0xff54;
inline constexpr uint32_t Home = 0xff50, End = 0xff57, Prior = 0xff55, Next = 0xff56, Help = 0xff6a;
inline constexpr uint32_t F1 = 0xffbe;
inline constexpr uint32_t KP_0 = 0xffb0, KP_Enter = 0xff8d, KP_Decimal = 0xffae, KP_Multiply = 0xffaa;
inline constexpr uint32_t KP_Add = 0xffab, KP_Subtract = 0xffad, KP_Divide = 0xffaf, KP_Equal = 0xffbd;
inline constexpr uint32_t Clear = 0xff0b;
inline constexpr uint32_t AudioRaiseVolume = 0x1008ff13, AudioLowerVolume = 0x1008ff11, AudioMute = 0x1008ff12;
}  // namespace Keysym

}  // namespace platform::x11
