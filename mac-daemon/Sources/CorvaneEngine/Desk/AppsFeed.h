#pragma once
// The Mac's apps on devices: the running apps with their windows and the
// installed apps, each with its icon; the running list pushed again to every
// viewer when its apps or windows change (the launch and quit notices, and a
// watcher every 1.5 s from the first viewer to the last); the owner's Dock
// order kept in user defaults and relayed; the wallpaper pushed to the viewers
// that lack it when it changes (a Space switch, a poll every 60 s while
// viewers are connected); the icons
// redrawn and sent again when the Mac switches between light and dark; the
// app-opening notice for an app that starts after a viewer's input; and the
// watcher's round that sends stray windows off the parking display.
//
// Icons go out once per app until the watcher stops or the appearance changes;
// the assistant's own viewer never gets icons, the wallpaper, the Dock order
// or the app-opening notices.
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Policies/DockOrder.h"
#include "CorvaneCore/Records/WindowInfo.h"
#include "CorvaneEngine/Access/WindowEvents.h"
#include "CorvaneEngine/Core/EngineCore.h"
#include "CorvaneEngine/Desk/AppIconRenderer.h"
#include "CorvaneEngine/Tabs/WindowScan.h"

namespace platform {
class Workspace;
class DistributedNotifications;
}  // namespace platform

namespace corvane {

class WindowTabs;

class AppsFeed : public std::enable_shared_from_this<AppsFeed> {
 public:
  template <class T>
  using Task = boost::asio::awaitable<T>;

  static constexpr HostClock::duration watchEvery = std::chrono::milliseconds(1500);
  static constexpr HostClock::duration vanishedWithin = std::chrono::seconds(10);
  static constexpr HostClock::duration wallpaperPollEvery = std::chrono::seconds(60);
  static constexpr HostClock::duration iconsAfterAppearance = std::chrono::milliseconds(400);
  static constexpr HostClock::duration forcedWallpaperAfter = std::chrono::milliseconds(1200);
  static constexpr HostClock::duration ordinaryWallpaperAfter = std::chrono::seconds(3);
  static constexpr std::string_view watcherReason = "vigília";
  static constexpr std::string_view finderBundleId = "com.apple.finder";
  static constexpr std::string_view unnamedLaunch = "app";

  struct Services {
    std::shared_ptr<platform::Workspace> workspace;
    std::shared_ptr<platform::DistributedNotifications> notifications;
    // The stored Dock order; none: an order is relayed but never kept.
    std::shared_ptr<DockOrderKeeping> dockOrders;
    // The tabs component: the window lister, the window stack, the vanished
    // windows, the window cache, the active tab, the openings and the waits.
    std::function<std::shared_ptr<WindowTabs>()> tabs;
    // The sheets among the windows (by window id); unset: none.
    std::function<std::set<int64_t>(const std::vector<WindowInfo>&)> sheetIds;
    // Whether a process runs a bundle from a system place; unset: never.
    std::function<bool(int64_t pid, const std::string& name)> runsSystemBundle;
    // Whether the parking display exists, and the send-back of stray windows.
    std::function<bool()> virtualDisplayPresent;
    std::function<Task<void>(std::string reason)> sendBackIntrudersNow;
    // The wallpaper's fingerprint and picture; unset: no wallpaper is pushed.
    std::function<Task<std::optional<std::vector<uint8_t>>>()> wallpaperProbe;
    std::function<Task<std::optional<std::string>>(std::optional<Viewer::Size> screen, bool preview)> wallpaper;
    // The host's own process, never listed.
    int64_t hostPid = 0;
    // Where the three installed-apps folders are; the home folder's
    // Applications is searched last. Empty: the defaults.
    std::vector<std::string> installedDirs;
  };

  // Routes "list_apps" and "list_installed", joins the viewer-count hooks
  // (watcher and wallpaper probe) and the hello (the stored Dock order).
  static std::shared_ptr<AppsFeed> make(EngineCore& core, Services services);

  // ---- Lists (AppsFeed.cpp) ----
  Task<std::vector<AppInfo>> listApps(bool withIcons, bool includeAllIcons, std::set<std::string> excludingIcons);
  Task<std::vector<AppInfo>> listInstalled();
  Task<void> pushAppsIfChanged();
  // Keys, window ids and minimized flags in list order; nothing else counts.
  static uint64_t signature(const std::vector<AppInfo>& apps);
  // Finder first, then names ascending ignoring case, in the owner's language.
  static bool before(const AppInfo& a, const AppInfo& b);
  void answerListApps(ViewerId viewer, std::set<std::string> have, std::optional<std::string> appearance);
  void answerListInstalled(ViewerId viewer);
  std::string appearance() const;

  void startAppsWatcher();
  void stopAppsWatcher();
  bool watcherRuns() const;

  // The launch and quit notices, the will-launch notice, the Space and
  // appearance notices and the poll; called once by the engine's start.
  void observeAppLifecycle();
  void observeWallpaper();
  void observeAppearance();

  // ---- The Dock order ----
  void updateDockOrder(const std::vector<std::string>& order, ViewerId from);
  void sendStoredDockOrder(ViewerId viewer);

  // ---- Wallpaper and appearance (AppsFeedLooks.cpp) ----
  Task<void> pushWallpaperIfChanged(bool force);
  void appearanceDidChange();
  Task<void> pushWallpaperForAppearance();
  Task<void> pushIconsForAppearance();
  void forgetWallpaperProbe() { wallpaperProbe_.set(std::nullopt); }
  // The 60-s poll runs while viewers are connected (without viewers it would
  // find nothing to do), so an engine nobody uses keeps no timer; its wake-ups
  // keep the pace they have had since the engine started.
  void startWallpaperPoll();
  void stopWallpaperPoll();

  // ---- Launches (AppsFeedLaunches.cpp) ----
  void appLaunching(const ActivatedApp& app);

  Box<std::set<std::string>> sentIcons;

 private:
  AppsFeed(EngineCore& core, Services services);
  void join();
  void spawn(std::function<Task<void>()> task);
  // The feed while it lives, never held: a task must not keep the feed past
  // its engine, so after every wait it asks again (`expired`) before it goes on.
  static AppsFeed* alive(const std::weak_ptr<AppsFeed>& weak);
  std::vector<std::string> folders() const;
  std::vector<ViewerId> personTargets() const;
  bool anyViewers() const { return core_.status.get().viewers > 0; }

  EngineCore& core_;
  const Services services_;
  AppIconRenderer iconRenderer_;
  AppIconRenderer installedIconRenderer_;
  Box<uint64_t> appsSignature_{0};
  // A loop's stop mark: a stopped loop ends at its next wake-up.
  struct Watcher {
    std::atomic<bool> cancelled{false};
  };
  Box<std::shared_ptr<Watcher>> appsWatcher_;
  Box<std::shared_ptr<Watcher>> wallpaperPoll_;
  Box<std::optional<HostClock::time_point>> pollFrom_;
  Box<std::optional<std::vector<uint8_t>>> wallpaperProbe_;
  Box<std::string> pushedAppearance_;
};

}  // namespace corvane
