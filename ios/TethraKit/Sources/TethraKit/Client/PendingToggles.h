#pragma once
// The values the user has just switched on the Mac's quick controls, shown at
// once until the Mac reports agreeing or a short window has passed. A plain
// value: every operation returns a new one. Main thread only.
#include <chrono>
#include <map>
#include <optional>
#include <string_view>

#include "CorvaneCore/HostClock.h"

namespace tethra {

struct ControlCenterState;
struct ControlCommand;

struct PendingToggles {
  enum class Key { wifi, bluetooth, dark };
  // Instants of the clock that counts the device's sleep: a value switched before a sleep is
  // older by the sleep on waking.
  using Time = corvane::SleepCountingClock::time_point;
  using Actual = std::map<Key, bool>;
  // The longest a switched value outlives a prune without the Mac agreeing (inclusive).
  static constexpr std::chrono::seconds life{3};
  // When the owner looks again after a tap, so that a value the Mac never confirms falls back.
  static constexpr std::chrono::milliseconds recheck{3100};
  static constexpr Key allKeys[] = {Key::wifi, Key::bluetooth, Key::dark};

  std::map<Key, bool> values;
  std::map<Key, Time> since;

  static std::string_view wireText(Key key);
  static std::optional<Key> keyFrom(std::string_view word);
  // The command that asks the Mac for `on` under `key`.
  static ControlCommand command(Key key, bool on);
  // The Mac's reported Wi-Fi power, Bluetooth power and dark appearance; a power the
  // state does not report is left out, a missing appearance is light.
  static Actual actual(const ControlCenterState& state);

  // The pending value of `key` when there is one, else the Mac's.
  bool value(Key key, bool actual) const;
  // `key` switched to `on` at `at`, replacing an earlier switch of it and restarting its window.
  PendingToggles setting(Key key, bool on, Time at) const;
  // Drops each value the Mac confirms and each older than `life` at `at`.
  PendingToggles pruned(const Actual& actual, Time at) const;
  friend bool operator==(const PendingToggles&, const PendingToggles&) = default;
};

}  // namespace tethra
