#pragma once
// The relay of an app's context menus to the device whose touch opened them.
// What the engine gives the relay: the device a menu opened in a process at an
// instant belongs to, with where the touch was. The relay's own reading,
// offering and closing join this class as they are built.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "CorvaneCore/Access/ContextMenuRecords.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneEngine/Server/ViewerLink.h"
#include "platform/Geometry.h"

namespace corvane {

class NativeContextMenus {
 public:
  // The device a menu is offered to, and the touch that opened it.
  struct Target {
    ViewerId viewer = 0;
    std::string device;
    std::string app;
    int64_t tab = 0;
    double x = 0, y = 0;
    std::optional<platform::Point> point;
    ContextMenuGesture gesture;
    bool operator==(const Target&) const = default;
  };
  // Turns (process id, instant, placement) into a target or none.
  using Resolve =
      std::function<std::optional<Target>(int64_t pid, HostClock::time_point at, const ContextMenuPlacement&)>;
};

}  // namespace corvane
