#include "TethraView/ViewInput.h"

#include <array>
#include <utility>

namespace tethra::view {

namespace {

std::optional<std::string_view> namedKey(int key) {
  static constexpr std::array<std::pair<int, std::string_view>, 15> names{{
      {Qt::Key_Return, "return"},  {Qt::Key_Enter, "enter"},      {Qt::Key_Backspace, "delete"},
      {Qt::Key_Delete, "forwarddelete"}, {Qt::Key_Escape, "escape"}, {Qt::Key_Tab, "tab"},
      {Qt::Key_Backtab, "tab"},    {Qt::Key_Left, "left"},        {Qt::Key_Right, "right"},
      {Qt::Key_Up, "up"},          {Qt::Key_Down, "down"},        {Qt::Key_Home, "home"},
      {Qt::Key_End, "end"},        {Qt::Key_PageUp, "pageup"},    {Qt::Key_PageDown, "pagedown"},
  }};
  for (const auto& [k, name] : names)
    if (k == key) return name;
  return std::nullopt;
}

std::vector<std::string> macModifiers(Qt::KeyboardModifiers m, bool withShift) {
  std::vector<std::string> out;
  if (m & Qt::ControlModifier) out.emplace_back("cmd");
  if (m & Qt::MetaModifier) out.emplace_back("ctrl");
  if (m & Qt::AltModifier) out.emplace_back("option");
  if (withShift && (m & Qt::ShiftModifier)) out.emplace_back("shift");
  return out;
}

}  // namespace

std::optional<KeyAction> keyAction(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case 0:
      return std::nullopt;
    default: break;
  }
  const bool chorded = modifiers & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier);
  if (auto name = namedKey(key)) {
    KeyAction a{KeyAction::Kind::key, {}, std::string(*name), macModifiers(modifiers, true)};
    if (key == Qt::Key_Backtab && (a.modifiers.empty() || a.modifiers.back() != "shift"))
      a.modifiers.emplace_back("shift");
    return a;
  }
  if (key >= Qt::Key_F1 && key <= Qt::Key_F19)
    return KeyAction{KeyAction::Kind::key, {}, "f" + std::to_string(key - Qt::Key_F1 + 1),
                     macModifiers(modifiers, true)};
  if (key == Qt::Key_Space && chorded)
    return KeyAction{KeyAction::Kind::key, {}, "space", macModifiers(modifiers, true)};
  if (chorded) {
    // A shortcut: the key by its plain character (Qt names printable keys by their ASCII code).
    if (key > 0x20 && key < 0x7f) {
      char c = char(key);
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
      return KeyAction{KeyAction::Kind::key, {}, std::string(1, c), macModifiers(modifiers, true)};
    }
    return std::nullopt;
  }
  // Typed characters, as the keyboard layout made them; control characters send nothing.
  QString typed;
  for (QChar ch : text)
    if (!ch.isNull() && ch.unicode() >= 0x20 && ch.unicode() != 0x7f) typed += ch;
  if (typed.isEmpty()) return std::nullopt;
  return KeyAction{KeyAction::Kind::text, typed.toStdString(), {}, {}};
}

std::optional<WheelAction> wheelAction(double angleX, double angleY, double pixelsX, double pixelsY,
                                       Qt::KeyboardModifiers modifiers) {
  const bool touchpad = pixelsX != 0 || pixelsY != 0;
  if (modifiers & Qt::ControlModifier) {
    // Pinch-less zoom: the vertical turn alone.
    const double notches = angleY / 120;
    if (notches == 0) return std::nullopt;
    return WheelAction{true, 0, 0, notches * zoomPerNotch};
  }
  const double dx = touchpad ? pixelsX : angleX / 120 * pointsPerNotch;
  const double dy = touchpad ? pixelsY : angleY / 120 * pointsPerNotch;
  if (dx == 0 && dy == 0) return std::nullopt;
  return WheelAction{false, dx, dy, 0};
}

}  // namespace tethra::view
