#pragma once
// One line of the assistant worker's activity log: the process started, it
// became ready, a turn began or ended, the model thought, a tool ran, the
// reasoning effort changed, an error came, or the judge gave a verdict. A record
// lives only in memory: it is shown in the settings panel, never stored or sent.
#include <boost/json/object.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/HostClock.h"

namespace corvane {

struct AgentActivity {
  enum class Kind { process, ready, turnStarted, thinking, toolStarted, toolFinished, turnEnded, error, effort, judge };
  static constexpr std::size_t kindCount = 10;

  // A random (version 4) UUID in its 36-character text form.
  std::string id;
  Kind kind = Kind::process;
  std::optional<std::string> turn;
  std::string text;
  std::optional<std::string> detail;
  std::optional<int64_t> milliseconds;
  HostClock::WallTime at;

  // A record with a fresh id; `at` defaults to the clock's calendar time now.
  AgentActivity(Kind kind, std::optional<std::string> turn, std::string text,
                std::optional<std::string> detail = std::nullopt, std::optional<int64_t> milliseconds = std::nullopt,
                std::optional<HostClock::WallTime> at = std::nullopt);

  // The record a worker event makes ("thinking", "thinking_level", "tool"), stamped now; nothing
  // for any other event. Values of the wrong type count as absent and never prevent the record.
  static std::optional<AgentActivity> from(std::string_view event, std::optional<std::string> turn,
                                           const boost::json::object& object);

  static std::string_view rawValue(Kind kind);
  // Exact, case-sensitive.
  static std::optional<Kind> kindFrom(std::string_view raw);

  static std::string newId();

  friend bool operator==(const AgentActivity&, const AgentActivity&) = default;
};

}  // namespace corvane
