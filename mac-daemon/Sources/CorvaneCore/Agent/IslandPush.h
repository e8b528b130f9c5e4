#pragma once
// One push of the assistant's live activity on the owner's devices: what the
// host sends to the cloud service, which delivers it to the lock screen.
#include <boost/json/object.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/HostClock.h"

namespace corvane {

enum class IslandPhase { working, asking, done, stopped, error };

namespace IslandPhases {
std::string_view rawValue(IslandPhase p);
std::optional<IslandPhase> from(std::string_view raw);
}  // namespace IslandPhases

// The content state of the activity.
struct IslandState {
  IslandPhase phase = IslandPhase::working;
  std::string status;
  std::string message;
  HostClock::WallTime since{};

  // "phase", "status", "message", and "since" in whole seconds since 1970 (the fraction dropped).
  boost::json::object wire() const;
  bool operator==(const IslandState&) const = default;
};

struct IslandAlert {
  std::string title;
  std::string body;
  bool operator==(const IslandAlert&) const = default;
};

struct IslandPush {
  enum class Event { start, update, end };

  Event event = Event::start;
  std::string ref;
  IslandState state;
  std::optional<std::map<std::string, std::string>> attributes;
  std::optional<IslandAlert> alert;
  std::optional<int64_t> dismissAfterSeconds;
  std::string mac;
  bool quiet = false;

  static std::string_view rawValue(Event e);
  // "event", "ref", "state"; "mac" when not empty; "quiet" only when true;
  // "attributes", "alert" and "dismissAfterSeconds" when set.
  boost::json::object wire() const;
  bool operator==(const IslandPush&) const = default;
};

}  // namespace corvane
