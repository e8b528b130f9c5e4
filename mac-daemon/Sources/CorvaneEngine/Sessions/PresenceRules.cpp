#include "CorvaneEngine/Sessions/PresenceRules.h"

#include <algorithm>
#include <cmath>

namespace corvane {

std::string_view rawValue(OwnerPhase phase) {
  switch (phase) {
    case OwnerPhase::idle: return "idle";
    case OwnerPhase::agentActing: return "agentActing";
    case OwnerPhase::ownerHasMac: return "ownerHasMac";
  }
  return "idle";
}

std::optional<OwnerPhase> ownerPhaseFrom(std::string_view raw) {
  for (auto phase : {OwnerPhase::idle, OwnerPhase::agentActing, OwnerPhase::ownerHasMac})
    if (rawValue(phase) == raw) return phase;
  return std::nullopt;
}

int64_t OwnerPresence::secondsHeld(HostClock::time_point at) const {
  if (!heldSince) return 0;
  return static_cast<int64_t>(std::llround(HostClock::seconds(at - *heldSince)));
}

std::optional<HostClock::time_point> OwnerPresence::resumesAt() const {
  if (!isHeld() || !lastOwnerInput) return std::nullopt;
  return *lastOwnerInput + HostClock::fromSeconds(quietSeconds);
}

OwnerPresence::Step OwnerPresence::resumed(const std::string& reason, HostClock::time_point at) const {
  OwnerPresence next = *this;
  next.phase = OwnerPhase::agentActing;
  next.heldSince.reset();
  next.graceUntil.reset();
  return {next, Change::resumed(reason, secondsHeld(at))};
}

OwnerPresence::Step OwnerPresence::agentStarted(HostClock::time_point at) const {
  switch (phase) {
    case OwnerPhase::idle: {
      OwnerPresence next = *this;
      next.phase = OwnerPhase::agentActing;
      next.heldSince.reset();
      next.graceUntil.reset();
      return {next, Change::none()};
    }
    case OwnerPhase::ownerHasMac: return resumed("message", at);
    case OwnerPhase::agentActing: break;
  }
  return {*this, Change::none()};
}

OwnerPresence::Step OwnerPresence::ownerInput(HostClock::time_point at) const {
  // Input inside the grace after a resume is not the owner taking the Mac:
  // it leaves everything, the time of the last input included, as it was.
  if (phase == OwnerPhase::agentActing && graceUntil && at < *graceUntil) return {*this, Change::none()};
  OwnerPresence next = *this;
  next.lastOwnerInput = at;
  next.graceUntil.reset();
  if (phase != OwnerPhase::agentActing) return {next, Change::none()};
  next.phase = OwnerPhase::ownerHasMac;
  next.epoch += 1;
  next.heldSince = at;
  return {next, Change::paused()};
}

OwnerPresence::Step OwnerPresence::tick(HostClock::time_point at, bool secureInput) const {
  auto due = resumesAt();
  if (!due || at < *due || secureInput) return {*this, Change::none()};
  // The quiet time has passed: the assistant goes on.
  return resumed("quiet", at);
}

OwnerPresence::Step OwnerPresence::resume(const std::string& reason, HostClock::time_point at, double grace) const {
  if (!isHeld()) return {*this, Change::none()};
  auto step = resumed(reason, at);
  if (grace > 0) step.first.graceUntil = at + HostClock::fromSeconds(grace);
  return step;
}

OwnerPresence::Step OwnerPresence::agentStopped() const {
  if (phase == OwnerPhase::idle) return {*this, Change::none()};
  OwnerPresence next = *this;
  next.phase = OwnerPhase::idle;
  next.heldSince.reset();
  next.graceUntil.reset();
  return {next, isHeld() ? Change::ended() : Change::none()};
}

OwnerInApp OwnerInApp::with(ViewerId id, bool foreground) const {
  OwnerInApp next = *this;
  if (foreground) next.background.erase(id);
  else next.background.insert(id);
  return next;
}

OwnerInApp OwnerInApp::forgetting(ViewerId id) const {
  OwnerInApp next = *this;
  next.background.erase(id);
  return next;
}

bool OwnerInApp::isAway(const std::vector<ViewerId>& humans) const {
  return std::all_of(humans.begin(), humans.end(), [&](ViewerId id) { return background.count(id) > 0; });
}

LocalPresence LocalPresence::with(ViewerId id, bool open, HostClock::time_point at) const {
  LocalPresence next = *this;
  if (open) {
    next.chatOpen.insert(id);
    next.lastInteraction = at;
  } else {
    next.chatOpen.erase(id);
  }
  return next;
}

LocalPresence LocalPresence::interacted(HostClock::time_point at) const {
  LocalPresence next = *this;
  next.lastInteraction = at;
  return next;
}

LocalPresence LocalPresence::ownerTouched(HostClock::time_point at) const {
  LocalPresence next = *this;
  next.lastOwnerInput = at;
  return next;
}

LocalPresence LocalPresence::forgetting(ViewerId id) const {
  LocalPresence next = *this;
  next.chatOpen.erase(id);
  return next;
}

bool LocalPresence::isPresent(const std::vector<ViewerId>& locals, bool screenLocked, HostClock::time_point at) const {
  if (locals.empty() || screenLocked) return false;
  if (!lastOwnerInput || at - *lastOwnerInput >= ownerIdleLimit) return false;
  for (ViewerId id : locals)
    if (chatOpen.count(id)) return true;
  return lastInteraction && at - *lastInteraction < interactionWindow;
}

}  // namespace corvane
