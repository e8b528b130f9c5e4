// The live reader's menu presses and the menu walker's path finding, over the
// platform's accessibility.
#include <climits>
#include <limits>
#include <set>
#include <variant>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "CorvaneEngine/Rodazi/LiveAXNode.h"

namespace corvane {

namespace {

template <class V>
std::optional<V> read(platform::Accessibility& ax, const platform::AXElement& e, const char* attribute) {
  auto r = ax.copyAttributeValue(e, attribute);
  if (!r.ok()) return std::nullopt;
  if (const auto* v = std::get_if<V>(&r.value)) return *v;
  return std::nullopt;
}

std::vector<platform::AXElement> childrenOf(platform::Accessibility& ax, const platform::AXElement& e) {
  return read<std::vector<platform::AXElement>>(ax, e, platform::AX::children).value_or(std::vector<platform::AXElement>{});
}

bool isSpace(char c, bool lineBreaks) {
  if (c == '\n' || c == '\r') return lineBreaks;
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

std::string trimmed(std::string_view s, bool lineBreaks) {
  while (!s.empty() && isSpace(s.front(), lineBreaks)) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back(), lineBreaks)) s.remove_suffix(1);
  return std::string(s);
}

void eraseAll(std::string& s, std::string_view what) {
  for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.erase(at, what.size());
}

std::string joined(const std::vector<std::string>& parts, std::string_view by) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += by;
    out += parts[i];
  }
  return out;
}

// A title trimmed of white space and line breaks; empty when none.
std::string titleOf(platform::Accessibility& ax, const platform::AXElement& e) {
  return trimmed(read<std::string>(ax, e, platform::AX::title).value_or(""), true);
}

std::optional<platform::AXElement> submenu(platform::Accessibility& ax, const platform::AXElement& e) {
  for (const auto& c : childrenOf(ax, e))
    if (read<std::string>(ax, c, platform::AX::role) == std::string(platform::AX::menuRole)) return c;
  return std::nullopt;
}

bool validPid(int64_t pid) { return pid > 0 && pid <= INT32_MAX; }

}  // namespace

// ---- The menu walker's paths ---------------------------------------------------------------

std::string MenuWalker::exactKey(const std::vector<std::string>& path) {
  std::vector<std::string> parts;
  for (const auto& p : path) parts.push_back(trimmed(p, false));
  return joined(parts, " > ");
}

std::string MenuWalker::key(const std::vector<std::string>& path) {
  std::vector<std::string> parts;
  for (const auto& p : path) {
    std::string lower;
    icu::UnicodeString::fromUTF8(p).toLower(icu::Locale::getRoot()).toUTF8String(lower);
    eraseAll(lower, "\u2026");
    eraseAll(lower, "...");
    parts.push_back(trimmed(lower, false));
  }
  return joined(parts, " > ");
}

std::vector<MenuWalker::Entry> MenuWalker::listing(platform::Accessibility& ax, const platform::AXElement& menu,
                                                   std::size_t max) {
  std::vector<Entry> out;
  std::set<std::string> seen;
  bool pendingSeparator = false;
  for (const auto& item : flattened(ax, childrenOf(ax, menu))) {
    if (out.size() > max) break;
    const auto title = titleOf(ax, item);
    if (title.empty()) {
      if (!out.empty() && childrenOf(ax, item).empty()) pendingSeparator = true;
      continue;
    }
    if (!out.empty() && (out.back().title == title + "\u2026" || out.back().title == title + "...")) continue;
    if (!seen.insert(title).second) continue;
    out.push_back(Entry{title, item, pendingSeparator});
    pendingSeparator = false;
  }
  return out;
}

std::optional<platform::AXElement> MenuWalker::pick(const std::string& component, const std::vector<Entry>& entries) {
  const auto exact = exactKey({component});
  for (const auto& e : entries)
    if (exactKey({e.title}) == exact) return e.node;
  const auto loose = key({component});
  for (const auto& e : entries)
    if (key({e.title}) == loose) return e.node;
  return std::nullopt;
}

