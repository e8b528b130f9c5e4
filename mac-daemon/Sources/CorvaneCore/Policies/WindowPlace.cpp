#include "CorvaneCore/Policies/WindowPlace.h"

#include <boost/json/object.hpp>

#include <algorithm>

namespace corvane {

std::optional<WindowPlace> WindowPlace::fromRaw(std::string_view raw) {
  if (raw == "virtualDisplay") return WindowPlace(virtualDisplay);
  if (raw == "realScreen") return WindowPlace(realScreen);
  return std::nullopt;
}

std::string_view WindowPlace::raw() const { return value == realScreen ? "realScreen" : "virtualDisplay"; }

std::string_view WindowPlace::label() const { return value == realScreen ? "zuro do Mac" : "display virtual"; }

std::optional<WindowPlace> WindowPlace::decode(const boost::json::object& message) {
  const auto* v = message.if_contains(virtualKey);
  if (v == nullptr || !v->is_bool()) return std::nullopt;
  return WindowPlace(v->get_bool() ? virtualDisplay : realScreen);
}

bool WindowPlace::choosable(std::optional<std::string_view> role) {
  if (!role) return true;
  return std::find(fixedRoles.begin(), fixedRoles.end(), *role) == fixedRoles.end();
}

WindowPlace WindowPlace::chosen(std::optional<WindowPlace> asked, std::optional<std::string_view> role) {
  if (!choosable(role)) return standard;
  return asked.value_or(WindowPlace(standard));
}

}  // namespace corvane
