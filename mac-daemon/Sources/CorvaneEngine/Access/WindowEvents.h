#pragma once
// What happens to the Mac's apps and windows, as the engine learns it: an app
// became active or ended, a window or sheet is being created and what it
// turned out to be, a watched window or sheet was destroyed, a watched window
// was resized or moved, a menu opened or closed.
//
// The engine holds exactly one `WindowEvents`, sets its thirteen callbacks
// once and then calls `start()`. For every accessibility notice whose process
// id can be read, a new window is announced as starting and then exactly once
// as created or passed (the same for sheets); an app's end forgets its watched
// elements before `onAppTerminated` and sends no destroyed callback for them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/Transfers/FilePanel.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"

namespace corvane {

// The name given to an app that has none, or that no longer runs.
inline constexpr std::string_view unnamedApp = "app";

// A window that was created or is focused.
struct AppWindow {
  int64_t id = 0;  // the window-server window number
  int64_t pid = 0;
  std::string app{unnamedApp};
  std::optional<std::string> bundleId;
  bool isStandard = false;  // its subrole is "AXStandardWindow"
  std::optional<AXWindowTraits> traits;
  bool operator==(const AppWindow&) const = default;
};

// A sheet that is an open or save panel.
struct AppSheet {
  int64_t id = 0;
  int64_t pid = 0;
  std::string app{unnamedApp};
  int64_t parentWindowId = 0;  // 0 when the parent is missing or not a window
  AXWindowTraits traits;
  bool operator==(const AppSheet&) const = default;
};

// An app that became the active app.
struct ActivatedApp {
  int64_t pid = 0;
  std::string name{unnamedApp};
  std::optional<std::string> bundleId;
  bool operator==(const ActivatedApp&) const = default;

  static ActivatedApp of(const platform::RunningApplication& app);
};

// A menu that opened or closed; it has no equality.
struct OpenedMenu {
  int64_t pid = 0;
  platform::AXElement element;
};

// The source of window events. A reference type: the engine keeps one shared
// instance, and a test double is a class that derives from this one.
class WindowEvents {
 public:
  virtual ~WindowEvents() = default;

  // Unset callbacks drop their events. Set by the owner before `start()`.
  std::function<void(const ActivatedApp&)> onAppActivated;
  std::function<void(int64_t pid)> onAppTerminated;
  std::function<void(const AppWindow&)> onWindowCreated;
  std::function<void(int64_t windowId)> onWindowDestroyed;
  std::function<void(int64_t pid)> onWindowStarting;
  std::function<void(int64_t pid)> onWindowPassed;
  std::function<void(int64_t pid)> onSheetStarting;
  std::function<void(int64_t pid)> onSheetPassed;
  std::function<void(const AppSheet&)> onSheetCreated;
  std::function<void(int64_t sheetId)> onSheetDestroyed;
  std::function<void(const OpenedMenu&)> onMenuOpened;
  std::function<void(const OpenedMenu&)> onMenuClosed;
  std::function<void(const std::string&)> onLog;

  // Begins app activation and termination events.
  virtual void start() = 0;
  // Begins creation, sheet and menu events for one app; `onReady` runs once
  // they are in place (possibly on another thread).
  virtual void watchWindows(int64_t pid, std::function<void()> onReady) = 0;
  virtual void unwatchWindows(int64_t pid) = 0;
  // Arranges `onWindowDestroyed` for that window.
  virtual void watchDestruction(int64_t windowId, int64_t pid) = 0;
  // Cancels a destruction watch (also a reported sheet's).
  virtual void unwatchDestruction(int64_t id) = 0;
  // Calls `onChange` whenever the window is resized (true) or moved (false).
  // Without reshape support nothing is watched, and the window's new size and
  // place reach the caller only through its own periodic scan.
  virtual void watchReshape(int64_t windowId, int64_t pid, std::function<void(bool resized)> onChange) {
    (void)windowId, (void)pid, (void)onChange;
  }
  virtual void unwatchReshape(int64_t windowId) { (void)windowId; }
  // Whether a reshape watch is in place; answers from any thread.
  virtual bool watchesReshape(int64_t windowId) const {
    (void)windowId;
    return false;
  }
  // The app's focused window, read on the caller's thread.
  virtual std::optional<AppWindow> focusedWindow(int64_t pid) = 0;
};

}  // namespace corvane
