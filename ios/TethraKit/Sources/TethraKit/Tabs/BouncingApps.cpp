#include "TethraKit/Tabs/BouncingApps.h"

#include <algorithm>
#include <cmath>

namespace tethra {

std::string BouncingApps::key(const std::optional<std::string>& bundleId, std::string_view name) {
  if (bundleId && !bundleId->empty()) return *bundleId;
  return std::string(namePrefix) + std::string(name);
}

BouncingApps BouncingApps::requesting(const std::optional<std::string>& bundleId, std::string_view name, Time at,
                                      const Keys& open) const {
  auto k = key(bundleId, name);
  if (k.starts_with(deskPrefix) || open.count(k)) return *this;
  BouncingApps next = superseding();
  auto it = std::find_if(next.apps.begin(), next.apps.end(), [&](const BouncingApp& a) { return a.key == k; });
  if (it != next.apps.end()) it->superseded = false;
  else next.apps.push_back({k, std::string(name), at, false, false});
  return next;
}

BouncingApps BouncingApps::starting(const std::optional<std::string>& bundleId, std::string_view name, Time at,
                                    const Keys& open) const {
  auto k = key(bundleId, name);
  BouncingApps next = *this;
  bool found = false;
  for (auto& a : next.apps)
    if (a.key == k) {
      a.fromMac = true;
      found = true;
    }
  if (!found && !open.count(k)) next.apps.push_back({k, std::string(name), at, false, true});
  return next;
}

BouncingApps BouncingApps::stopping(const std::optional<std::string>& bundleId, std::string_view name) const {
  return showing(key(bundleId, name));
}

BouncingApps BouncingApps::showing(const std::optional<std::string>& k) const {
  if (!k) return *this;
  BouncingApps next = *this;
  std::erase_if(next.apps, [&](const BouncingApp& a) { return a.key == *k; });
  return next;
}

BouncingApps BouncingApps::superseding() const {
  BouncingApps next = *this;
  for (auto& a : next.apps) a.superseded = true;
  return next;
}

BouncingApps BouncingApps::arriving(const std::map<int64_t, std::string>& keysByTab, int64_t front) const {
  Keys arrived;
  for (const auto& [tab, k] : keysByTab)
    if (tab != front) arrived.insert(k);
  BouncingApps next = *this;
  std::erase_if(next.apps, [&](const BouncingApp& a) { return arrived.count(a.key) > 0; });
  return next;
}

BouncingApps BouncingApps::settled(Time now) const {
  BouncingApps next = *this;
  std::erase_if(next.apps, [&](const BouncingApp& a) { return now - a.since >= patience; });
  return next;
}

std::optional<BouncingApps::Time> BouncingApps::nextCheck() const {
  if (apps.empty()) return std::nullopt;
  auto earliest = std::min_element(apps.begin(), apps.end(),
                                   [](const BouncingApp& a, const BouncingApp& b) { return a.since < b.since; });
  return earliest->since + patience;
}

bool BouncingApps::yieldsFront(int64_t tab, const std::optional<std::string>& k, const std::set<int64_t>& known,
                               const std::set<int64_t>& yielded) const {
  if (yielded.count(tab)) return true;
  if (known.count(tab)) return false;
  if (!k) return false;
  return std::any_of(apps.begin(), apps.end(), [&](const BouncingApp& a) { return a.key == *k && a.superseded; });
}

bool BouncingApps::macOpening() const {
  return std::any_of(apps.begin(), apps.end(), [](const BouncingApp& a) { return a.fromMac; });
}

bool BouncingApps::answersTap(bool bouncing, int64_t windows) { return windows > 0 || !bouncing; }

bool BouncingApps::showsWindowCount(int64_t count, bool opening, bool bouncing) {
  return count > 1 && !opening && !bouncing;
}

double DockBounce::lift(double elapsed, double side) {
  if (!(elapsed > 0)) return 0;
  const double p = std::fmod(elapsed, period) / period;
  return (1 - p) * p * (side * height * 4);
}

TabClosure::Result TabClosure::applying(int64_t closing, const std::vector<MirrorTab>& tabs, int64_t active) {
  auto at = std::find_if(tabs.begin(), tabs.end(), [&](const MirrorTab& t) { return t.id == closing; });
  if (at == tabs.end()) return {tabs, active};
  Result out;
  for (const auto& t : tabs)
    if (t.id != closing) out.tabs.push_back(t);
  if (active != closing) {
    out.active = active;
    return out;
  }
  auto plain = [](const MirrorTab& t) { return t.id != MirrorTab::displayId && !t.isFloatingPrompt(); };
  const auto index = std::size_t(at - tabs.begin());
  for (std::size_t i = index; i-- > 0;)
    if (tabs[i].id != closing && plain(tabs[i])) return {out.tabs, tabs[i].id};
  for (std::size_t i = index + 1; i < tabs.size(); ++i)
    if (tabs[i].id != closing && plain(tabs[i])) return {out.tabs, tabs[i].id};
  out.active = MirrorTab::noActiveTab;
  return out;
}

bool FloatingExit::lands(int64_t tab, const std::vector<MirrorTab>& tabs) {
  return std::any_of(tabs.begin(), tabs.end(), [&](const MirrorTab& t) { return t.id == tab && !t.isFloatingPrompt(); });
}

TabClosure::Result FloatingExit::closing(int64_t tab, int64_t base, const std::vector<MirrorTab>& tabs,
                                        int64_t active) {
  TabClosure::Result out;
  for (const auto& t : tabs)
    if (t.id != tab) out.tabs.push_back(t);
  if (tab != active) out.active = active;
  else out.active = lands(base, out.tabs) ? base : MirrorTab::noActiveTab;
  return out;
}

std::optional<int64_t> FloatingExit::target(int64_t active, std::optional<int64_t> base, std::optional<int64_t> front,
                                            const std::vector<MirrorTab>& tabs) {
  if (active == MirrorTab::noActiveTab || active == MirrorTab::displayId) return std::nullopt;
  if (lands(active, tabs)) return std::nullopt;
  for (auto candidate : {base, front})
    if (candidate && lands(*candidate, tabs)) return candidate;
  return MirrorTab::noActiveTab;
}

bool TabFullScreen::isOn(std::optional<int64_t> tab, bool global) const {
  if (!tab) return global;
  auto it = choices.find(FullScreenTarget::tab(*tab));
  return it == choices.end() ? global : it->second;
}

TabFullScreen TabFullScreen::toggled(const FullScreenTarget& target, bool global) const {
  TabFullScreen next = *this;
  auto it = next.choices.find(target);
  const bool current = it == next.choices.end() ? global : it->second;
  if (it != next.choices.end()) next.choices.erase(it);
  // A choice that differed from the global preference falls back to it, which flips it.
  if (current == global) next.choices[target] = !current;
  return next;
}

TabFullScreen TabFullScreen::keeping(const std::set<int64_t>& tabs) const {
  TabFullScreen next = *this;
  std::erase_if(next.choices, [&](const auto& entry) {
    return entry.first.kind == FullScreenTarget::Kind::tab && !tabs.count(entry.first.tabId);
  });
  return next;
}

}  // namespace tethra
