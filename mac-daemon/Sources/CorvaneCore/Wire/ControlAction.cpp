#include "CorvaneCore/Wire/ControlAction.h"

#include <boost/json/object.hpp>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Wire/ViewerNumbers.h"

namespace corvane {

std::optional<ControlAction::PlayerCommand> ControlAction::playerCommand(std::string_view raw) {
  if (raw == "play_pause") return PlayerCommand::playPause;
  if (raw == "next") return PlayerCommand::next;
  if (raw == "previous") return PlayerCommand::previous;
  return std::nullopt;
}

std::string_view ControlAction::rawValue(PlayerCommand c) {
  switch (c) {
    case PlayerCommand::playPause: return "play_pause";
    case PlayerCommand::next: return "next";
    case PlayerCommand::previous: return "previous";
  }
  return "play_pause";
}

std::optional<ControlAction> ControlAction::decode(const boost::json::object& m) {
  auto action = jr::text(m, "action");
  if (!action) return std::nullopt;
  const auto& a = *action;
  if (a == "wifi" || a == "bluetooth" || a == "mute") {
    auto on = jr::flag(m, "on");
    if (!on) return std::nullopt;
    if (a == "wifi") return ControlAction{Wifi{*on}};
    if (a == "bluetooth") return ControlAction{Bluetooth{*on}};
    return ControlAction{Mute{*on}};
  }
  if (a == "wifi_join") {
    auto name = jr::nonEmptyText(m, "name");
    if (!name) return std::nullopt;
    return ControlAction{WifiJoin{std::string(*name)}};
  }
  if (a == "bluetooth_connect") {
    auto address = jr::nonEmptyText(m, "address");
    if (!address) return std::nullopt;
    auto on = jr::flag(m, "on");
    if (!on) return std::nullopt;
    return ControlAction{BluetoothConnect{std::string(*address), *on}};
  }
  if (a == "appearance") {
    auto dark = jr::flag(m, "dark");
    if (!dark) return std::nullopt;
    return ControlAction{Appearance{*dark}};
  }
  if (a == "screenshot") return ControlAction{Screenshot{}};
  if (a == "player") {
    auto command = jr::text(m, "command");
    auto c = command ? playerCommand(*command) : std::nullopt;
    if (!c) return std::nullopt;
    return ControlAction{Player{*c}};
  }
  if (a == "volume") {
    auto level = jr::viewer::real(m, "level");
    if (!level) return std::nullopt;
    return ControlAction{Volume{*level}};
  }
  return std::nullopt;
}

std::string_view ControlAction::action() const {
  static constexpr std::string_view names[] = {"wifi", "bluetooth", "appearance", "player",           "volume",
                                               "mute", "wifi_join", "bluetooth_connect", "screenshot"};
  return names[value.index()];
}

}  // namespace corvane
