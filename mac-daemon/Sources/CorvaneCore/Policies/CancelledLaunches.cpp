#include "CorvaneCore/Policies/CancelledLaunches.h"

namespace corvane {

std::string CancelledLaunches::openKey(int64_t windowId, uint64_t viewerId) {
  return std::to_string(windowId) + "#" + std::to_string(viewerId);
}

CancelledLaunches CancelledLaunches::pruned(HostClock::time_point now) const {
  CancelledLaunches next;
  for (const auto& [key, at] : marks) {
    if (now - at < lifetime) next.marks.emplace(key, at);
  }
  return next;
}

CancelledLaunches CancelledLaunches::marking(const std::string& key, HostClock::time_point now) const {
  CancelledLaunches next = pruned(now);
  next.marks[key] = now;
  return next;
}

bool CancelledLaunches::isCancelled(const std::string& key, HostClock::time_point now) const {
  auto it = marks.find(key);
  return it != marks.end() && now - it->second < lifetime;
}

CancelledLaunches CancelledLaunches::clearing(const std::string& key, HostClock::time_point now) const {
  CancelledLaunches next = pruned(now);
  next.marks.erase(key);
  return next;
}

CancelledLaunches::Consumed CancelledLaunches::consuming(const std::string& key, HostClock::time_point now) const {
  return {isCancelled(key, now), clearing(key, now)};
}

}  // namespace corvane
