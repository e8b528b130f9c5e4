#pragma once
// The Mac's menu bar as the device lists it: which menus and items it shows,
// which picks ask the owner first, the Apple menu's symbol, and a holder of
// read menus. Pure rules over `MacMenuItem` values.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TethraKit/Client/MacDesktopRecords.h"

namespace tethra {

enum class MacMenuPlace { apple, app, other };

// Why a pick asks first: it quits the app, or it is a power or session command of the Mac.
enum class MacMenuQuestion { quit, mac };

namespace MacMenuFilter {
using Items = std::vector<MacMenuItem>;
using Shortcuts = std::set<std::string_view>;
// Quit, and quit keeping windows.
inline const Shortcuts quitShortcuts{"⌘Q", "⌥⌘Q"};
// Lock the screen, log out.
inline const Shortcuts sessionShortcuts{"⌃⌘Q", "⇧⌘Q"};
// Enter or leave full screen; the globe is the fn key.
inline const Shortcuts fullScreenShortcuts{"⌃⌘F", "🌐F", "🌐⌃⌘F"};
constexpr std::string_view minimizeShortcut = "⌘M";
constexpr std::string_view hideShortcut = "⌘H";
constexpr std::string_view hideOthersShortcut = "⌥⌘H";

// The top-level menus the device lists: neither the Window nor the Help menu.
Items menus(const Items& top);
// A menu's items as the device shows them. Outside the application menu
// (`inAppMenu` false) the Services and hiding steps do not apply.
Items items(const Items& menu, bool inAppMenu);
// The same for a menu by its place; the Apple menu also loses its second group.
Items items(const Items& menu, MacMenuPlace place);
std::vector<Items> groups(const Items& menu);
// Whether picking `item` of `menu` (at `place`) asks the owner first.
std::optional<MacMenuQuestion> question(const MacMenuItem& item, const Items& menu, MacMenuPlace place);
// The symbol of an Apple-menu row: "laptopcomputer" for the first item of the first group.
std::optional<std::string_view> appleSymbol(const MacMenuItem& item, const Items& appleMenu);
// The titles of the Apple menu that count as power and session commands.
std::set<std::string> powerCommands(const Items& appleMenu);
// The place of a top-level menu among the listed ones: the first is the Apple menu, the
// one of kind app (or, unclassified, the second) the application menu.
MacMenuPlace placeOf(const Items& top, std::size_t index);
}  // namespace MacMenuFilter

// Menu replies kept for reuse: per key ("tab:<id>" or "app:<name>"), the menu
// list with the app it belongs to. Entries belong to one `generation`; moving
// to another generation (the host said its menus changed) drops them all.
class MacMenuCache {
 public:
  struct Entry {
    std::vector<MacMenuItem> menu;
    std::optional<std::string> app;
    friend bool operator==(const Entry&, const Entry&) = default;
  };
  static std::string tabKey(int64_t tab) { return "tab:" + std::to_string(tab); }
  static std::string appKey(std::string_view app) { return "app:" + std::string(app); }

  const std::string& generation() const { return generation_; }
  // Drops every entry when `generation` differs from the held one.
  void enter(std::string generation);
  void store(const std::string& key, Entry entry) { menus_.insert_or_assign(key, std::move(entry)); }
  const Entry* find(const std::string& key) const;

 private:
  std::string generation_;
  std::map<std::string, Entry, std::less<>> menus_;
};

}  // namespace tethra
