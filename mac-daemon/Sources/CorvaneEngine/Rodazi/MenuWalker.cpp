// The menu walker: an app's menu bar as a bounded tree of items with path keys.
#include <set>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "CorvaneEngine/Rodazi/AXWalker.h"

namespace corvane {

namespace {

constexpr std::string_view menuRole = "AXMenu";

void eraseAll(std::string& s, std::string_view what) {
  for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.erase(at, what.size());
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += " > ";
    out += parts[i];
  }
  return out;
}

// A title trimmed of white space and line breaks; empty when none.
std::string titleOf(const AXNode& node) { return AXText::trimmed(node.title().value_or("")); }

// The node's first child of role "AXMenu".
AXNodePtr submenuOf(const AXNode& node) {
  for (auto& c : node.children())
    if (c->role().value_or("") == menuRole) return c;
  return nullptr;
}

}  // namespace

std::string MenuWalker::exactKey(const std::vector<std::string>& path) {
  std::vector<std::string> parts;
  parts.reserve(path.size());
  for (const auto& p : path) parts.push_back(AXText::trimmed(p, true));
  return joined(parts);
}

std::string MenuWalker::key(const std::vector<std::string>& path) {
  std::vector<std::string> parts;
  parts.reserve(path.size());
  for (const auto& p : path) {
    std::string lower;
    icu::UnicodeString::fromUTF8(p).toLower(icu::Locale::getRoot()).toUTF8String(lower);
    eraseAll(lower, "\u2026");
    eraseAll(lower, "...");
    parts.push_back(AXText::trimmed(lower, true));
  }
  return joined(parts);
}

std::vector<AXNodePtr> MenuWalker::flattened(const std::vector<AXNodePtr>& nodes) {
  std::vector<AXNodePtr> out;
  for (const auto& node : nodes) {
    if (node->role().value_or("") != menuRole) {
      out.push_back(node);
      continue;
    }
    auto inner = flattened(node->children());
    out.insert(out.end(), inner.begin(), inner.end());
  }
  return out;
}

std::vector<MenuWalker::Entry> MenuWalker::listing(const AXNode& menu, int64_t max) {
  std::vector<Entry> out;
  std::set<std::string> seen;
  bool pendingSeparator = false;
  for (const auto& item : flattened(menu.children())) {
    if (int64_t(out.size()) > max) break;
    const auto title = titleOf(*item);
    if (title.empty()) {
      if (!out.empty() && item->children().empty()) pendingSeparator = true;
      continue;
    }
    if (!out.empty() && (out.back().title == title + "\u2026" || out.back().title == title + "...")) continue;
    if (!seen.insert(title).second) continue;
    out.push_back(Entry{title, item, pendingSeparator});
    pendingSeparator = false;
  }
  return out;
}

AXNodePtr MenuWalker::pick(const std::string& component, const std::vector<Entry>& entries) {
  const auto exact = exactKey({component});
  for (const auto& e : entries)
    if (exactKey({e.title}) == exact) return e.node;
  const auto loose = key({component});
  for (const auto& e : entries)
    if (key({e.title}) == loose) return e.node;
  return nullptr;
}

std::optional<MenuWalker::Entry> MenuWalker::appleMenu(const AXNode& bar) {
  const auto items = bar.children();
  if (items.empty() || titleOf(*items.front()) != "Apple") return std::nullopt;
  return Entry{"Apple", items.front(), false};
}

std::vector<MenuWalker::Entry> MenuWalker::topMenus(const AXNode& bar) {
  std::vector<Entry> out;
  const auto items = bar.children();
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto title = titleOf(*items[i]);
    if (title.empty() || (i == 0 && title == "Apple")) continue;
    out.push_back(Entry{std::move(title), items[i], false});
  }
  return out;
}

AXNodePtr MenuWalker::find(const std::vector<std::string>& path, const AXNode& bar, bool apple) {
  if (path.empty()) return nullptr;
  std::vector<Entry> tops;
  if (apple)
    if (auto a = appleMenu(bar)) tops.push_back(std::move(*a));
  for (auto& t : topMenus(bar)) tops.push_back(std::move(t));
  auto node = pick(path.front(), tops);
  for (std::size_t i = 1; node && i < path.size(); ++i) {
    const auto menu = submenuOf(*node);
    if (!menu) return nullptr;
    node = pick(path[i], listing(*menu, std::numeric_limits<int64_t>::max()));
  }
  return node;
}

