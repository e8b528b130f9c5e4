#pragma once
// The host's own non-activating panels (the floating widget, the assistant's pointer overlay): windows
// of the host process that never become key or main, at a level of their own, optionally kept out of
// screen capture and transparent to the mouse. Frames are in the window system's coordinates (origin
// at the bottom left of the primary screen, y upwards).
#include <functional>
#include <memory>

#include "platform/Geometry.h"

namespace platform {

struct PanelOptions {
  Rect contentRect;           // the first frame
  int level = 25;             // the status level, above the menu bar
  bool sharingNone = true;    // kept out of shareable content and every captured frame
  bool ignoresMouse = false;  // clicks pass to the window beneath
};

class Panel {
 public:
  virtual ~Panel() = default;
  virtual Rect frame() const = 0;
  virtual void setFrame(const Rect& frame, bool display) = 0;
  virtual bool isVisible() const = 0;
  // Ordered in front of every other window at its level, whether or not the host is active.
  virtual void orderFrontRegardless() = 0;
  virtual void orderOut() = 0;
  virtual bool ignoresMouseEvents() const = 0;
  virtual void setIgnoresMouseEvents(bool ignores) = 0;
  // Told after each move, resize or occlusion change of the panel, on the main queue.
  virtual void observeChanges(std::function<void()> onChange) = 0;
};

class Panels {
 public:
  virtual ~Panels() = default;
  // A new hidden panel.
  virtual std::shared_ptr<Panel> makePanel(const PanelOptions& options) = 0;
  // The pointer's place in the same coordinates as the panels' frames (the event tap's is top-left).
  virtual Point screenMouseLocation() = 0;
  // Told of every mouse-moved and left-mouse-dragged event, whichever app it goes to; the monitor
  // stays for the life of the platform.
  virtual void monitorMouse(std::function<void()> onMove) = 0;
};

}  // namespace platform
