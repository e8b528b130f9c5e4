#include "CorvaneEngine/Desk/SystemControlCenter.h"

#include <cstdlib>
#include <ctime>

#include "CorvaneEngine/Desk/AppIconRenderer.h"
#include "CorvaneEngine/Desk/ControlCenterRadios.h"
#include "CorvaneEngine/Desk/ControlCenterSound.h"
#include "CorvaneEngine/Desk/ControlCenterTools.h"
#include "CorvaneEngine/Bridge/SyntheticMarker.h"
#include "platform/EventTap.h"
#include "platform/Workspace.h"

namespace corvane {

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

SystemControlCenter::SystemControlCenter() : SystemControlCenter(Services{}) {}

SystemControlCenter::SystemControlCenter(Services services) : services_(std::move(services)) {
  if (services_.home.empty()) {
    const char* home = std::getenv("HOME");
    services_.home = home ? home : "/";
  }
  tools_ = std::make_shared<ToolRunner>(services_.processes, services_.blocking, services_.toolLimit);
  auto location = std::make_shared<LocationGate>(services_.settings.location, services_.onMain);
  scans_ = std::make_shared<ScanCache>(services_.settings.wifi, services_.blocking);
  radios_ = std::make_unique<Radios>(services_.settings, tools_, location, scans_);
  sound_ = std::make_unique<Sound>(services_.settings.sound);
  artwork_ = std::make_shared<ArtworkCache>(services_.artworkFetch);
  auto workspace = services_.workspace;
  auto running = [workspace] {
    std::vector<std::string> ids;
    if (!workspace) return ids;
    for (const auto& app : workspace->runningApplications())
      if (app.bundleIdentifier && !app.isTerminated) ids.push_back(*app.bundleIdentifier);
    return ids;
  };
  player_ = std::make_unique<NowPlaying>(std::move(running), tools_, artwork_);
}

SystemControlCenter::~SystemControlCenter() = default;

int SystemControlCenter::mediaKeyCode(ControlAction::PlayerCommand command) {
  switch (command) {
    case ControlAction::PlayerCommand::playPause:
      return 16;
    case ControlAction::PlayerCommand::next:
      return 19;
    case ControlAction::PlayerCommand::previous:
      return 20;
  }
  return 16;
}

void SystemControlCenter::mediaKey(platform::EventTap& tap, int code) {
  for (const int64_t state : {0xA00, 0xB00}) {  // press, then release
    auto event = tap.createEvent();
    if (!event) continue;
    event->type = platform::EventType::systemDefined;
    event->location = {0, 0};
    event->flags = static_cast<uint64_t>(state);
    event->subtype = 8;
    event->data1 = (static_cast<int64_t>(code) << 16) | state;
    event->data2 = -1;
    markSynthetic(*event);
    tap.post(platform::TapLocation::hid, *event);
  }
}

std::string SystemControlCenter::screenshotName(HostClock::WallTime when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  char text[64];
  // Digits and fixed words only, so the name is the same in every locale.
  std::strftime(text, sizeof text, "Screenshot %Y-%m-%d at %H.%M.%S.png", &local);
  return text;
}

boost::asio::awaitable<ControlCenterInfo> SystemControlCenter::snapshot(std::optional<std::string> detail) {
  ControlCenterInfo info;
  info.wifi = radios_->wifi();
  info.bluetooth = radios_->bluetooth();
  if (detail == "wifi" && info.wifi.available) {
    if (info.wifi.on) {
      auto name = info.wifi.name;
      info.wifi.networks = co_await radios_->networks(name);
    } else {
      info.wifi.networks.emplace();
    }
  }
  if (detail == "bluetooth" && info.bluetooth.available) {
    if (info.bluetooth.on)
      info.bluetooth.devices = radios_->devices();
    else
      info.bluetooth.devices.emplace();
  }
  info.dark = AppIconRenderer(AppIconRenderer::launcherSide, services_.workspace).isSystemDark();
  info.player = co_await player_->player();
  info.sound = sound_->current();
  co_return info;
}

boost::asio::awaitable<std::optional<std::string>> SystemControlCenter::perform(ControlAction action) {
  using A = ControlAction;
  if (const auto* a = std::get_if<A::Appearance>(&action.value)) {
    std::vector<std::string> arguments{"-e", std::string(appearanceScript) + (a->dark ? "true" : "false")};
    std::string path(osascript);
    auto failure = co_await tools_->run(path, arguments);
    co_return failure;
  }
  if (std::holds_alternative<A::Screenshot>(action.value)) {
    const auto file = services_.home / "Desktop" / screenshotName(HostClock::wallNow());
    std::vector<std::string> arguments{"-x", file.string()};
    std::string path(screencapture);
    auto failure = co_await tools_->run(path, arguments);
    co_return failure;
  }
  if (const auto* a = std::get_if<A::WifiJoin>(&action.value)) {
    auto name = a->name;
    auto failure = co_await radios_->join(std::move(name));
    co_return failure;
  }
  const auto visit = Overloaded{
      [&](const A::Wifi& a) { return radios_->setWifi(a.on); },
      [&](const A::Bluetooth& a) { return radios_->setBluetooth(a.on); },
      [&](const A::BluetoothConnect& a) { return radios_->connect(a.address, a.on); },
      [&](const A::Volume& a) { return sound_->set(Sound::clamped(a.level)); },
      [&](const A::Mute& a) { return sound_->setMuted(a.on); },
      [&](const A::Player& a) -> std::optional<std::string> {
        if (services_.eventTap) mediaKey(*services_.eventTap, mediaKeyCode(a.command));
        return std::nullopt;
      },
      [](const auto&) -> std::optional<std::string> { return std::nullopt; },
  };
  co_return std::visit(visit, action.value);
}

}  // namespace corvane
