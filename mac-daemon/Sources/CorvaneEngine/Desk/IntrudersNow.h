#pragma once
// Sending windows that strayed onto the parking display back to the owner's
// screen, now: measures the parking display and the free area around the main
// display's centre, then hands both to the send-back. The apps watcher, the
// delayed sweeps after the parking display is made and the owner's
// give-back all come through here.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <optional>
#include <string>

#include "platform/Displays.h"

namespace corvane {

struct IntrudersNow {
  using SendBack = std::function<boost::asio::awaitable<void>(platform::Rect virtualBounds, platform::Rect visible,
                                                              std::string reason)>;
  // Nothing happens without a parking display (bounds without width) or without
  // a screen around the main display's centre.
  // The free area is read on `main`, the main queue.
  static boost::asio::awaitable<void> sendBackIntrudersNow(platform::Displays& displays,
                                                           boost::asio::any_io_executor main,
                                                           platform::Rect virtualBounds, std::string reason,
                                                           SendBack sendBack);
};

}  // namespace corvane
