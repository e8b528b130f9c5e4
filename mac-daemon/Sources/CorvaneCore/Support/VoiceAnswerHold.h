#pragma once
// Holds the assistant's reply to a voice turn until the device reports the words it actually spoke
// (or `wait` has passed), so that the lock screen and the push show what was said. Events that
// arrive meanwhile wait behind the reply. A plain value: each step returns what to deliver now, in
// order; the owner delivers it and schedules `expire`.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CorvaneCore/Agent/IslandPlanner.h"
#include "CorvaneCore/HostClock.h"

namespace corvane {

struct VoiceAnswerHold {
  static constexpr HostClock::duration wait = std::chrono::seconds(6);

  struct Island {
    IslandEvent event;
    bool operator==(const Island&) const = default;
  };
  struct Push {
    std::string text;
    bool operator==(const Push&) const = default;
  };
  // An event for the live activity, or the text of a push notification.
  using Output = std::variant<Island, Push>;

  // The reply being held (named apart from the `reply` step).
  std::optional<IslandEvent> heldReply;
  bool pushes = false;
  std::vector<IslandEvent> held;
  std::optional<HostClock::time_point> deadline;

  bool isHolding() const { return heldReply.has_value(); }

  // Releases a reply held before (with its own text), then holds this one until `at` + `wait`.
  std::vector<Output> reply(const IslandEvent& event, bool push, HostClock::time_point at);
  // Releases a held reply with its own text.
  std::vector<Output> flush();
  // The event at once, or behind the held reply.
  std::vector<Output> later(const IslandEvent& event);
  // The words the device spoke: releases the held reply with them (trimmed); blank words change nothing.
  std::vector<Output> spoken(std::string_view text);
  // Releases the held reply with its own text once `at` reaches the deadline.
  std::vector<Output> expire(HostClock::time_point at);

  bool operator==(const VoiceAnswerHold&) const = default;

 private:
  std::vector<Output> release(std::string text);
};

}  // namespace corvane
