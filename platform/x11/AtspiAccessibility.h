#pragma once
// The platform's accessibility over AT-SPI 2: the trees that GTK, Qt and
// other toolkits publish on the desktop's accessibility bus, answered in the
// Mac's terms (elements, roles, attributes, actions, notifications). Internal
// to platform/x11; nothing of AT-SPI or GLib shows here.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "platform/Accessibility.h"

namespace platform::x11 {

class X11Windows;

// The Mac's role and subrole for an AT-SPI role (the number libatspi gives).
// `parentRole` tells a menu bar's items from a menu's, `multiLine` a text
// area from a field. Roles without an equivalent answer "AXUnknown".
struct AXRoleNames {
  const char* role = "AXUnknown";
  const char* subrole = nullptr;
};
AXRoleNames axRoleFor(int atspiRole, int parentRole = -1, bool multiLine = false);

// The AX action an AT-SPI action name stands for (case aside: "Press",
// "click", "activate", "ShowMenu", ...); nullptr when none does.
const char* axActionFor(const std::string& atspiAction);

// A menu item's shortcut from its AT-SPI key binding ("<Control>q",
// "Ctrl+Shift+S", GTK's "mnemonic;sequence;accelerator"), as the Mac's menu
// character and modifiers (0 Command alone, Shift 1, Option 2, no Command 8;
// the desktop's Control is the Mac's Command). Nothing for an empty binding.
struct AXShortcut {
  std::string character;
  int64_t modifiers = 0;
  friend bool operator==(const AXShortcut&, const AXShortcut&) = default;
};
std::optional<AXShortcut> axShortcutFor(const std::string& binding);

struct AtspiOptions {
  // Calls whose app does not answer within this fail with -25204, unless an
  // element's own messaging time-out says otherwise.
  double defaultTimeout = 6.0;
  std::function<void(const std::string&)> log;
};

// The binding, when the session has an accessibility bus whose registry
// answers; nothing otherwise (`why` then says why). It starts no bus of its
// own. Window frames, raising and window numbers go through `windows`.
std::shared_ptr<Accessibility> makeAtspiAccessibility(boost::asio::any_io_executor ex,
                                                      std::shared_ptr<X11Windows> windows,
                                                      const AtspiOptions& options, std::string* why = nullptr);

}  // namespace platform::x11
