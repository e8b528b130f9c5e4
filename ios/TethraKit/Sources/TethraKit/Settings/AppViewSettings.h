#pragma once
// How the device last viewed each app of each Mac (the tab's scale and the
// app's own zoom), kept in the user defaults, and the zoom ladder an app's
// keyboard shortcuts walk.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UserDefaults.h"

namespace tethra {

struct AppSummary;
struct MirrorTab;
struct MacMenuItem;

struct AppViewSetting {
  int64_t scale = 2;
  int64_t zoom = 0;
  // A scale outside the tab scales counts as 2; the zoom is held within -7 to 9.
  AppViewSetting(int64_t scale, int64_t zoom);
  static const AppViewSetting standard;
  friend bool operator==(const AppViewSetting&, const AppViewSetting&) = default;
};

class AppViewSettings {
 public:
  static constexpr std::string_view keyPrefix = "view.apps.";
  static constexpr std::string_view desktopKey = "desktop";
  static constexpr std::string_view pidPrefix = "pid.";

  // `mac` names the Mac in the key: the saved record's id, since two Macs may
  // share a display name.
  AppViewSettings(std::string_view mac, platform::UserDefaults& defaults);

  const std::string& key() const { return key_; }
  AppViewSetting setting(std::string_view appKey) const;
  void saving(int64_t scale, std::string_view appKey) { save(AppViewSetting(scale, setting(appKey).zoom), appKey); }
  void savingZoom(int64_t zoom, std::string_view appKey) {
    save(AppViewSetting(setting(appKey).scale, zoom), appKey);
  }
  // Moves a setting saved under "name:" + the app's name to its key; true when one moved.
  bool migrateNameKey(std::string_view appName, std::string_view appKey);

  // The key of a tab's app, the same that names bouncing apps: "desktop" for
  // the desktop tab, the tab's bundle id, the bundle id of the running app
  // owning its window or of the running (else installed) app of its name, else
  // "name:" and the tab's app name.
  static std::string appKey(const MirrorTab& tab, const std::vector<AppSummary>& apps,
                            const std::vector<AppSummary>& installed);

 private:
  using Saved = std::map<std::string, AppViewSetting, std::less<>>;
  // Unreadable data reads as no settings.
  Saved saved() const;
  void store(const Saved& all);
  void save(const AppViewSetting& setting, std::string_view appKey);

  platform::UserDefaults& defaults_;
  std::string key_;
};

// An app's content zoom as a position on a fixed ladder of percentages.
struct AppZoom {
  static constexpr int64_t minSteps = -7;
  static constexpr int64_t maxSteps = 9;
  static constexpr int64_t defaultIndex = 7;
  static constexpr std::array<int64_t, 17> ladder = {25,  33,  50,  67,  75,  80,  90,  100, 110,
                                                     125, 150, 175, 200, 250, 300, 400, 500};
  // Menu shortcuts that mark an app's zoom-in item.
  static const std::set<std::string, std::less<>>& zoomInShortcuts();

  // One press of `key` with `modifiers` on the Mac.
  enum class Command { zoomIn, zoomOut, reset };
  static std::string_view key(Command c);
  static std::string_view modifiers(Command) { return "cmd"; }

  int64_t index = defaultIndex;

  AppZoom() = default;
  static AppZoom fromSteps(int64_t steps);
  int64_t steps() const { return index - defaultIndex; }
  int64_t percent() const { return ladder[std::size_t(index)]; }
  bool canZoomIn() const { return index < int64_t(ladder.size()) - 1; }
  bool canZoomOut() const { return index > 0; }
  bool isDefault() const { return index == defaultIndex; }
  AppZoom zoomedIn() const;
  AppZoom zoomedOut() const;
  AppZoom reset() const { return AppZoom(); }
  AppZoom applying(Command c) const;
  // Whether the app has zoom, from its menus at any depth; nothing when there
  // are no menus, or none says and some part was cut short.
  static std::optional<bool> isSupported(const std::vector<MacMenuItem>& menus);
  friend bool operator==(const AppZoom&, const AppZoom&) = default;
};

}  // namespace tethra
