#pragma once
// The rules behind the owner's presence, as values: whether the assistant may
// act or is held because the owner uses the Mac (`OwnerPresence`), which
// devices have their app in the background (`OwnerInApp`), and whether the
// owner sits at the Mac as the on-Mac companion sees it (`LocalPresence`).
// Each step returns a new value; nothing here reads a clock.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneEngine/Core/EngineCore.h"

namespace corvane {

// The phase's text: its case name ("idle", "agentActing", "ownerHasMac").
std::string_view rawValue(OwnerPhase phase);
// The phase a text names; none for any other text.
std::optional<OwnerPhase> ownerPhaseFrom(std::string_view raw);

struct OwnerPresence {
  static constexpr double defaultQuietSeconds = 10;
  static constexpr double continueGraceSeconds = 2;

  struct Change {
    enum class Kind { none, paused, ended, resumed };
    Kind kind = Kind::none;
    std::string reason;   // resumed only
    int64_t seconds = 0;  // resumed only: how long the assistant was held
    bool operator==(const Change&) const = default;
    static Change none() { return {}; }
    static Change paused() { return {Kind::paused, {}, 0}; }
    static Change ended() { return {Kind::ended, {}, 0}; }
    static Change resumed(std::string reason, int64_t seconds) { return {Kind::resumed, std::move(reason), seconds}; }
  };
  using Step = std::pair<OwnerPresence, Change>;

  OwnerPhase phase = OwnerPhase::idle;
  int64_t epoch = 0;  // counts pauses
  std::optional<HostClock::time_point> lastOwnerInput;
  std::optional<HostClock::time_point> heldSince;
  double quietSeconds = defaultQuietSeconds;
  std::optional<HostClock::time_point> graceUntil;

  bool operator==(const OwnerPresence&) const = default;

  bool isHeld() const { return phase == OwnerPhase::ownerHasMac; }
  // While held: the last owner input plus the quiet time, when the assistant
  // goes on by itself (later owner input moves it).
  std::optional<HostClock::time_point> resumesAt() const;
  // Whole seconds since the pause began, halves away from zero; 0 without one.
  int64_t secondsHeld(HostClock::time_point at) const;

  Step agentStarted(HostClock::time_point at) const;
  Step ownerInput(HostClock::time_point at) const;
  Step tick(HostClock::time_point at, bool secureInput) const;
  // `grace`: seconds during which owner input does not pause again.
  Step resume(const std::string& reason, HostClock::time_point at, double grace) const;
  Step agentStopped() const;

 private:
  // Back to acting: the pause and any grace are over.
  Step resumed(const std::string& reason, HostClock::time_point at) const;
};

// The connections whose device app is in the background.
struct OwnerInApp {
  std::set<ViewerId> background;
  bool operator==(const OwnerInApp&) const = default;

  OwnerInApp with(ViewerId id, bool foreground) const;
  OwnerInApp forgetting(ViewerId id) const;
  // Away with no human connection, else when every one of them is in the background.
  bool isAway(const std::vector<ViewerId>& humans) const;
};

// The owner at the Mac, as the companion application sees it.
struct LocalPresence {
  static constexpr HostClock::duration ownerIdleLimit = std::chrono::seconds(120);
  static constexpr HostClock::duration interactionWindow = std::chrono::seconds(180);

  std::set<ViewerId> chatOpen;
  std::optional<HostClock::time_point> lastInteraction;
  std::optional<HostClock::time_point> lastOwnerInput;
  bool operator==(const LocalPresence&) const = default;

  LocalPresence with(ViewerId id, bool open, HostClock::time_point at) const;
  LocalPresence interacted(HostClock::time_point at) const;
  LocalPresence ownerTouched(HostClock::time_point at) const;
  LocalPresence forgetting(ViewerId id) const;
  bool isPresent(const std::vector<ViewerId>& locals, bool screenLocked, HostClock::time_point at) const;
};

}  // namespace corvane
