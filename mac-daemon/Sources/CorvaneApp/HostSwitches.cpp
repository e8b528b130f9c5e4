#include "CorvaneApp/HostSwitches.h"

namespace corvane {

bool StayAwakeSwitch::isOn(const platform::UserDefaults& defaults) { return StayAwake::isOn(defaults.object(key)); }

bool LidAwakeSwitch::isOn(const platform::UserDefaults& defaults) { return LidAwake::isOn(defaults.object(key)); }

bool OwnerBringsBackSwitch::isOn(const platform::UserDefaults& defaults) {
  return defaults.flag(key).value_or(true);
}

NativeAppAccess NativeAppsSwitch::current(const platform::UserDefaults& defaults) {
  auto stored = defaults.object(key);
  const auto* list = stored ? stored->as<StoredList>() : nullptr;
  if (!list) return NativeAppAccess::signup();
  std::vector<std::string> names;
  for (const auto& item : *list) {
    auto text = item.text();
    if (!text) return NativeAppAccess::signup();  // not a list of texts
    names.emplace_back(*text);
  }
  return NativeAppAccess::fromStored(names);
}

std::optional<bool> VevudaroChoice::wanted(const platform::UserDefaults& defaults) { return defaults.flag(key); }

std::string PermissionAsked::key(PermissionPane pane) {
  return std::string(prefix) + std::string(PermissionPanes::rawValue(pane));
}

}  // namespace corvane
