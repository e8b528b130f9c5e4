#pragma once
// What the keyboard and the mouse wheel of `tethra view` send to the Mac, as
// the kit's input calls (`sendText`, `sendKey`, `sendScroll`, `sendZoom`)
// take them. Typed characters go as text; named keys, and characters typed
// with Ctrl, Alt or Super held, go as keys with their modifiers. The keys
// sit where a Linux keyboard has them: Ctrl is the Mac's Command (Ctrl+C
// copies), Super its Control, Alt its Option.
#include <Qt>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tethra::view {

struct KeyAction {
  enum class Kind { text, key };
  Kind kind = Kind::text;
  std::string text;                    // for text
  std::string key;                     // for a key: its name ("return", "a", "f5")
  std::vector<std::string> modifiers;  // for a key: "cmd", "ctrl", "option", "shift"
  friend bool operator==(const KeyAction&, const KeyAction&) = default;
};

// Nothing for keys that send nothing (a modifier alone, a key the Mac has no name for).
std::optional<KeyAction> keyAction(int key, Qt::KeyboardModifiers modifiers, const QString& text);

// One step of the wheel: points to scroll by, or the magnification of a zoom (Ctrl held).
struct WheelAction {
  bool zoom = false;
  double dx = 0, dy = 0;  // scroll, in points; positive dy moves the content down, as a finger dragging down does
  double delta = 0;       // zoom: the magnification to add (0.1 per notch)
  friend bool operator==(const WheelAction&, const WheelAction&) = default;
};
// `angle` is the wheel's turn in eighths of a degree (120 a notch), `pixels` a touchpad's
// travel when it gives one; nothing when neither moves.
std::optional<WheelAction> wheelAction(double angleX, double angleY, double pixelsX, double pixelsY,
                                       Qt::KeyboardModifiers modifiers);

constexpr double pointsPerNotch = 40;
constexpr double zoomPerNotch = 0.1;

}  // namespace tethra::view
