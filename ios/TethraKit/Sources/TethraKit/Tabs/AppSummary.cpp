#include "TethraKit/Tabs/AppSummary.h"

#include <map>

#include "TethraKit/Client/HostMessageRead.h"

namespace tethra {

AppSummaries AppSummaries::from(const boost::json::object& m) {
  AppSummaries out;
  out.appearance = hm::textAt(m, "appearance");
  // A list with anything but objects in it is no list of apps (nor of windows below).
  if (const auto* items = hm::objectsAt(m, "items")) out.items = AppSummary::parse(*items);
  return out;
}

std::vector<AppSummary> AppSummary::parse(const boost::json::array& items) {
  std::vector<AppSummary> apps;
  apps.reserve(items.size());
  for (const auto& v : items) {
    const auto* o = v.if_object();
    if (!o) continue;
    auto bundle = hm::textAt(*o, "bundleId");
    auto name = hm::textAt(*o, "name");
    if (!bundle || !name) continue;
    AppSummary app{std::move(*bundle), std::move(*name), hm::intAt(*o, "pid").value_or(0), {}, hm::textAt(*o, "icon")};
    if (const auto* windows = hm::objectsAt(*o, "windows")) {
      for (const auto& w : *windows) {
        auto id = hm::intAt(w.get_object(), "id");
        if (!id) continue;
        app.windows.push_back({*id, hm::textAt(w.get_object(), "title").value_or(""),
                               hm::boolAt(w.get_object(), "minimized").value_or(false)});
      }
    }
    apps.push_back(std::move(app));
  }
  return foldingCopies(std::move(apps));
}

std::vector<int64_t> AppSummary::windowIds() const {
  std::vector<int64_t> ids;
  ids.reserve(windows.size());
  for (const auto& w : windows) ids.push_back(w.id);
  return ids;
}

std::vector<AppSummary> AppSummary::foldingCopies(std::vector<AppSummary> apps) {
  std::vector<std::vector<std::size_t>> groups;
  std::map<std::string, std::size_t, std::less<>> groupOf;
  for (std::size_t i = 0; i < apps.size(); ++i) {
    auto [at, added] = groupOf.try_emplace(apps[i].bundleId, groups.size());
    if (added) groups.emplace_back();
    groups[at->second].push_back(i);
  }
  std::vector<AppSummary> out;
  out.reserve(groups.size());
  for (const auto& group : groups) {
    if (group.size() == 1) {
      out.push_back(std::move(apps[group.front()]));
      continue;
    }
    std::vector<AppWindow> windows;
    for (bool minimized : {false, true})
      for (auto i : group)
        for (const auto& w : apps[i].windows)
          if (w.minimized == minimized) windows.push_back({w.id, w.title, minimized});
    AppSummary merged = std::move(apps[group.front()]);
    merged.windows = std::move(windows);
    out.push_back(std::move(merged));
  }
  return out;
}

}  // namespace tethra
