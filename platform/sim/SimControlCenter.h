#pragma once
// The stand-in Mac's quick settings: a Wi-Fi interface (power, joined network,
// RSSI, scan results, preferred networks), a Bluetooth controller with paired
// devices, the location permission, the default audio output, and the tools
// the control center starts (networksetup, screencapture, and the osascript
// scripts of System Events and the two music players). Each tool can be made
// to hang, to fail with a status or to write to standard error.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "platform/QuickSettings.h"
#include "platform/linux/ProcessRunner.h"

namespace platform::sim {

class SimControlCenter final : public std::enable_shared_from_this<SimControlCenter> {
 public:
  struct Network {
    std::string name;
    int32_t rssi = -60;
    std::vector<WifiSecurity> security{WifiSecurity::wpa2Personal};
  };
  struct Output {
    uint32_t id = 0;
    std::string name;
    float volume = 0.5f;
    bool muted = false;
    int32_t volumeRefusal = 0;  // non-zero: every volume write answers this status
    int32_t muteRefusal = 0;
  };
  // What a tool does instead of its work: hang past any limit, or end with a
  // status and a text on standard error.
  struct ToolFault {
    bool hangs = false;
    int32_t status = 1;
    std::string errors;
  };
  // A music player app's track; "stopped" answers its script with the empty text.
  struct Track {
    std::string title;
    std::string artist;
    std::string artwork;  // Spotify's address; Music reports none
    std::string state = "playing";  // "playing", "paused" or "stopped"
  };
  using Journal = std::function<void(std::string kind, boost::json::object detail)>;

  // A Mac with Wi-Fi on and joined, Bluetooth on with two paired devices, and
  // its built-in speakers as the default output.
  static std::shared_ptr<SimControlCenter> make(Journal journal);

  QuickSettings quickSettings();
  // Answers "/usr/sbin/networksetup" and "/usr/sbin/screencapture" from now on.
  void answerTools(ProcessRunner& runner);
  // The osascript scripts this Mac answers (System Events' appearance, the players); nothing for others.
  std::optional<ProcessResult> script(const ProcessRequest& request);
  // Where the System Events script switches the appearance.
  void onAppearance(std::function<void(bool dark)> set);
  // The main display's size, for screenshots.
  void displaySize(std::function<std::pair<int, int>()> size);

  // --- Wi-Fi ---
  void setWifiPresent(bool present);
  void setWifiPower(bool on);
  void refuseWifiPower(std::optional<std::string> description);
  bool wifiPower() const;
  void join(std::optional<std::string> network, int32_t rssi);
  std::optional<std::string> joined() const;
  void setScan(std::optional<std::vector<Network>> air);  // nothing: the scan fails
  void setPreferred(std::vector<std::string> names);
  int scans() const;

  // --- Bluetooth ---
  void setBluetoothPresent(bool present);
  bool bluetoothPower() const;
  void setPaired(std::vector<BluetoothPaired> devices);
  void refuseConnection(const std::string& address, int32_t status);

  // --- location, sound ---
  void setLocation(LocationPermission::Status status);
  LocationPermission::Status location() const;
  int locationQuestions() const;
  void setOutput(std::optional<Output> output);  // nothing: no default output device
  std::optional<Output> output() const;

  // --- players ("Spotify", "Music"; running as the workspace says) ---
  void setTrack(const std::string& app, std::optional<Track> track);
  std::optional<Track> track(const std::string& app) const;
  // A media key press: play (16) toggles the player that plays, else the first
  // with a track; fast (19) and rewind (20) move it to another track.
  void mediaKey(int code);

  // --- tools ---
  // `tool`: "networksetup", "screencapture" or "osascript"; nothing clears the fault.
  void faultTool(const std::string& tool, std::optional<ToolFault> fault);

  struct State;

 private:
  SimControlCenter() = default;
  std::optional<ProcessResult> faulted(const std::string& tool);
  ProcessResult networksetup(const ProcessRequest& request);
  ProcessResult screencapture(const ProcessRequest& request);
  std::shared_ptr<State> s_;
};

}  // namespace platform::sim
