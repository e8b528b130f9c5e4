#include "CorvaneCore/Agent/IslandPlanner.h"

#include "CorvaneCore/Agent/AgentHandBack.h"
#include "CorvaneCore/JsonRead.h"

namespace corvane {

namespace {

using IK = AgentEventKind;

bool spacedEnough(HostClock::WallTime last, HostClock::WallTime at) {
  return std::chrono::duration<double>(at - last) >= IslandPlanner::updateEvery;
}

HostClock::WallTime plusUpdateEvery(HostClock::WallTime t) {
  return t + std::chrono::duration_cast<HostClock::WallTime::duration>(IslandPlanner::updateEvery);
}

}  // namespace

std::string IslandPlanner::clipped(std::optional<std::string_view> text) {
  return jr::graphemePrefix(jr::trimmed(text.value_or(std::string_view{})), longestText);
}

IslandPush IslandPlanner::update(const Turn& turn) const {
  IslandPush p;
  p.event = IslandPush::Event::update;
  p.ref = turn.ref;
  p.state = turn.state;
  p.mac = mac_;
  return p;
}

std::optional<IslandPush> IslandPlanner::throttled(Turn turn, HostClock::WallTime at) {
  if (spacedEnough(turn.lastSentAt, at)) {
    turn.lastSentAt = at;
    turn.dirty = false;
    turn_ = std::move(turn);
    return update(*turn_);
  }
  turn.dirty = true;
  turn_ = std::move(turn);
  return std::nullopt;
}

std::optional<IslandPush> IslandPlanner::start(std::optional<std::string_view> request, std::string_view ref,
                                               bool humansConnected, HostClock::WallTime at) {
  const std::string_view asked = request.value_or(std::string_view{});
  const std::string message = asked == AgentHandBack::message ? std::string(handBackRequest) : clipped(asked);
  Turn next{std::string(ref), IslandState{IslandPhase::working, "", message, at}, at, false, std::nullopt};
  const bool sameRef = turn_ && turn_->ref == ref;
  turn_ = next;
  if (sameRef) return update(*turn_);
  IslandPush p;
  p.event = IslandPush::Event::start;
  p.ref = next.ref;
  p.state = next.state;
  p.attributes = std::map<std::string, std::string>{{"mac", mac_}, {"request", message}};
  p.mac = mac_;
  if (humansConnected) p.quiet = true;
  else p.alert = IslandAlert{std::string(alertTitle), message};
  return p;
}

std::optional<IslandPush> IslandPlanner::event(AgentEventKind kind, std::optional<std::string_view> text,
                                               std::string_view ref, bool humansConnected, HostClock::WallTime at) {
  if (kind == IK::accepted) return start(text, ref, humansConnected, at);
  if (!turn_ || turn_->ref != ref) return std::nullopt;
  Turn turn = *turn_;
  auto& s = turn.state;
  switch (kind) {
    case IK::step: s.status = clipped(text); return throttled(std::move(turn), at);
    case IK::reply: s.message = clipped(text); return throttled(std::move(turn), at);
    case IK::question:
      s.phase = IslandPhase::asking;
      s.message = clipped(text);
      break;  // at once
    case IK::answered: s.phase = IslandPhase::working; return throttled(std::move(turn), at);
    case IK::error:
      s.phase = IslandPhase::error;
      if (text && !text->empty()) s.message = clipped(text);
      return throttled(std::move(turn), at);
    case IK::done:
      if (s.phase == IslandPhase::working || s.phase == IslandPhase::asking) s.phase = IslandPhase::done;
      turn.endsAt = at + std::chrono::seconds(dismissAfter);
      break;  // at once
    case IK::stopped: s.phase = IslandPhase::stopped; return throttled(std::move(turn), at);
    case IK::reset: {
      s.phase = IslandPhase::stopped;
      turn_.reset();
      IslandPush p;
      p.event = IslandPush::Event::end;
      p.ref = std::string(ref);
      p.state = s;
      p.dismissAfterSeconds = dismissAfter;
      p.mac = mac_;
      return p;
    }
    case IK::takenOver:
      s.phase = IslandPhase::stopped;
      s.status = std::string(takenOverStatus);
      return throttled(std::move(turn), at);
    case IK::thinking: s.status = std::string(thinkingStatus); return throttled(std::move(turn), at);
    default: return std::nullopt;
  }
  turn.lastSentAt = at;
  turn.dirty = false;
  turn_ = std::move(turn);
  return update(*turn_);
}

std::optional<IslandPush> IslandPlanner::tick(HostClock::WallTime at) {
  if (turn_ && turn_->endsAt && at >= *turn_->endsAt) {
    IslandPush p;
    p.event = IslandPush::Event::end;
    p.ref = turn_->ref;
    p.state = turn_->state;
    p.dismissAfterSeconds = 0;
    p.mac = mac_;
    turn_.reset();
    return p;
  }
  return flush(at);
}

std::optional<IslandPush> IslandPlanner::flush(HostClock::WallTime at) {
  if (!turn_ || !turn_->dirty || !spacedEnough(turn_->lastSentAt, at)) return std::nullopt;
  return throttled(*turn_, at);
}

std::optional<std::string> IslandPlanner::ref() const {
  return turn_ ? std::optional(turn_->ref) : std::nullopt;
}

std::optional<IslandState> IslandPlanner::state() const {
  return turn_ ? std::optional(turn_->state) : std::nullopt;
}

std::optional<HostClock::WallTime> IslandPlanner::flushDue() const {
  if (!turn_ || !turn_->dirty) return std::nullopt;
  return plusUpdateEvery(turn_->lastSentAt);
}

std::optional<HostClock::WallTime> IslandPlanner::endsAt() const { return turn_ ? turn_->endsAt : std::nullopt; }

std::optional<HostClock::WallTime> IslandPlanner::nextDue() const {
  auto f = flushDue();
  auto e = endsAt();
  if (f && e) return std::min(*f, *e);
  return f ? f : e;
}

std::string IslandPlanner::sessionRef(const std::optional<std::string>& previous,
                                      std::optional<HostClock::WallTime> endedAt, HostClock::WallTime now,
                                      std::string next) {
  if (previous && endedAt && now - *endedAt < std::chrono::seconds(dismissAfter)) return *previous;
  return next;
}

std::string_view IslandStep::phrase(std::string_view tool) {
  auto has = [&](std::string_view part) { return tool.find(part) != std::string_view::npos; };
  if (tool == "terminal") return "Running a command\u2026";
  if (tool.starts_with("web")) return "Searching the web\u2026";
  if (has("file") || tool == "patch") return "Working with files\u2026";
  if (has("memory") || tool == "session_search") return "Remembering\u2026";
  if (has("vision") || has("image")) return "Looking closer\u2026";
  if (has("todo")) return "Planning\u2026";
  return "Working on the Mac\u2026";
}

}  // namespace corvane
