#pragma once
// A device follows the Mac when a touch or a menu pick opens a window: a new
// window of the app a viewer watches, another app a touch brought forward, or
// the window a menu item opens, each becomes a tab by the follow rules. Also
// the per-app waits for such a window, the notices of an app that is opening,
// and Close Window aimed at a tab's own window.
//
// Events reach it from the window-event relay; every step reads and replaces
// its state in short locked sections and logs or calls out after them.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Policies/MenuFollow.h"
#include "CorvaneCore/Policies/WindowFollow.h"
#include "CorvaneEngine/Access/WindowEvents.h"
#include "CorvaneEngine/Engine/EngineCore.h"

namespace platform {
class WindowServer;
class Workspace;
}  // namespace platform

namespace corvane {

class Tab;
class WindowTabs;

class WindowFollowing : public std::enable_shared_from_this<WindowFollowing> {
 public:
  static constexpr std::string_view closeRefusedText = "this window can't be closed from this device";
  static constexpr std::chrono::seconds menuAppWait{3};

  // What the follow reaches elsewhere; unset ones read as "nothing".
  struct Services {
    std::shared_ptr<platform::Workspace> workspace;
    std::shared_ptr<platform::WindowServer> windowServer;
    std::shared_ptr<WindowEvents> events;
    // The viewers whose focused tab is this one.
    std::function<std::vector<ViewerId>(int64_t tabId)> viewersFocused;
    // The app's context menus end without a notice.
    std::function<void(int64_t pid)> endContextMenus;
  };

  struct Armed {
    MenuFollow follow;
    ViewerId viewer = 0;
  };

  static std::shared_ptr<WindowFollowing> make(EngineCore& core, std::shared_ptr<WindowTabs> tabs, Services services);

  Box<std::optional<Armed>> menuFollow;
  Box<std::map<int64_t, HostClock::time_point>> awaiting;  // pid -> deadline of its wait
  Box<std::set<std::string>> noArrowReasons;
  const bool adaptsFollowed = true;

  // ---- The follow rule ----
  void follow(const WindowFollow::Trigger& trigger, const std::optional<AppWindow>& window,
              const std::optional<ActivatedApp>& app);
  // An app started or came forward: a menu pick of the last 3 s extends its watch to it.
  void menuAppStarted(int64_t pid, const std::string& name);
  // A viewer picked a menu item of the app: the window it opens follows to that viewer.
  void followMenuWindow(int64_t pid, ViewerId viewer);
  // Close Window of the app's menu aimed at the tab's own window; answered by
  // an `ax` result once the press is known.
  void closeWindowFromMenu(const Tab& tab, int64_t windowId, const std::string& requestId, ViewerId viewer);

  // ---- Waiting for windows and adopting them ----
  bool adoptAfterMenu(const AppWindow& window);
  void adopt(const AppWindow& window, bool sameApp, const Tab& activeTab);
  void announceOpening(const ActivatedApp& app, const Tab& activeTab);
  void awaitWindow(int64_t pid, HostClock::time_point until);
  void reviewFocusedWindow(int64_t pid);
  void noteForeignFront(const std::string& name);
  void endOpening(int64_t pid);

  // Joins the relay's events: created windows, activated and launched apps.
  void listenTo(class WindowEventRelay& relay);

 private:
  WindowFollowing(EngineCore& core, std::shared_ptr<WindowTabs> tabs, Services services);
  void noteMenuWindowRefused(const AppWindow& window, bool tabbable);
  void openAfterMenu(const AppWindow& window, ViewerId viewer);
  void waitLoop(int64_t pid);
  static bool tabbable(const AppWindow& window);

  EngineCore& core_;
  const std::weak_ptr<WindowTabs> tabs_;
  const Services services_;
};

}  // namespace corvane
