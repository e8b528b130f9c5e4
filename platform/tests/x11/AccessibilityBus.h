#pragma once
// A private session bus with the accessibility bus started on it
// (at-spi-bus-launcher), for tests on a desktop of their own. Starting it
// points this process's DBUS_SESSION_BUS_ADDRESS at it, so that the
// platform's AT-SPI binding, made after, reads the apps started on it.
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "X11Desktop.h"

namespace platform::x11::test {

Point middleOf(const Rect& r) { return {r.midX(), r.midY()}; }

class AccessibilityBus {
 public:
  static std::unique_ptr<AccessibilityBus> start(const Desktop& desktop, std::string* why) {
    for (const char* tool : {"/usr/bin/dbus-daemon", "/usr/libexec/at-spi-bus-launcher"})
      if (!std::filesystem::exists(tool)) {
        *why = std::string(tool) + " is not installed";
        return nullptr;
      }
    auto b = std::unique_ptr<AccessibilityBus>(new AccessibilityBus());
    char dir[] = "/tmp/vorn-atspi-XXXXXX";
    if (!::mkdtemp(dir)) return nullptr;
    b->dir_ = dir;
    b->address_ = "unix:path=" + b->dir_ + "/bus";
    b->session_ = Program({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + b->address_},
                          desktop.env());
    if (!eventually([&] { return std::filesystem::exists(b->dir_ + "/bus"); }, 10s)) {
      *why = "the session bus did not start";
      return nullptr;
    }
    b->launcher_ = Program({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, b->env(desktop));
    // The launcher answers on the session bus once the accessibility bus runs.
    const bool up = eventually(
        [&] {
          Program ask({"/usr/bin/dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                       "org.a11y.Bus.GetAddress"},
                      b->env(desktop));
          int status = 0;
          ::waitpid(ask.pid(), &status, 0);
          return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        },
        15s);
    if (!up) {
      *why = "at-spi-bus-launcher did not answer";
      return nullptr;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", b->address_.c_str(), 1);
    return b;
  }
  ~AccessibilityBus() {
    launcher_.stop();
    session_.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& address() const { return address_; }
  std::vector<std::string> env(const Desktop& d) const {
    auto e = d.env();
    e.push_back("DBUS_SESSION_BUS_ADDRESS=" + address_);
    return e;
  }

 private:
  AccessibilityBus() = default;
  std::string dir_, address_;
  Program session_, launcher_;
};

}  // namespace platform::x11::test
