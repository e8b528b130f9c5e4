#pragma once
// Whether the Mac should be held awake with its lid closed, and what devices
// are shown about it: the Mac's support, the owner's option, the number of
// connected devices and the awake helper's last report, under one lock. Each
// change reports whether the shown state changed and whether the wanted hold
// turned on or off, so that each turn is acted on exactly once.
#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/Services/LidAwake.h"

namespace corvane {

class LidAwakeGate {
 public:
  struct Change {
    bool snapshotChanged = false;
    std::optional<bool> holdChange;  // true: hold; false: release; none: as it is
    bool operator==(const Change&) const = default;
  };

  Change setDevices(int64_t count);
  Change setSupported(bool supported);
  Change setOption(bool on);
  Change setStatus(LidHelperStatus helper, bool active, std::optional<std::string> reason);

  bool supported() const;
  bool option() const;
  LidAwakeState snapshot() const;

 private:
  struct State {
    bool supported = false;
    bool option = false;
    int64_t devices = 0;
    LidHelperStatus helper = LidHelperStatus::notRegistered;
    bool active = false;
    std::optional<std::string> reason;
    bool wanted() const { return supported && option && devices > 0; }
    LidAwakeState snapshot() const { return {option, helper, active, reason}; }
  };
  template <class F>
  Change changing(F&& set);

  Box<State> state_;
};

}  // namespace corvane
