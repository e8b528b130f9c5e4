#include "TethraKit/Client/MacMenuFilter.h"

#include <algorithm>

namespace tethra {

namespace mac_menu_filter_detail {
bool has(const MacMenuFilter::Shortcuts& set, const std::optional<std::string>& shortcut) {
  return shortcut && set.count(*shortcut);
}
bool shortcutIs(const MacMenuItem& item, std::string_view text) { return item.shortcut && *item.shortcut == text; }
}  // namespace mac_menu_filter_detail

namespace det = mac_menu_filter_detail;

MacMenuFilter::Items MacMenuFilter::menus(const Items& top) {
  const bool classified = std::any_of(top.begin(), top.end(), [](const MacMenuItem& i) { return i.kind.has_value(); });
  Items out;
  if (!classified) {
    // The Window menu is the one that minimizes; the Help menu comes last.
    for (const auto& item : top) {
      const bool minimizes = std::any_of(item.items.begin(), item.items.end(), [](const MacMenuItem& child) {
        return det::shortcutIs(child, minimizeShortcut);
      });
      if (!minimizes) out.push_back(item);
    }
    if (out.size() >= 2) out.pop_back();
    return out;
  }
  for (const auto& item : top)
    if (item.kind != MacMenuItem::Kind::window && item.kind != MacMenuItem::Kind::help) out.push_back(item);
  return out;
}

MacMenuFilter::Items MacMenuFilter::items(const Items& menu, bool inAppMenu) {
  std::optional<std::size_t> hideIndex;
  if (inAppMenu)
    for (std::size_t i = 0; i < menu.size() && !hideIndex; ++i)
      if (det::shortcutIs(menu[i], hideShortcut)) hideIndex = i;
  Items kept;
  std::set<std::string, std::less<>> titles;
  bool separatorPending = false;
  for (std::size_t i = 0; i < menu.size(); ++i) {
    const auto& item = menu[i];
    const MacMenuItem* prev = i ? &menu[i - 1] : nullptr;
    bool drop = titles.count(item.title) || det::has(fullScreenShortcuts, item.shortcut) ||
                (prev && (prev->title == item.title + "\u2026" || prev->title == item.title + "..."));
    if (inAppMenu && !drop) {
      drop = item.kind == MacMenuItem::Kind::services || (item.hasSubmenu && hideIndex && i + 1 == *hideIndex) ||
             det::shortcutIs(item, hideShortcut) || det::shortcutIs(item, hideOthersShortcut) ||
             (!item.shortcut && prev && det::shortcutIs(*prev, hideOthersShortcut));
    }
    if (drop) {
      separatorPending = separatorPending || item.separatorBefore;
      continue;
    }
    MacMenuItem shown = item;
    shown.separatorBefore = !kept.empty() && (item.separatorBefore || separatorPending);
    separatorPending = false;
    shown.items = items(item.items, false);
    titles.insert(shown.title);
    kept.push_back(std::move(shown));
  }
  return kept;
}

MacMenuFilter::Items MacMenuFilter::items(const Items& menu, MacMenuPlace place) {
  auto filtered = items(menu, place == MacMenuPlace::app);
  if (place != MacMenuPlace::apple) return filtered;
  auto cut = groups(filtered);
  if (cut.size() < 2) return filtered;
  Items joined;
  for (std::size_t g = 0; g < cut.size(); ++g)
    if (g != 1) joined.insert(joined.end(), cut[g].begin(), cut[g].end());
  return joined;
}

std::vector<MacMenuFilter::Items> MacMenuFilter::groups(const Items& menu) { return menuGroups(menu); }

std::optional<MacMenuQuestion> MacMenuFilter::question(const MacMenuItem& item, const Items& menu, MacMenuPlace place) {
  if (item.hasSubmenu) return std::nullopt;
  switch (place) {
    case MacMenuPlace::apple:
      if (powerCommands(menu).count(item.title)) return MacMenuQuestion::mac;
      return std::nullopt;
    case MacMenuPlace::app:
      if (det::has(quitShortcuts, item.shortcut)) return MacMenuQuestion::quit;
      return std::nullopt;
    case MacMenuPlace::other: break;
  }
  return std::nullopt;
}

std::optional<std::string_view> MacMenuFilter::appleSymbol(const MacMenuItem& item, const Items& appleMenu) {
  static constexpr std::string_view symbols[] = {"laptopcomputer"};
  const auto cut = groups(appleMenu);
  for (std::size_t g = 0; g < cut.size() && g < std::size(symbols); ++g)
    if (!cut[g].empty() && cut[g].front() == item) return symbols[g];
  return std::nullopt;
}

std::set<std::string> MacMenuFilter::powerCommands(const Items& appleMenu) {
  const auto cut = groups(appleMenu);
  std::set<std::string> out;
  for (std::size_t g = 0; g < cut.size(); ++g) {
    const bool session = std::any_of(cut[g].begin(), cut[g].end(),
                                     [](const MacMenuItem& i) { return det::has(sessionShortcuts, i.shortcut); });
    if (!session) continue;
    for (const auto& i : cut[g])
      if (!i.hasSubmenu) out.insert(i.title);
    if (g > 0)
      for (const auto& i : cut[g - 1])
        if (!i.hasSubmenu && !i.shortcut) out.insert(i.title);
    break;
  }
  return out;
}

MacMenuPlace MacMenuFilter::placeOf(const Items& top, std::size_t index) {
  if (index >= top.size()) return MacMenuPlace::other;
  const auto& item = top[index];
  if (item.kind == MacMenuItem::Kind::apple) return MacMenuPlace::apple;
  if (item.kind == MacMenuItem::Kind::app) return MacMenuPlace::app;
  const bool classified = std::any_of(top.begin(), top.end(), [](const MacMenuItem& i) { return i.kind.has_value(); });
  if (classified || index > 1) return MacMenuPlace::other;
  return index == 0 ? MacMenuPlace::apple : MacMenuPlace::app;
}

void MacMenuCache::enter(std::string generation) {
  if (generation == generation_) return;
  generation_ = std::move(generation);
  menus_.clear();
}

const MacMenuCache::Entry* MacMenuCache::find(const std::string& key) const {
  auto it = menus_.find(key);
  return it == menus_.end() ? nullptr : &it->second;
}

}  // namespace tethra
