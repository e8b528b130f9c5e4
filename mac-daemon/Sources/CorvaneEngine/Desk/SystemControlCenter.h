#pragma once
// The Mac's quick settings as a device shows them: Wi-Fi, Bluetooth, the
// light or dark appearance, the music player and the sound output read as one
// snapshot, and every control action carried out, with dark mode switched
// through System Events and screenshots saved on the Desktop. It keeps no
// state of its own: the scan cache and the location gate serialise theirs.
#include <filesystem>
#include <functional>
#include <memory>

#include "CorvaneEngine/Desk/ControlCenterPlayer.h"
#include "CorvaneEngine/Desk/DeskReaders.h"
#include "CorvaneEngine/Folders/Deadline.h"
#include "platform/QuickSettings.h"

namespace platform {
class EventTap;
class ProcessRunner;
class Workspace;
}  // namespace platform

namespace corvane {

class Radios;
class ScanCache;
class Sound;
class ToolRunner;

class SystemControlCenter final : public ControlCenterReading {
 public:
  static constexpr std::string_view noWifi = "no Wi-Fi interface";
  static constexpr std::string_view noBluetooth = "no Bluetooth controller";
  static constexpr std::string_view noOutput = "no output device";
  static constexpr std::string_view unknownDevice = "unknown device";
  static constexpr std::string_view osascript = "/usr/bin/osascript";
  static constexpr std::string_view screencapture = "/usr/sbin/screencapture";
  static constexpr std::string_view appearanceScript =
      "tell application \"System Events\" to tell appearance preferences to set dark mode to ";

  struct Services {
    platform::QuickSettings settings;                       // each missing one is missing hardware
    std::shared_ptr<platform::Workspace> workspace;         // the appearance; none: light
    std::shared_ptr<const platform::ProcessRunner> processes;  // none: a plain runner
    Deadline::Runner blocking;                              // tool runs and scans; none: the caller's context, the scans' own
    std::function<void(std::function<void()>)> onMain;      // the location question; none: inline
    std::filesystem::path home;                             // none: $HOME
    HostClock::duration toolLimit = std::chrono::seconds(4);
    std::shared_ptr<platform::EventTap> eventTap;            // the media keys; none: not sent
    ArtworkCache::Fetch artworkFetch;                      // album pictures; none: the host's HTTPS session
  };

  // A Mac without any of the quick settings.
  SystemControlCenter();
  explicit SystemControlCenter(Services services);
  ~SystemControlCenter() override;

  boost::asio::awaitable<ControlCenterInfo> snapshot(std::optional<std::string> detail) override;
  boost::asio::awaitable<std::optional<std::string>> perform(ControlAction action) override;

  // Media key codes of the player commands: play, fast and rewind.
  static int mediaKeyCode(ControlAction::PlayerCommand command);
  // The press and the release of one media key, posted at the HID tap with the host's marker.
  static void mediaKey(platform::EventTap& tap, int code);

  // "Screenshot 2025-01-31 at 14.05.09.png" for that local time.
  static std::string screenshotName(HostClock::WallTime when);

 private:
  Services services_;
  std::shared_ptr<ToolRunner> tools_;
  std::shared_ptr<ScanCache> scans_;
  std::unique_ptr<Radios> radios_;
  std::unique_ptr<Sound> sound_;
  std::shared_ptr<ArtworkCache> artwork_;
  std::unique_ptr<NowPlaying> player_;
};

}  // namespace corvane
