#pragma once
// The kind recorded for a tab or notice that shows a prompt or panel; its raw value is what the wire
// carries as a tab's or prompt's "kind".
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "CorvaneCore/Policies/WindowKind.h"

namespace corvane {

struct PromptKind {
  enum Value : uint8_t { system, dialog, tool };
  static constexpr std::array<Value, 3> allCases{system, dialog, tool};

  constexpr PromptKind(Value v) : value(v) {}
  constexpr operator Value() const { return value; }

  // The case whose raw value is exactly `raw`; nothing for any other text.
  static constexpr std::optional<PromptKind> fromRaw(std::string_view raw) {
    for (Value v : allCases) {
      if (PromptKind(v).raw() == raw) return PromptKind(v);
    }
    return std::nullopt;
  }
  constexpr std::string_view raw() const {
    switch (value) {
      case system: return "system";
      case dialog: return "dialog";
      case tool: break;
    }
    return "tool";
  }
  // The kind's name in log lines.
  constexpr std::string_view logText() const {
    switch (value) {
      case system: return "do sistema";
      case dialog: return "diálogo";
      case tool: break;
    }
    return "ferramenta";
  }
  constexpr bool isFloating() const { return value != system; }

  static constexpr PromptKind forPrompt(bool isSystem) { return isSystem ? system : dialog; }
  // A panel shown with a tab: a tool palette stays a tool, anything else (or an unread kind) is a dialog.
  static constexpr PromptKind forPanel(std::optional<WindowKind> kind) {
    return kind && kind->value == WindowKind::tool ? tool : dialog;
  }

  Value value;
};

}  // namespace corvane
