#include "TethraKit/Tabs/BouncingApps.h"

#include <algorithm>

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

std::string AppViewSettings::appKey(const MirrorTab& tab, const std::vector<AppSummary>& apps,
                                    const std::vector<AppSummary>& installed) {
  if (tab.id == MirrorTab::displayId) return "desktop";
  if (tab.bundleId && !tab.bundleId->empty()) return *tab.bundleId;
  for (const auto& app : apps)
    for (const auto& w : app.windows)
      if (w.id == tab.windowId) return app.bundleId;
  for (const auto* list : {&apps, &installed})
    for (const auto& app : *list)
      if (app.name == tab.app) return app.bundleId;
  return std::string(BouncingApps::namePrefix) + tab.app;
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

std::optional<int64_t> FloatingExit::target(int64_t active, std::optional<int64_t> base, std::optional<int64_t> front,
                                            const std::vector<MirrorTab>& tabs) {
  if (active == MirrorTab::noActiveTab || active == MirrorTab::displayId) return std::nullopt;
  auto it = std::find_if(tabs.begin(), tabs.end(), [&](const MirrorTab& t) { return t.id == active; });
  if (it == tabs.end() || !it->isFloatingPrompt()) return std::nullopt;
  for (auto candidate : {base, front})
    if (candidate && lands(*candidate, tabs)) return candidate;
  return std::nullopt;
}

}  // namespace tethra
