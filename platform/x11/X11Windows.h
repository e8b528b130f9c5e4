#pragma once
// The managed windows of an X11 desktop in the window server's terms, and
// what a window's frame and activation need (move, resize, raise, minimise,
// close through the window manager). Internal to platform/x11.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/WindowServer.h"
#include "platform/x11/X11Connection.h"

namespace platform::x11 {

// One managed window, read from the server.
struct XWindow {
  xcb_window_t client = 0;  // the application's window: its number
  xcb_window_t frame = 0;   // the top-level ancestor the window manager framed it in
  Pid pid = 0;
  std::string title;
  std::string wmClass;      // WM_CLASS's class part ("XTerm")
  Rect bounds;              // the frame, in root coordinates
  bool onScreen = false;
  int64_t layer = WindowLayer::normal;
  bool desktop = false;
  bool above = false;
  bool hidden = false;
};

// What a window's type and state say about its level, as the Mac's levels.
struct WindowKind {
  bool desktop = false, dock = false, dialog = false, utility = false, menu = false, above = false;
};
int64_t layerFor(const WindowKind& kind);

// The window server's list filter over windows given front to back.
std::vector<XWindow> selectWindows(const std::vector<XWindow>& frontToBack, uint32_t options, WindowNumber relativeTo);

class X11Windows {
 public:
  explicit X11Windows(std::shared_ptr<X11Connection> x) : x_(std::move(x)) {}

  // Every managed window, front to back; empty when the list cannot be read.
  std::vector<XWindow> list();
  std::optional<XWindow> window(WindowNumber number);
  // The active window's number, 0 when none.
  WindowNumber active();
  // The owner pid of a window, 0 when it says none.
  Pid pidOf(WindowNumber number);
  // The pid's front window on screen, 0 when it has none.
  WindowNumber frontWindowOf(Pid pid);

  // WM_CLASS's class part of a window ("XTerm"); empty when it has none.
  std::string windowClass(WindowNumber number);
  // The window manager's frame extents (left, right, top, bottom).
  std::array<uint32_t, 4> frameExtents(WindowNumber number);
  // Moves and sizes the frame to `frame` (root coordinates); false for a window
  // that is not managed.
  bool setFrame(WindowNumber number, const Rect& frame);
  // Moves the frame's corner only, or sizes the frame only: the window manager
  // keeps the other half as it stands once it has taken the earlier requests,
  // so a move followed at once by a size ends with both.
  bool moveFrame(WindowNumber number, const Point& origin);
  bool resizeFrame(WindowNumber number, const Size& size);
  // False for a window whose size hints fix its size (the least and the
  // largest size the same).
  bool resizable(WindowNumber number);
  bool activate(WindowNumber number);
  bool minimize(WindowNumber number);
  bool restore(WindowNumber number);
  bool close(WindowNumber number);

  X11Connection& connection() { return *x_; }

 private:
  bool managed(WindowNumber number);
  // Whether a window manager lists the windows it manages: its move-resize
  // requests are then the way to move one; without one, the window itself is
  // configured.
  bool windowManagerLists();
  bool requestFrame(WindowNumber number, const Rect& frame, bool moves, bool sizes);
  std::shared_ptr<X11Connection> x_;
};

class X11WindowServer : public WindowServer {
 public:
  explicit X11WindowServer(std::shared_ptr<X11Windows> windows) : windows_(std::move(windows)) {}
  std::optional<std::vector<WindowRecord>> copyWindowInfo(uint32_t options, WindowNumber relativeTo) override;

 private:
  std::shared_ptr<X11Windows> windows_;
};

// The short name of a process (/proc/<pid>/comm), nothing when it is gone.
std::optional<std::string> processName(Pid pid);

}  // namespace platform::x11
