#include "CorvaneCore/Policies/MirrorSummary.h"

#include <algorithm>

#include "CorvaneCore/JsonRead.h"

namespace corvane {

MirrorSummary MirrorSummary::from(const std::vector<TabInfo>& tabs) {
  MirrorSummary s;
  for (const auto& t : tabs) {
    if (t.windowId == 0) continue;
    ++s.windows;
    if (!t.app.empty() && std::find(s.apps.begin(), s.apps.end(), t.app) == s.apps.end()) s.apps.push_back(t.app);
  }
  return s;
}

MirrorSummary::Tiles MirrorSummary::tiles(int64_t limit) const {
  const auto count = int64_t(apps.size());
  limit = std::max<int64_t>(limit, 1);
  if (count <= limit) return {apps, 0};
  return {std::vector<std::string>(apps.begin(), apps.begin() + (limit - 1)), count - (limit - 1)};
}

int64_t MirrorSummary::rows(int64_t tiles, int64_t columns) {
  columns = std::max<int64_t>(columns, 1);
  if (tiles <= 0) return 1;
  return std::max<int64_t>(1, tiles / columns + (tiles % columns != 0 ? 1 : 0));
}

std::string MirrorSummary::title(std::optional<std::string_view> device) const {
  std::string_view name = device ? jr::trimmed(*device) : std::string_view();
  std::string out = std::to_string(apps.size());
  out += " opened ";
  out += apps.size() == 1 ? "app" : "apps";
  out += " on ";
  out += name.empty() ? std::string_view("your device") : name;
  return out;
}

MenuBarState MenuBarState::of(const MirrorSummary& summary, bool agentInControl, int64_t devices) {
  if (agentInControl) return streaming();
  if (devices <= 0) return free();
  if (summary.windows != 0) return streaming();
  return open(devices);
}

std::optional<std::string> MenuBarState::badge() const {
  if (state != Case::open || devices < countedFrom) return std::nullopt;
  return std::to_string(devices);
}

std::map<std::string, double> GlassSharpening::overrides(const std::vector<std::string>& keys) {
  std::map<std::string, double> out;
  for (std::string_view k : radiusKeys) {
    if (std::find(keys.begin(), keys.end(), k) != keys.end()) out.emplace(std::string(k), 0.0);
  }
  return out;
}

}  // namespace corvane
