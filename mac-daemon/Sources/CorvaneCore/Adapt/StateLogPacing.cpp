#include "CorvaneCore/Adapt/StateLogPacing.h"

namespace corvane {

bool StateLogPacing::pace(std::string_view slot, std::optional<std::string_view> key, bool isWatched, double denseFor,
                          HostClock::time_point at) {
  auto it = marks.find(slot);
  if (!key) {
    if (it != marks.end()) marks.erase(it);
    return false;
  }
  if (it != marks.end() && it->second.key == *key) {
    if (!isWatched) return false;
    double age = HostClock::seconds(at - it->second.changedAt);
    double spacing = age < denseFor ? denseInterval - tickSlack : heartbeat - tickSlack;
    if (HostClock::seconds(at - it->second.loggedAt) >= spacing) {
      it->second.loggedAt = at;
      return true;
    }
    return false;
  }
  Mark mark{std::string(*key), at, at};
  if (it != marks.end()) {
    it->second = std::move(mark);
  } else {
    marks.emplace(std::string(slot), std::move(mark));
  }
  return true;
}

std::pair<StateLogPacing, bool> StateLogPacing::pacing(std::string_view slot, std::optional<std::string_view> key,
                                                       bool isWatched, double denseFor,
                                                       HostClock::time_point at) const& {
  StateLogPacing p = *this;
  bool due = p.pace(slot, key, isWatched, denseFor, at);
  return {std::move(p), due};
}

std::pair<StateLogPacing, bool> StateLogPacing::pacing(std::string_view slot, std::optional<std::string_view> key,
                                                       bool isWatched, double denseFor, HostClock::time_point at) && {
  bool due = pace(slot, key, isWatched, denseFor, at);
  return {std::move(*this), due};
}

std::pair<TrailingThrottle, TrailingThrottle::Decision> TrailingThrottle::offering(HostClock::time_point at) const {
  if (isPending) return {*this, {Decision::alreadyPending, 0}};
  if (!lastAt) return {{interval, at, false}, {Decision::now, 0}};
  double elapsed = HostClock::seconds(at - *lastAt);
  if (elapsed >= interval) return {{interval, at, false}, {Decision::now, 0}};
  return {{interval, lastAt, true}, {Decision::later, interval - elapsed}};
}

}  // namespace corvane
