#pragma once
// The desktop a run may show itself on: opened at start, it either serves
// the run's main thread with its event loop and gives the delegate its view,
// or says why the run stays headless (no display opened, no system tray).
#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CorvaneApp/LaunchOptions.h"

namespace boost::asio {
class io_context;
}

namespace corvane {

class ShellView;

class ShellHost {
 public:
  virtual ~ShellHost() = default;
  // Opens the desktop on the calling (main) thread; nothing when it can show
  // the tray item, otherwise the log line saying why the run is headless.
  // The view logs to `log`.
  virtual std::optional<std::string> open(const LaunchOptions::Environment& env,
                                          std::function<void(const std::string&)> log) = 0;
  // After a successful `open`: the main thread's queue inside the event loop,
  // whose timers and sockets belong to `ctx`.
  virtual boost::asio::any_io_executor mainExecutor(boost::asio::io_context& ctx) = 0;
  virtual std::shared_ptr<ShellView> view() = 0;
  // Runs the event loop on the calling thread until `leave` (callable from any thread).
  virtual void run() = 0;
  virtual void leave() = 0;
  // Closes a precision lab window shown in this process, by its number (its
  // close callback runs); false when there is none. Called on the main thread.
  virtual bool closeLabWindow(int64_t windowNumber) = 0;
  // Lets the windows and the models they hold go, on the main thread, while
  // the io_context their strands and timers belong to still exists.
  virtual void close() = 0;
};

}  // namespace corvane
