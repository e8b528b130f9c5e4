#include "TethraKit/Client/WindowPlacement.h"

#include <boost/json/object.hpp>

#include <cctype>

namespace tethra {

boost::json::object windowPlacementMessage(WindowPlacement p) {
  return {{"type", windowPlacementMessageType}, {windowPlacementVirtualKey, usesVirtualDisplay(p)}};
}

WindowOpenRoute WindowOpen::route(int64_t windowId, const std::set<int64_t>& ownTabWindowIds,
                                  const std::set<int64_t>& mirrored, bool hasOwnScene,
                                  const std::set<int64_t>& rodazi) {
  if (ownTabWindowIds.count(windowId)) return WindowOpenRoute::activateExisting;
  if (hasOwnScene) return WindowOpenRoute::focusOwnWindow;
  if (rodazi.count(windowId)) return WindowOpenRoute::spectate;
  if (mirrored.count(windowId)) return WindowOpenRoute::takeOver;
  return WindowOpenRoute::open;
}

namespace {
// The standard text form of a UUID: 8-4-4-4-12 hexadecimal digits, either case.
bool isUuidText(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}
}  // namespace

boost::json::value WindowTarget::toJson() const {
  return boost::json::object{{"mac", mac}, {"bundleId", bundleId}, {"windowId", windowId}};
}

std::optional<WindowTarget> WindowTarget::fromJson(const boost::json::value& v) {
  const auto* o = v.if_object();
  if (!o) return std::nullopt;
  const auto* mac = o->if_contains("mac");
  const auto* bundle = o->if_contains("bundleId");
  const auto* window = o->if_contains("windowId");
  if (!mac || !mac->is_string() || !isUuidText(mac->get_string()) || !bundle || !bundle->is_string() || !window ||
      !window->is_int64())
    return std::nullopt;
  return WindowTarget{std::string(mac->get_string()), std::string(bundle->get_string()), window->get_int64()};
}

}  // namespace tethra
