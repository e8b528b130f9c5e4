#pragma once
// A device follows the Mac when a touch or a menu pick opens a window: a new
// window of the app a viewer watches, another app a touch brought forward, or
// the window a menu item opens, each becomes a tab by the follow rule. The
// steps it decides on (the menu watch, the per-app waits, adoption and the
// opening notices) belong to the tabs component; this rule only picks among
// them. Also Close Window aimed at a tab's own window.
//
// Events reach it from the window-event relay and the workspace's launches.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/Policies/WindowFollow.h"
#include "CorvaneEngine/Access/WindowEvents.h"
#include "CorvaneEngine/Core/EngineCore.h"

namespace platform {
class Workspace;
}  // namespace platform

namespace corvane {

class Tab;
class WindowEventRelay;
class WindowTabs;

class NewWindowFollowing : public std::enable_shared_from_this<NewWindowFollowing> {
 public:
  static constexpr std::string_view closeRefusedText = "this window can't be closed from this device";

  // What the rule reaches elsewhere; unset ones read as "nothing".
  struct Services {
    std::shared_ptr<platform::Workspace> workspace;
    // The file-panel steps around a created window: it is noted as a possible
    // panel before the rule runs (an offered panel never becomes a tab), and
    // its app's panel in flight ends after (frozen tabs settle).
    std::function<void(const AppWindow&)> notePanelWindow;
    std::function<void(int64_t pid)> panelPassed;
  };

  static std::shared_ptr<NewWindowFollowing> make(EngineCore& core, std::shared_ptr<WindowTabs> tabs,
                                                  Services services);

  // The follow rule, for a window just created (or found focused during an
  // app's wait) or an app that came forward.
  void follow(const WindowFollow::Trigger& trigger, const std::optional<AppWindow>& window,
              const std::optional<ActivatedApp>& app);
  // Close Window of the app's menu aimed at the tab's own window; answered by
  // an `ax` result once the press is known.
  void closeWindowFromMenu(const Tab& tab, int64_t windowId, const std::string& requestId, ViewerId viewer);

  // Joins the relay's events (created windows, activated apps) and the
  // workspace's launches. Each event is handled here once; a created window
  // meets the panel steps and the rule in that order, here alone.
  void listenTo(WindowEventRelay& relay);

 private:
  NewWindowFollowing(EngineCore& core, std::shared_ptr<WindowTabs> tabs, Services services);

  EngineCore& core_;
  const std::weak_ptr<WindowTabs> tabs_;
  const Services services_;
};

}  // namespace corvane
