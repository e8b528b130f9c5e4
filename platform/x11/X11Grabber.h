#pragma once
// Reads a drawable's pixels into BGRA: through a shared-memory segment where
// the server offers MIT-SHM (a local display), else through the plain image
// request. A window's pixels come from its Composite pixmap, so a covered
// window reads whole. Internal to platform/x11.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ScreenCapture.h"
#include "platform/x11/X11Connection.h"

namespace platform::x11 {

class X11Grabber {
 public:
  explicit X11Grabber(std::shared_ptr<X11Connection> x);
  ~X11Grabber();
  X11Grabber(const X11Grabber&) = delete;
  X11Grabber& operator=(const X11Grabber&) = delete;

  // The area of `drawable` into `out` (resized to it), opaque unless the
  // drawable has an alpha channel. False when the drawable is gone or the
  // area lies outside it.
  bool grab(xcb_drawable_t drawable, int x, int y, int width, int height, PixelBuffer& out);
  // A window's whole picture from its Composite pixmap, named afresh when its
  // size changed. False when the window is gone or unmapped.
  bool grabWindow(xcb_window_t window, PixelBuffer& out);
  void releaseWindow();

  bool usesSharedMemory() const { return shmSeg_ != 0 || shmUsable_; }

 private:
  bool ensureSegment(size_t bytes);
  void dropSegment();

  std::shared_ptr<X11Connection> x_;
  bool shmUsable_ = false;
  uint32_t shmSeg_ = 0;
  int shmId_ = -1;
  uint8_t* shmAt_ = nullptr;
  size_t shmSize_ = 0;
  xcb_window_t named_ = 0;
  xcb_pixmap_t pixmap_ = 0;
  int namedWidth_ = 0, namedHeight_ = 0;
};

// BGRA from `in` fitted into width × height with one scale for both axes,
// top left; `content` is the part the picture covers. A picture of that size
// already moves into `out`.
void fitInto(PixelBuffer&& in, int width, int height, PixelBuffer& out, Rect& content);

}  // namespace platform::x11
