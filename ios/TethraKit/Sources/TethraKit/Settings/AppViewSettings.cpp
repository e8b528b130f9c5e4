#include "TethraKit/Settings/AppViewSettings.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>

#include "TethraKit/Client/MacDesktopRecords.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Tabs/AppSummary.h"
#include "TethraKit/Tabs/MirrorTab.h"

namespace tethra {

namespace {
int64_t validScale(int64_t scale) {
  const auto& s = MirrorTab::scales;
  return std::find(s.begin(), s.end(), scale) != s.end() ? scale : MirrorTab::defaultScale;
}
}  // namespace

AppViewSetting::AppViewSetting(int64_t scale_, int64_t zoom_)
    : scale(validScale(scale_)), zoom(std::clamp(zoom_, AppZoom::minSteps, AppZoom::maxSteps)) {}

const AppViewSetting AppViewSetting::standard{2, 0};

AppViewSettings::AppViewSettings(std::string_view mac, platform::UserDefaults& defaults)
    : defaults_(defaults), key_(std::string(keyPrefix) + std::string(mac)) {}

AppViewSettings::Saved AppViewSettings::saved() const {
  Saved out;
  auto bytes = defaults_.data(key_);
  if (!bytes) return out;
  boost::system::error_code ec;
  auto v = boost::json::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), ec);
  if (ec || !v.is_object()) return out;
  for (const auto& [k, entry] : v.get_object()) {
    const auto* o = entry.if_object();
    const auto* scale = o ? o->if_contains("scale") : nullptr;
    const auto* zoom = o ? o->if_contains("zoom") : nullptr;
    // One entry of the wrong shape makes the whole object unreadable, as a decoder of the map would.
    if (!scale || !zoom || !scale->is_int64() || !zoom->is_int64()) return {};
    AppViewSetting s = AppViewSetting::standard;
    s.scale = scale->get_int64();  // decoding does not check the ranges
    s.zoom = zoom->get_int64();
    out.insert_or_assign(std::string(k), s);
  }
  return out;
}

void AppViewSettings::store(const Saved& all) {
  boost::json::object o;
  for (const auto& [k, s] : all) o[k] = boost::json::object{{"scale", s.scale}, {"zoom", s.zoom}};
  if (auto error = defaults_.set(key_, platform::StoredValue::bytes(boost::json::serialize(o))))
    ViewerLog::log("preferências · " + key_ + " · " + *error);
}

AppViewSetting AppViewSettings::setting(std::string_view appKey) const {
  auto all = saved();
  auto it = all.find(appKey);
  return it == all.end() ? AppViewSetting::standard : it->second;
}

void AppViewSettings::save(const AppViewSetting& setting, std::string_view appKey) {
  // A process id names an app only for one run; it is never kept.
  if (appKey.starts_with(pidPrefix)) return;
  auto all = saved();
  if (setting == AppViewSetting::standard) {
    if (auto it = all.find(appKey); it != all.end()) all.erase(it);
  } else {
    all.insert_or_assign(std::string(appKey), setting);
  }
  store(all);
}

bool AppViewSettings::migrateNameKey(std::string_view appName, std::string_view appKey) {
  const std::string nameKey = "name:" + std::string(appName);
  if (appKey == nameKey || appKey.starts_with(pidPrefix)) return false;
  auto all = saved();
  if (all.empty() || all.count(appKey)) return false;
  auto named = all.find(nameKey);
  if (named == all.end()) return false;
  all.insert_or_assign(std::string(appKey), named->second);
  all.erase(nameKey);
  store(all);
  return true;
}

std::string AppViewSettings::appKey(const MirrorTab& tab, const std::vector<AppSummary>& apps,
                                    const std::vector<AppSummary>& installed) {
  if (tab.id == MirrorTab::displayId) return std::string(desktopKey);
  if (tab.bundleId) return *tab.bundleId;
  for (const auto& app : apps)
    for (const auto& w : app.windows)
      if (w.id == tab.windowId) return app.bundleId;
  for (const auto* list : {&apps, &installed})
    for (const auto& app : *list)
      if (app.name == tab.app) return app.bundleId;
  return "name:" + tab.app;
}

const std::set<std::string, std::less<>>& AppZoom::zoomInShortcuts() {
  static const std::set<std::string, std::less<>> shortcuts{"⌘+", "⌘=", "⇧⌘="};
  return shortcuts;
}

std::string_view AppZoom::key(Command c) {
  switch (c) {
    case Command::zoomIn: return "=";
    case Command::zoomOut: return "-";
    case Command::reset: return "0";
  }
  return "0";
}

AppZoom AppZoom::fromSteps(int64_t steps) {
  AppZoom z;
  z.index = std::clamp<int64_t>(steps + defaultIndex, 0, int64_t(ladder.size()) - 1);
  return z;
}

AppZoom AppZoom::zoomedIn() const { return fromSteps(steps() + 1); }
AppZoom AppZoom::zoomedOut() const { return fromSteps(steps() - 1); }

AppZoom AppZoom::applying(Command c) const {
  switch (c) {
    case Command::zoomIn: return zoomedIn();
    case Command::zoomOut: return zoomedOut();
    case Command::reset: return reset();
  }
  return *this;
}

namespace {
struct ZoomScan {
  bool found = false;
  bool cutShort = false;
};
void scanZoomMenus(const std::vector<MacMenuItem>& items, ZoomScan& scan) {
  for (const auto& item : items) {
    if (item.shortcut && AppZoom::zoomInShortcuts().count(*item.shortcut)) scan.found = true;
    if (item.truncated || (item.hasSubmenu && item.items.empty())) scan.cutShort = true;
    scanZoomMenus(item.items, scan);
  }
}
}  // namespace

std::optional<bool> AppZoom::isSupported(const std::vector<MacMenuItem>& menus) {
  if (menus.empty()) return std::nullopt;
  ZoomScan scan;
  scanZoomMenus(menus, scan);
  if (scan.found) return true;
  if (scan.cutShort) return std::nullopt;
  return false;
}

}  // namespace tethra