std::optional<AXMenuKind> MenuWalker::kind(const AXNode& menu, int64_t position) {
  if (position < 1) return AXMenuKind::app;
  auto kids = menu.children();
  if (kids.size() > 25) kids.resize(25);
  for (const auto& c : kids) {
    if (titleOf(*c).empty()) continue;
    if (c->identifier() == std::optional<std::string>("_openFeedbackAssistant:")) return AXMenuKind::help;
    break;
  }
  if (kids.empty()) return std::nullopt;
  for (const auto& c : kids) {
    if (c->identifier() == std::optional<std::string>("miniaturizeAll:")) return AXMenuKind::window;
    const auto shortcut = c->menuShortcut();
    if (shortcut && shortcut->character && shortcut->modifiers == 0 &&
        AXMenuShortcut::readable(*shortcut->character) == "M")
      return AXMenuKind::window;
  }
  return std::nullopt;
}

namespace {

// One walk of a menu bar: the shared counts and both key maps.
class MenuWalk {
 public:
  MenuWalker::Output out;
  int64_t walked = 0;   // items listed in the whole walk
  int64_t inMenu = 0;   // items listed under the current top menu

  void registerNode(const std::vector<std::string>& path, const AXNodePtr& node) {
    out.nodes.emplace(MenuWalker::key(path), node);
    out.exactNodes.emplace(MenuWalker::exactKey(path), node);
  }

  // The items of `menu` at `depth` (a top menu's items are level 1); `cut`
  // tells whether this level's listing was cut.
  std::vector<AXMenuItemInfo> items(const AXNode& menu, const std::vector<std::string>& path, int64_t depth,
                                    bool inAppMenu, bool registers, bool& cut) {
    using namespace MenuWalker;
    std::vector<AXMenuItemInfo> out;
    if (depth > maxDepth) {
      cut = !listing(menu, 0).empty();
      return out;
    }
    const int64_t limit = depth == 1 ? maxTopItems : maxNestedItems;
    const auto entries = listing(menu, limit);
    std::size_t taken = 0;
    while (taken < entries.size() && walked < maxItems && inMenu < maxItemsPerMenu && int64_t(taken) < limit) {
      ++taken;
      ++walked;
      ++inMenu;
    }
    for (std::size_t i = 0; i < taken; ++i) {
      const auto& entry = entries[i];
      const auto submenu = submenuOf(*entry.node);
      auto itemPath = path;
      itemPath.push_back(entry.title);
      if (registers) registerNode(itemPath, entry.node);
      AXMenuItemInfo info;
      bool subCut = false;
      if (submenu) info.items = items(*submenu, itemPath, depth + 1, false, registers, subCut);
      if (depth == 1 && inAppMenu && submenu) {
        for (const auto& c : submenu->children())
          if (c->identifier() == std::optional<std::string>("_processRequest:")) {
            info.kind = AXMenuKind::services;
            break;
          }
      }
      info.title = entry.title;
      if (const auto shortcut = entry.node->menuShortcut()) info.shortcut = shortcut->text();
      info.enabled = entry.node->enabled();
      info.checked = !AXText::trimmed(entry.node->menuMarkChar().value_or("")).empty();
      info.separatorBefore = entry.separatorBefore;
      info.hasSubmenu = submenu != nullptr;
      info.truncated = subCut;
      out.push_back(std::move(info));
    }
    cut = taken < entries.size();
    return out;
  }
};

}  // namespace

MenuWalker::Output MenuWalker::walk(const AXNode& menuBar, const std::optional<std::string>& only, bool titlesOnly,
                                    bool apple) {
  struct Top {
    Entry entry;
    std::optional<int64_t> position;
  };
  std::vector<Top> tops;
  if (apple)
    if (auto a = appleMenu(menuBar)) tops.push_back({std::move(*a), std::nullopt});
  int64_t position = 0;
  for (auto& t : topMenus(menuBar)) tops.push_back({std::move(t), position++});

  MenuWalk walk;
  for (const auto& top : tops) {
    const auto& title = top.entry.title;
    if (only && exactKey({*only}) != exactKey({title}) && key({*only}) != key({title})) continue;
    const auto submenu = submenuOf(*top.entry.node);
    const AXNode& menu = submenu ? *submenu : *top.entry.node;
    const bool isApple = !top.position;
    AXMenuItemInfo info;
    info.kind = isApple ? std::optional<AXMenuKind>(AXMenuKind::apple) : kind(menu, *top.position);
    if (!isApple) walk.registerNode({title}, top.entry.node);
    if (!titlesOnly) {
      walk.inMenu = 0;
      bool cut = false;
      info.items = walk.items(menu, {title}, 1, top.position == std::optional<int64_t>(0), !isApple, cut);
      info.truncated = cut;
    }
    info.title = title;
    info.enabled = top.entry.node->enabled();
    info.hasSubmenu = true;
    walk.out.menus.push_back(std::move(info));
  }
  return std::move(walk.out);
}

}  // namespace corvane
