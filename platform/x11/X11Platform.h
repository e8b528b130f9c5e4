#pragma once
// The host on a real Linux desktop: the platform's window server, capture,
// event posting, displays, workspace and pasteboard bound to an X11 display.
// Nothing of X11 shows here; the bindings live in platform/x11/*.cpp.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "platform/Platform.h"

namespace platform::x11 {

struct X11Options {
  // The X display ("" for $DISPLAY).
  std::string display;
  // The host's own process: its windows are never offered for sharing.
  Pid hostPid = 0;
  // Where the bindings say what went wrong (the display going away).
  std::function<void(const std::string&)> log;
};

// The desktop's bindings over `base` (the members X11 binds replace its
// own); members the desktop has no equivalent for (the control center's
// quick settings) are absent, and accessibility answers as
// on a Mac that has not granted it. Nothing when the display does not answer;
// `why` then says why.
std::optional<Platform> makeX11Platform(boost::asio::any_io_executor ex, Platform base, const X11Options& options,
                                        std::string* why = nullptr);

}  // namespace platform::x11