std::optional<MenuWalker::Entry> MenuWalker::appleMenu(platform::Accessibility& ax, const platform::AXElement& bar) {
  const auto items = childrenOf(ax, bar);
  if (items.empty() || titleOf(ax, items.front()) != "Apple") return std::nullopt;
  return Entry{"Apple", items.front(), false};
}

std::vector<MenuWalker::Entry> MenuWalker::topMenus(platform::Accessibility& ax, const platform::AXElement& bar) {
  std::vector<Entry> out;
  const auto items = childrenOf(ax, bar);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto title = titleOf(ax, items[i]);
    if (title.empty() || (i == 0 && title == "Apple")) continue;
    out.push_back(Entry{title, items[i], false});
  }
  return out;
}

std::optional<platform::AXElement> MenuWalker::find(platform::Accessibility& ax, const std::vector<std::string>& path,
                                                    const platform::AXElement& bar, bool apple) {
  if (path.empty()) return std::nullopt;
  std::vector<Entry> tops;
  if (apple)
    if (auto a = appleMenu(ax, bar)) tops.push_back(*a);
  for (auto& t : topMenus(ax, bar)) tops.push_back(std::move(t));
  auto node = pick(path.front(), tops);
  for (std::size_t i = 1; node && i < path.size(); ++i) {
    const auto menu = submenu(ax, *node);
    if (!menu) return std::nullopt;
    node = pick(path[i], listing(ax, *menu, std::numeric_limits<std::size_t>::max() - 1));
  }
  return node;
}

// ---- The live reader ---------------------------------------------------------------------

std::optional<platform::AXElement> LiveAXReader::menuBar(int64_t pid) const {
  if (!ax_ || !validPid(pid)) return std::nullopt;
  const auto app = ax_->applicationElement(static_cast<platform::Pid>(pid));
  (void)ax_->setMessagingTimeout(app, messagingTimeout);
  return read<platform::AXElement>(*ax_, app, platform::AX::menuBar);
}

AXResult LiveAXReader::menu(int64_t pid, const std::string& scope, const std::vector<std::string>& path, bool apple) {
  (void)scope;  // no listing is remembered yet: every press finds its item on the menu bar
  if (path.size() < 2)
    return AXResult::failure(joined(path, "") +
                             " is a menu, not a command; give the item inside it, like [\"File\", \"New Note\"]");
  if (prepare_ && validPid(pid)) prepare_(pid);
  const auto bar = menuBar(pid);
  if (!bar) return AXResult::failure("the app exposes no menu bar");
  const auto item = MenuWalker::find(*ax_, path, *bar, apple);
  const auto named = joined(path, " > ");
  if (!item) return AXResult::failure("no menu item at " + named + "; read the menus first and use a path from them");
  if (!LiveAXNode(ax_, *item).enabled()) return AXResult::failure(named + " is disabled right now");
  const auto error = ax_->performAction(*item, platform::AX::press);
  if (error != platform::AXError::success)
    return AXResult::failure("the menu item did not accept a press (AX error " + std::to_string(int(error)) + ")");
  return AXResult::done("menu");
}

namespace {
AXResult notYet(std::string_view what) {
  return AXResult::failure(std::string(what) + " is not read on this host yet");
}
}  // namespace

AXResult LiveAXReader::snapshot(int64_t, const platform::Rect&, int64_t) { return notYet("snapshot"); }
AXResult LiveAXReader::setValue(int64_t, const std::string&, const std::string&) { return notYet("set_value"); }
AXResult LiveAXReader::press(int64_t, const std::string&) { return notYet("press"); }
AXResult LiveAXReader::menus(int64_t, const std::string&) { return notYet("menus"); }
AXResult LiveAXReader::diff(int64_t, const platform::Rect&, int64_t, bool) { return notYet("changes"); }

}  // namespace corvane
