#pragma once
// The control center of a Mac that offers none of its quick settings: no
// Wi-Fi interface, no Bluetooth controller, no output device, no player, and
// none of the outside tools that switch the appearance or take a screenshot.
// Snapshots say so and every action answers what is missing.
#include "CorvaneEngine/Desk/DeskReaders.h"

namespace corvane {

class SystemControlCenter final : public ControlCenterReading {
 public:
  static constexpr std::string_view noWifi = "no Wi-Fi interface";
  static constexpr std::string_view noBluetooth = "no Bluetooth controller";
  static constexpr std::string_view noOutput = "no output device";
  static constexpr std::string_view unknownDevice = "unknown device";

  boost::asio::awaitable<ControlCenterInfo> snapshot(std::optional<std::string> detail) override;
  boost::asio::awaitable<std::optional<std::string>> perform(ControlAction action) override;
};

}  // namespace corvane
