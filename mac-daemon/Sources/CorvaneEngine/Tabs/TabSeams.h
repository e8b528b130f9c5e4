#pragma once
// What the tabs component reaches on the Mac: the capturers, the window
// stills, the window events, the close buttons, the window stack and the
// apps, control center and Trash behind the desk's tabs. Each is replaceable
// on its own; an unset one gets the system's when the engine is made.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "CorvaneEngine/Access/WindowCloser.h"

namespace corvane {

class AppQuitting;
class ControlCenterReading;
class DeskTrashing;
class TrashReading;
class WindowCapturer;
class WindowEvents;
class WindowShooting;
struct WindowScan;

struct TabSeams {
  // Makes a window capturer (the window lister and each tab's own); unset: a
  // screen capturer over the platform.
  std::function<std::shared_ptr<WindowCapturer>()> makeCapturer;
  // Takes the still pictures of windows a viewer asks for; none: one-window
  // stills through the platform's screen capture.
  std::shared_ptr<WindowShooting> windowShooter;
  // What the Mac's apps and windows do; none: a SystemWindowEvents over the
  // platform (when it has accessibility). Started at the end of construction.
  std::shared_ptr<WindowEvents> windowEvents;
  // Pressing a window's close button, whether it still exists, and its
  // title-bar buttons; unset: the window closer over the platform.
  std::function<WindowCloser::Outcome(int64_t pid, int64_t windowId)> windowCloser;
  std::function<bool(int64_t pid, int64_t windowId)> windowExists;
  std::function<std::optional<WindowCloser::Buttons>(int64_t pid, int64_t windowId)> buttonsReader;
  // The Mac's window stack (depths and hidden windows); unset: the window
  // server's, read on the window-scan queue.
  std::function<boost::asio::awaitable<WindowScan>()> windowScan;
  // The Mac's control center, the copies of an app and their quit request,
  // and the Trash; none: the system's (the Trash through the owner's folder policy).
  std::shared_ptr<ControlCenterReading> controlCenter;
  std::shared_ptr<AppQuitting> appQuitter;
  std::shared_ptr<TrashReading> trashReader;
  std::shared_ptr<DeskTrashing> deskTrash;
};

}  // namespace corvane
