#pragma once
// What to do next while a new window's kind is still being read: a window whose kind cannot be read,
// or is not read in time, still becomes a tab; only one read as floating is handled as a panel.
#include <chrono>
#include <cstdint>
#include <variant>

namespace corvane {

struct TabAdoption {
  static constexpr std::chrono::milliseconds retryDelay{150};

  // The reading is final; `floats` when the window is a dialog or tool.
  struct Settled {
    bool floats = false;
    friend bool operator==(const Settled&, const Settled&) = default;
  };
  // Not readable yet.
  struct Pending {
    friend bool operator==(const Pending&, const Pending&) = default;
  };
  struct Failed {
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  using Reading = std::variant<Settled, Pending, Failed>;

  enum class Step : uint8_t { openTab, floats, readAgain };

  // `expired`: the time for reading ran out. readAgain comes after retryDelay.
  static constexpr Step step(const Reading& reading, bool expired) {
    if (const auto* settled = std::get_if<Settled>(&reading)) return settled->floats ? Step::floats : Step::openTab;
    if (std::holds_alternative<Pending>(reading) && !expired) return Step::readAgain;
    return Step::openTab;
  }
};

}  // namespace corvane
