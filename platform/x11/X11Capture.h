#pragma once
// Screen capture on an X11 desktop: shareable content from the managed windows
// and the RandR monitors; streams that read a window from its Composite pixmap
// (changed rectangles from Damage) or an area of the screen, at the configured
// rate and size. Internal to platform/x11.
#include <memory>

#include "platform/ScreenCapture.h"
#include "platform/x11/X11Displays.h"
#include "platform/x11/X11Windows.h"

namespace platform::x11 {

// The name the host gives an app of a desktop that has no bundles: its window class, else its process name.
std::string appIdentifier(const XWindow& w);

class X11Capture : public ScreenCapture {
 public:
  X11Capture(std::shared_ptr<X11Windows> windows, std::shared_ptr<X11Displays> displays, Pid hostPid);

  void shareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly,
                        Completion<ShareableContent> done) override;
  std::shared_ptr<CaptureStream> makeStream(const ContentFilter& filter, const StreamConfiguration& config,
                                            StreamHandlers handlers) override;
  void captureSample(const ContentFilter& filter, const StreamConfiguration& config,
                     Completion<FrameSample> done) override;

  ShareableContent contentNow(bool excludingDesktopWindows, bool onScreenWindowsOnly);

 private:
  std::shared_ptr<X11Windows> windows_;
  std::shared_ptr<X11Displays> displays_;
  Pid hostPid_;
};

}  // namespace platform::x11
