#pragma once
// The planning core of the assistant's live activity on the owner's phone: it
// takes the assistant's events for the current turn and the time, keeps the
// activity's state and says which push is due (a start, an update at most every
// 15 s unless it cannot wait, an end after a reset or 300 s after the work
// finished). A plain value: no clock, no timer, no lock; its owner serialises
// calls and passes the time in.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/Agent/IslandPush.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Records/AgentWire.h"

namespace corvane {

// One assistant event as the planner sees it.
struct IslandEvent {
  AgentEventKind kind = AgentEventKind::accepted;
  std::optional<std::string> text;
  std::string ref;  // the live activity the event belongs to
  bool humansConnected = false;
  bool operator==(const IslandEvent&) const = default;
};

class IslandPlanner {
 public:
  static constexpr std::chrono::duration<double> updateEvery{15.0};
  static constexpr int64_t dismissAfter = 300;  // seconds
  static constexpr std::size_t longestText = 200;  // characters
  static constexpr std::string_view thinkingStatus = "Thinking\u2026";
  static constexpr std::string_view takenOverStatus = "You took over the Mac";
  static constexpr std::string_view handBackRequest = "Continuing the task you handed back";
  static constexpr std::string_view alertTitle = "Rodazi";

  explicit IslandPlanner(std::string mac) : mac_(std::move(mac)) {}

  // The push to send now for the event, or none.
  std::optional<IslandPush> event(AgentEventKind kind, std::optional<std::string_view> text, std::string_view ref,
                                  bool humansConnected, HostClock::WallTime at);
  std::optional<IslandPush> event(const IslandEvent& e, HostClock::WallTime at) {
    return event(e.kind, e.text, e.ref, e.humansConnected, at);
  }
  // Called once `nextDue` has come: the end of a finished turn, the held update, or none.
  std::optional<IslandPush> tick(HostClock::WallTime at);
  // The held update when it is due; never ends a turn.
  std::optional<IslandPush> flush(HostClock::WallTime at);

  const std::string& mac() const { return mac_; }
  std::optional<std::string> ref() const;
  std::optional<IslandState> state() const;
  std::optional<HostClock::WallTime> flushDue() const;
  std::optional<HostClock::WallTime> endsAt() const;
  std::optional<HostClock::WallTime> nextDue() const;

  // Consecutive requests share one live activity while the next comes less than 300 s after the
  // previous one ended: `previous` then, otherwise `next`.
  static std::string sessionRef(const std::optional<std::string>& previous,
                                std::optional<HostClock::WallTime> endedAt, HostClock::WallTime now,
                                std::string next);

  // Trimmed of white space and line breaks, then at most 200 characters, nothing added.
  static std::string clipped(std::optional<std::string_view> text);

  bool operator==(const IslandPlanner&) const = default;

 private:
  struct Turn {
    std::string ref;
    IslandState state;
    HostClock::WallTime lastSentAt{};
    bool dirty = false;
    std::optional<HostClock::WallTime> endsAt;
    bool operator==(const Turn&) const = default;
  };

  std::optional<IslandPush> start(std::optional<std::string_view> request, std::string_view ref,
                                  bool humansConnected, HostClock::WallTime at);
  std::optional<IslandPush> throttled(Turn turn, HostClock::WallTime at);
  IslandPush update(const Turn& turn) const;

  std::string mac_;
  std::optional<Turn> turn_;
};

namespace IslandStep {
// A short status phrase for the tool the assistant is using.
std::string_view phrase(std::string_view tool);
}  // namespace IslandStep

}  // namespace corvane
