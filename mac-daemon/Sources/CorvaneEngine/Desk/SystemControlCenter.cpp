#include "CorvaneEngine/Desk/SystemControlCenter.h"

namespace corvane {

namespace {

// What the tool runner answers for a tool that cannot be started.
std::string notStarted(std::string_view tool) { return std::string(tool) + " exited with -1"; }

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

boost::asio::awaitable<ControlCenterInfo> SystemControlCenter::snapshot(std::optional<std::string>) {
  co_return ControlCenterInfo{};
}

boost::asio::awaitable<std::optional<std::string>> SystemControlCenter::perform(ControlAction action) {
  using A = ControlAction;
  const auto visit = Overloaded{
      [](const A::Wifi&) -> std::optional<std::string> { return std::string(noWifi); },
      [](const A::WifiJoin&) -> std::optional<std::string> { return std::string(noWifi); },
      [](const A::Bluetooth&) -> std::optional<std::string> { return std::string(noBluetooth); },
      [](const A::BluetoothConnect&) -> std::optional<std::string> { return std::string(unknownDevice); },
      [](const A::Appearance&) -> std::optional<std::string> { return notStarted("osascript"); },
      [](const A::Screenshot&) -> std::optional<std::string> { return notStarted("screencapture"); },
      [](const A::Player&) -> std::optional<std::string> { return std::nullopt; },
      [](const A::Volume&) -> std::optional<std::string> { return std::string(noOutput); },
      [](const A::Mute&) -> std::optional<std::string> { return std::string(noOutput); },
  };
  co_return std::visit(visit, action.value);
}

}  // namespace corvane
