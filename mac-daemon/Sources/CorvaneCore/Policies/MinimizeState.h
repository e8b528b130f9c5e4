#pragma once
// The reading of a window's minimize button, as the window-event layer finds it through accessibility.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane {

struct MinimizeState {
  enum Value : uint8_t { enabled, disabled, absent, unknown };
  static constexpr std::array<Value, 4> allCases{enabled, disabled, absent, unknown};

  constexpr MinimizeState(Value v) : value(v) {}
  constexpr operator Value() const { return value; }

  // The case whose raw value is exactly `raw`; nothing for any other text.
  static constexpr std::optional<MinimizeState> fromRaw(std::string_view raw) {
    for (Value v : allCases) {
      if (MinimizeState(v).raw() == raw) return MinimizeState(v);
    }
    return std::nullopt;
  }
  constexpr std::string_view raw() const {
    switch (value) {
      case enabled: return "enabled";
      case disabled: return "disabled";
      case absent: return "absent";
      case unknown: break;
    }
    return "unknown";
  }
  // The state's name in log lines.
  constexpr std::string_view logText() const {
    switch (value) {
      case enabled: return "ativo";
      case disabled: return "desligado";
      case absent: return "ausente";
      case unknown: break;
    }
    return "desconhecido";
  }

  Value value;
};

}  // namespace corvane
