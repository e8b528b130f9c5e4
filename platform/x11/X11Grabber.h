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

  // From now on a frame grabWindow reads (and a grab asked to lend) goes into
  // a segment of a pool of at most `segments`, and `out` holds that segment
  // itself instead of a copy of it: the segment is not read into again until
  // every holder of that picture let go. While all of them are held, a frame
  // is copied out as without a pool. 0: every frame is copied.
  void lendFrames(size_t segments);
  // Lets go of the segments no picture holds (a stream that stops, a server that went away).
  void dropIdleSegments();

  // The area of `drawable` into `out` (resized to it), opaque unless the
  // drawable has an alpha channel. False when the drawable is gone or the
  // area lies outside it.
  bool grab(xcb_drawable_t drawable, int x, int y, int width, int height, PixelBuffer& out, bool lend = false);
  // A window's whole picture from its Composite pixmap, named afresh when its
  // size changed. False when the window is gone or unmapped. `drawn`: what
  // was drawn in the window since this grabber's last read of it (its Damage,
  // in the window's coordinates); with it, a segment of the pool that holds an
  // earlier picture of the window has only the rows drawn since read again.
  bool grabWindow(xcb_window_t window, PixelBuffer& out, const std::vector<Rect>* drawn = nullptr);
  void releaseWindow();

  bool usesSharedMemory() const { return scratch_ != nullptr || shmUsable_; }

  struct Segment;

 private:
  // One read sent and not yet answered.
  struct Pending {
    std::vector<unsigned int> sequences;  // one a band
    std::shared_ptr<Segment> segment;     // nothing: the plain request
    bool lend = false;
    int width = 0, height = 0;
    // The rows read, [top, bottom): all, or those a lent segment's picture lacks.
    std::vector<std::pair<int, int>> bands;
    uint64_t picture = 0;  // which named pixmap's picture a lent segment then holds
  };
  // `picture`: the named pixmap `drawable` is, when a segment holding an
  // earlier picture of it need only have its stale rows read; 0: read whole.
  std::optional<Pending> ask(xcb_drawable_t drawable, int x, int y, int width, int height, bool lend,
                             uint64_t picture = 0);
  bool take(Pending& pending, PixelBuffer& out);
  void discard(Pending& pending);
  std::shared_ptr<Segment> attach(size_t bytes);
  std::shared_ptr<Segment> lendable(size_t bytes);
  bool ensureScratch(size_t bytes);

  std::shared_ptr<X11Connection> x_;
  bool shmUsable_ = false;
  std::shared_ptr<Segment> scratch_;             // read into, then copied out
  std::vector<std::shared_ptr<Segment>> pool_;  // lent to the pictures read into them
  size_t poolBound_ = 0;
  xcb_window_t named_ = 0;
  xcb_pixmap_t pixmap_ = 0;
  int namedWidth_ = 0, namedHeight_ = 0, namedBorder_ = 0;
  uint64_t naming_ = 0;  // counts the pixmaps named
};

// BGRA from `in` fitted into width × height with one scale for both axes,
// top left; `content` is the part the picture covers. A picture of that size
// already moves into `out`.
void fitInto(PixelBuffer&& in, int width, int height, PixelBuffer& out, Rect& content);

}  // namespace platform::x11
