#pragma once
// A control-center action a viewer asks of the Mac ("control" message).
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace boost::json {
class object;
}  // namespace boost::json

namespace corvane {

struct ControlAction {
  enum class PlayerCommand { playPause, next, previous };

  struct Wifi {
    bool on = false;
    bool operator==(const Wifi&) const = default;
  };
  struct Bluetooth {
    bool on = false;
    bool operator==(const Bluetooth&) const = default;
  };
  struct Appearance {
    bool dark = false;
    bool operator==(const Appearance&) const = default;
  };
  struct Player {
    PlayerCommand command = PlayerCommand::playPause;
    bool operator==(const Player&) const = default;
  };
  struct Volume {
    double level = 0;  // as sent; the engine clamps
    bool operator==(const Volume&) const = default;
  };
  struct Mute {
    bool on = false;
    bool operator==(const Mute&) const = default;
  };
  struct WifiJoin {
    std::string name;
    bool operator==(const WifiJoin&) const = default;
  };
  struct BluetoothConnect {
    std::string address;
    bool on = false;
    bool operator==(const BluetoothConnect&) const = default;
  };
  struct Screenshot {
    bool operator==(const Screenshot&) const = default;
  };

  std::variant<Wifi, Bluetooth, Appearance, Player, Volume, Mute, WifiJoin, BluetoothConnect, Screenshot> value;

  // "action" and its keys; nothing when the action is unknown or a key breaks its rule.
  static std::optional<ControlAction> decode(const boost::json::object& message);
  // The "action" text of the case.
  std::string_view action() const;

  static std::optional<PlayerCommand> playerCommand(std::string_view raw);
  static std::string_view rawValue(PlayerCommand c);

  bool operator==(const ControlAction&) const = default;
};

}  // namespace corvane
