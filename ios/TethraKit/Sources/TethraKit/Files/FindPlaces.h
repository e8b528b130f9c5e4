#pragma once
// The browser's sidebar places in the owner's order, the breadcrumb trail of
// a path, and the two view choices the device remembers. Pure values.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TethraKit/Files/FindChannel.h"
#include "TethraKit/Files/FindTheme.h"

namespace platform {
class UserDefaults;
}

namespace tethra {

struct FindPlace {
  std::string title;
  std::string path;
  std::string symbol;

  static constexpr std::string_view home = "~";
  static constexpr std::string_view recentsPath = "recents:";
  static constexpr std::string_view trashPath = "trash:";
  static constexpr std::string_view volumesPath = "/Volumes";
  static constexpr std::string_view volumeSymbol = "externaldrive";

  static FindPlace recents() { return {"Recents", "recents:", "clock"}; }
  static FindPlace desktop() { return {"Desktop", "~/Desktop", "menubar.dock.rectangle"}; }
  static FindPlace documents() { return {"Documents", "~/Documents", "doc"}; }
  static FindPlace downloads() { return {"Downloads", "~/Downloads", "arrow.down.circle"}; }
  static FindPlace homeFolder() { return {"Home", "~", "house"}; }
  static FindPlace trash() { return {"Trash", "trash:", "trash"}; }
  // Recents, Desktop, Documents, Downloads, Home (the Trash comes after the volumes).
  static std::vector<FindPlace> standard();

  static FindPlace volume(const FindItem& item) { return {item.name, item.path, std::string(volumeSymbol)}; }
  // The standard places, one place per volume of the listing in its order, then the Trash.
  static std::vector<FindPlace> all(const std::vector<FindItem>& volumes);
  // The places in the remembered order; new ones go before a remembered Trash, else last.
  static std::vector<FindPlace> ordered(const std::vector<FindPlace>& places, const std::vector<std::string>& order);
  // The paths of the places, then the remembered paths no longer present.
  static std::vector<std::string> remembering(const std::vector<FindPlace>& places, const std::vector<std::string>& order);
  // One place moved from `from` to `to`; the list unchanged for equal or invalid indexes.
  static std::vector<FindPlace> moved(const std::vector<FindPlace>& places, int64_t from, int64_t to);

  const std::string& id() const { return path; }
  friend bool operator==(const FindPlace&, const FindPlace&) = default;
};

struct FindCrumb {
  std::string title;
  std::string path;
  std::string symbol;
  static constexpr std::string_view rootPath = "/";
  static constexpr std::string_view folderSymbol = "folder.fill";
  // The root of the path (home, a user's folder, a volume or "/"), then one crumb per folder name.
  static std::vector<FindCrumb> trail(std::string_view path, const std::optional<std::string>& rootTitle);
  friend bool operator==(const FindCrumb&, const FindCrumb&) = default;
};

enum class FindLayout { icons, list };
// Every layout, in the order the view offers them.
inline constexpr std::array<FindLayout, 2> allFindLayouts{FindLayout::icons, FindLayout::list};
std::string_view storedText(FindLayout layout);
std::optional<FindLayout> findLayoutFromStored(std::string_view text);
std::string_view symbol(FindLayout layout);
std::string_view label(FindLayout layout);

enum class FindNavigationDirection { forward, backward };

// The remembered view choices, read anew at every access.
struct FindPreferences {
  std::shared_ptr<platform::UserDefaults> defaults;
  static constexpr std::string_view layoutKey = "find.layout";
  static constexpr std::string_view sidebarKey = "find.sidebar";
  static constexpr std::string_view placesKey = "find.places";
  // "list" alone is the list; anything else, or nothing, the icons.
  FindLayout layout() const;
  // A stored boolean; anything else, or nothing, shows the sidebar.
  bool sidebarShown() const;
  // The remembered order of places; texts only, empty when missing.
  std::vector<std::string> places() const;
};

}  // namespace tethra
