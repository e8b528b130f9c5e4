#pragma once
// Watches the Mac's input for the owner's own events (those the host did not
// post) and hands each to the entries that react to the owner at the Mac:
// every event marks the owner as touching the Mac; events outside the host's
// own windows count as owner input for the assistant's pause; mouse moves may
// bring the pointer back; key presses, button presses and scrolls may bring
// the devices' windows back while the owner's setting allows it.
#include <functional>
#include <memory>

#include "CorvaneCore/HostClock.h"
#include "platform/Accessibility.h"
#include "platform/EventTap.h"

namespace corvane {

class OwnerInputMonitor : public std::enable_shared_from_this<OwnerInputMonitor> {
 public:
  struct Entries {
    std::function<void()> ownerTouchedMac;
    std::function<void()> ownerInput;
    std::function<void(platform::Point)> ownerMovedMouse;
    std::function<void(HostClock::time_point)> ownerAtTheMac;
    std::function<bool(double x, double y)> hostCovers;  // the host's floating widget covers the point
    // The event is addressed to one of the host's own windows (a click or scroll on it, a key while
    // it has the keyboard): input at the host itself, not at the Mac's other apps.
    std::function<bool(const platform::Event&)> onHostWindow;
    std::function<bool()> bringsWindowsBack;             // the owner's setting; unset reads as off
  };

  // Starts observing `tap`; the observation ends when the monitor is released.
  static std::shared_ptr<OwnerInputMonitor> watch(const std::shared_ptr<platform::EventTap>& tap, Entries entries);

  // One event as the system reports it.
  void handle(const platform::Event& event);

  // Whether a password field has the keyboard: the focused element of the
  // system is a secure text field. Keystrokes then stay with the owner.
  static bool secureInput(platform::Accessibility& ax);

 private:
  OwnerInputMonitor(std::weak_ptr<platform::EventTap> tap, Entries entries);
  static bool bringsBack(platform::EventType type);

  std::weak_ptr<platform::EventTap> tap_;
  const Entries entries_;
};

}  // namespace corvane
