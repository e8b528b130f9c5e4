#include "CorvaneCore/Policies/ParkedTabs.h"

#include <algorithm>

namespace corvane {

ParkedTabs::Split ParkedTabs::split(std::span<const Departing> tabs, bool fromPane) {
  Split out;
  for (const Departing& t : tabs) (fromPane && t.floatingPrompt ? out.close : out.park).push_back(t.id);
  return out;
}

ParkedTabs ParkedTabs::parking(std::span<const int64_t> tabs, const std::string& device,
                               HostClock::time_point at) const {
  ParkedTabs next = *this;
  if (tabs.empty()) return next;
  Group& group = next.groups[device];
  group.tabs.insert(tabs.begin(), tabs.end());
  group.since = at;
  for (int64_t t : tabs) next.zoomTaken.erase(t);
  return next;
}

ParkedTabs::Claim ParkedTabs::claiming(const std::string& device) const {
  Claim out{*this, {}, {}};
  auto it = out.parked.groups.find(device);
  if (it == out.parked.groups.end()) return out;
  out.tabs.assign(it->second.tabs.begin(), it->second.tabs.end());
  for (int64_t t : it->second.tabs) {
    if (auto z = out.parked.zoomTaken.find(t); z != out.parked.zoomTaken.end()) {
      out.zoomTaken.insert(*z);
      out.parked.zoomTaken.erase(z);
    }
  }
  out.parked.groups.erase(it);
  return out;
}

std::vector<int64_t> ParkedTabs::zoomDue(HostClock::time_point now) const {
  std::set<int64_t> due;
  for (const auto& [device, group] : groups) {
    if (now - group.since < zoomGrace) continue;
    for (int64_t t : group.tabs) {
      if (!zoomTaken.contains(t)) due.insert(t);
    }
  }
  return {due.begin(), due.end()};
}

ParkedTabs ParkedTabs::notingZoomTaken(int64_t steps, int64_t tab) const {
  ParkedTabs next = *this;
  next.zoomTaken[tab] = steps;
  return next;
}

std::vector<int64_t> ParkedTabs::expired(HostClock::time_point now) const {
  std::vector<int64_t> out;
  for (const auto& [device, group] : groups) {
    if (now - group.since >= lifetime) out.insert(out.end(), group.tabs.begin(), group.tabs.end());
  }
  return out;
}

ParkedTabs ParkedTabs::dropping(std::span<const int64_t> tabs) const {
  ParkedTabs next = *this;
  for (auto it = next.groups.begin(); it != next.groups.end();) {
    for (int64_t t : tabs) it->second.tabs.erase(t);
    it = it->second.tabs.empty() ? next.groups.erase(it) : std::next(it);
  }
  for (int64_t t : tabs) next.zoomTaken.erase(t);
  return next;
}

std::set<int64_t> ParkedTabs::all() const {
  std::set<int64_t> out;
  for (const auto& [device, group] : groups) out.insert(group.tabs.begin(), group.tabs.end());
  return out;
}

}  // namespace corvane
