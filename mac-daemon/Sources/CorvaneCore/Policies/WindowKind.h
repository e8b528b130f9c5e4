#pragma once
// What a Mac window is before it becomes a tab: a full window with a tab of its own, a dialog, or a
// tool palette. Read from its minimize button, resizability, layer and accessibility subrole.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "CorvaneCore/Policies/MinimizeState.h"

namespace corvane {

struct WindowKind {
  enum Value : uint8_t { tab, dialog, tool };
  static constexpr std::array<Value, 3> allCases{tab, dialog, tool};
  // Subroles that make a window on the floating layer a tool palette.
  static constexpr std::array<std::string_view, 2> floatingSubroles{"AXFloatingWindow", "AXSystemFloatingWindow"};
  // The window server's layer of floating panels.
  static constexpr int64_t floatingLayer = 3;

  constexpr WindowKind(Value v) : value(v) {}
  constexpr operator Value() const { return value; }

  // The case whose raw value is exactly `raw`; nothing for any other text.
  static constexpr std::optional<WindowKind> fromRaw(std::string_view raw) {
    for (Value v : allCases) {
      if (WindowKind(v).raw() == raw) return WindowKind(v);
    }
    return std::nullopt;
  }
  constexpr std::string_view raw() const {
    switch (value) {
      case tab: return "tab";
      case dialog: return "dialog";
      case tool: break;
    }
    return "tool";
  }
  // The kind's name in log lines.
  constexpr std::string_view logText() const {
    switch (value) {
      case tab: return "aba";
      case dialog: return "diálogo";
      case tool: break;
    }
    return "ferramenta";
  }
  // Dialogs and tools float over their app's windows; tabs do not.
  constexpr bool isFloating() const { return value != tab; }

  // A window with a working or unreadable minimize button is a tab; one without a minimize button is a
  // tab unless it is known not to resize. The rest are tools when they float on layer 3 with a floating
  // subrole, otherwise dialogs.
  static constexpr WindowKind of(int64_t layer, std::optional<std::string_view> subrole, MinimizeState minimize,
                                 std::optional<bool> resizable) {
    switch (minimize.value) {
      case MinimizeState::enabled:
      case MinimizeState::unknown: return tab;
      case MinimizeState::absent:
        if (!resizable || *resizable) return tab;
        break;
      case MinimizeState::disabled: break;
    }
    if (layer == floatingLayer && subrole) {
      for (std::string_view s : floatingSubroles) {
        if (*subrole == s) return tool;
      }
    }
    return dialog;
  }
  // Whether the facts are complete enough to decide: an unreadable button never is, a missing one only
  // once resizability is known.
  static constexpr bool isSettled(MinimizeState minimize, std::optional<bool> resizable) {
    switch (minimize.value) {
      case MinimizeState::enabled:
      case MinimizeState::disabled: return true;
      case MinimizeState::absent: return resizable.has_value();
      case MinimizeState::unknown: break;
    }
    return false;
  }

  Value value;
};

}  // namespace corvane
