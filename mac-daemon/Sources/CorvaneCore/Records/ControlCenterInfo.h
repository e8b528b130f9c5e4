#pragma once
// Snapshot of the Mac's quick controls (Wi-Fi, Bluetooth, appearance, player,
// sound); its writer gives the whole "control_center" message.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct ControlCenterInfo {
  struct Network {
    std::string name;
    bool known = false;
    bool secure = false;
    bool connected = false;
    std::optional<int64_t> bars;
    bool operator==(const Network&) const = default;
  };
  struct WiFi {
    bool available = false;
    bool on = false;
    std::optional<std::string> name;
    std::optional<int64_t> bars;
    std::optional<std::vector<Network>> networks;  // absent when not gathered
    bool operator==(const WiFi&) const = default;
  };
  struct Device {
    std::string name;
    std::string address;
    bool connected = false;
    std::string kind;
    bool operator==(const Device&) const = default;
  };
  struct Bluetooth {
    bool available = false;
    bool on = false;
    std::optional<std::vector<Device>> devices;  // absent when not gathered
    bool operator==(const Bluetooth&) const = default;
  };
  struct Player {
    std::optional<std::string> app;
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::optional<std::string> artwork;
    bool playing = false;
    bool operator==(const Player&) const = default;
  };
  struct Sound {
    bool available = false;
    double volume = 0.0;  // 0.0 to 1.0
    bool muted = false;
    std::optional<std::string> output;
    bool operator==(const Sound&) const = default;
  };

  WiFi wifi;
  Bluetooth bluetooth;
  bool dark = false;
  Player player;
  Sound sound;

  bool operator==(const ControlCenterInfo&) const = default;

  // The whole "control_center" message object, "type" included.
  boost::json::object json() const;
};

}  // namespace corvane
