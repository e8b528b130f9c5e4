#include "TethraKit/Client/PendingToggles.h"

#include "TethraKit/Client/HostMessageRead.h"
#include "TethraKit/Client/MacDesktopRecords.h"

namespace tethra {

namespace pending_toggles_detail {
constexpr std::string_view keyWords[] = {"wifi", "bluetooth", "dark"};
}  // namespace pending_toggles_detail

std::string_view PendingToggles::wireText(Key key) { return pending_toggles_detail::keyWords[static_cast<int>(key)]; }

std::optional<PendingToggles::Key> PendingToggles::keyFrom(std::string_view word) {
  for (auto key : allKeys)
    if (wireText(key) == word) return key;
  return std::nullopt;
}

ControlCommand PendingToggles::command(Key key, bool on) {
  switch (key) {
    case Key::wifi: return ControlCommand::wifi(on);
    case Key::bluetooth: return ControlCommand::bluetooth(on);
    case Key::dark: break;
  }
  return ControlCommand::appearance(on);
}

PendingToggles::Actual PendingToggles::actual(const ControlCenterState& state) {
  return {{Key::wifi, state.wifi.on}, {Key::bluetooth, state.bluetooth.on}, {Key::dark, state.dark}};
}

bool PendingToggles::value(Key key, bool actual) const {
  auto it = values.find(key);
  return it != values.end() ? it->second : actual;
}

PendingToggles PendingToggles::setting(Key key, bool on, Time at) const {
  auto next = *this;
  next.values[key] = on;
  next.since[key] = at;
  return next;
}

PendingToggles PendingToggles::pruned(const Actual& actual, Time at) const {
  PendingToggles next;
  for (const auto& [key, on] : values) {
    auto reported = actual.find(key);
    if (reported != actual.end() && reported->second == on) continue;  // the Mac agrees
    auto set = since.find(key);
    if (set == since.end() || at - set->second > life) continue;  // never timed counts as long ago
    next.values[key] = on;
    next.since[key] = set->second;
  }
  return next;
}

}  // namespace tethra
