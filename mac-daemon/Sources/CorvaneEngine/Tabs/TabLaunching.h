#pragma once
// What opening items, launching apps, quitting them, closing windows on the
// Mac and the desktop tab reach outside the tabs component: the Mac's
// facilities, the window closer, the close verdicts, adoption, the verdict
// waiter and the desktop's display. The hub fills it
// (Engine::wireTabOpening) and tests fill it with fakes. An unset question
// reads as "unknown" or "no", an unset action is skipped.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Records/WindowInfo.h"
#include "CorvaneEngine/Access/WindowCloser.h"
#include "CorvaneEngine/Core/Viewer.h"
#include "platform/Displays.h"

namespace platform {
class Accessibility;
class WindowServer;
class Workspace;
}  // namespace platform

namespace corvane {

class AppQuitting;
class FolderPolicy;
class Tab;
struct AppWindow;

struct TabLaunching {
  template <class T>
  using Task = boost::asio::awaitable<T>;

  // ---- The Mac ----
  std::shared_ptr<platform::Workspace> workspace;
  std::shared_ptr<platform::WindowServer> windowServer;
  std::shared_ptr<platform::Accessibility> accessibility;
  std::shared_ptr<platform::Displays> displays;
  // Which paths devices may reach; none: the owner's policy.
  std::shared_ptr<const FolderPolicy> folderPolicy;
  // The running copies of an app and its quit request; none: the workspace's.
  std::shared_ptr<AppQuitting> appQuitter;

  // ---- Closing on the Mac ----
  // A window's title-bar buttons; nothing when accessibility cannot find it.
  std::function<std::optional<WindowCloser::Buttons>(int64_t pid, int64_t windowId)> buttonsReader;

  // ---- Adoption and the tab gate ----
  struct Adoption {
    WindowInfo window;
    std::string bundleId;
    ViewerId requester = 0;
    ConductorID identity;
    std::optional<double> aspect;
    bool adapt = true;
    std::optional<std::string> requestId;
  };
  // Opens the window that an opening or a launch brought up as the requester's tab.
  std::function<Task<void>(Adoption)> adoptLaunchedWindow;
  // A window opened for the assistant comes forward as its keyboard tab;
  // nothing for other viewers. Unset: nothing.
  std::function<void(int64_t windowId, ViewerId viewer)> bringOpenedAgentWindowForward;
  // Runs `then` when the window's verdict says it may be a tab, or when the
  // verdict is still incomplete at the deadline; never for a floating window.
  std::function<void(const AppWindow&, HostClock::time_point deadline, std::function<void()> then)> awaitVerdict;

  // ---- The desktop tab ----
  // The desktop's capture width at a scale while the real screen is mirrored
  // (the engine's choice, logged). Unset: the virtual display's width.
  std::function<std::optional<int64_t>(int64_t scale)> displayCaptureWidth;
  // The display the desktop shows while the real screen is mirrored.
  std::function<std::optional<platform::DisplayID>()> desktopDisplayID;
};

}  // namespace corvane
