#pragma once
// The Mac's radios and sound output as its quick settings read and switch
// them: the default Wi-Fi interface, the default Bluetooth controller with its
// paired devices, the location permission that guards the current network's
// name, and the default audio output device's properties.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The platform's Wi-Fi security codes that the quick settings look at.
enum class WifiSecurity : int32_t {
  none = 0,
  wep = 1,
  wpaPersonal = 2,
  wpa2Personal = 4,
  wpa2Enterprise = 9,
  wpa3Personal = 11,
  wpa3Enterprise = 12,
};

// One access point heard in a scan.
struct WifiScanEntry {
  std::optional<std::string> name;
  int32_t rssi = 0;
  std::vector<WifiSecurity> security;  // every kind it supports
};

class WifiInterface {
 public:
  virtual ~WifiInterface() = default;
  // The BSD name ("en0"); nothing when the platform gives none.
  virtual std::optional<std::string> interfaceName() = 0;
  virtual bool powerOn() = 0;
  // Nothing on success, else the platform error's description.
  virtual std::optional<std::string> setPower(bool on) = 0;
  // The joined network's name; nothing while the location permission is missing or nothing is joined.
  virtual std::optional<std::string> networkName() = 0;
  // The current link's RSSI in dBm; 0 when there is no reading.
  virtual int32_t rssi() = 0;
  // Every network in the air; nothing on a scan error.
  virtual std::optional<std::vector<WifiScanEntry>> scan() = 0;
};

struct BluetoothPaired {
  std::optional<std::string> name;
  std::optional<std::string> address;  // "aa-bb-cc-dd-ee-ff"
  bool connected = false;
  uint32_t majorClass = 0;
  uint32_t minorClass = 0;  // the six-bit minor device class
};

class BluetoothController {
 public:
  virtual ~BluetoothController() = default;
  virtual bool powerOn() = 0;
  virtual void setPowerPreference(bool on) = 0;
  // Nothing when the platform keeps no list.
  virtual std::optional<std::vector<BluetoothPaired>> paired() = 0;
  // 0 on success, else the platform status. Only for a paired device's address.
  virtual int32_t openConnection(const std::string& address) = 0;
  virtual int32_t closeConnection(const std::string& address) = 0;
};

// Core Audio's view of the default output: every read answers nothing when the
// platform refuses it; every write answers its status (0 on success).
class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  // The default output device; nothing or 0 when there is none.
  virtual std::optional<uint32_t> defaultOutputDevice() = 0;
  virtual std::optional<std::string> deviceName(uint32_t device) = 0;
  virtual std::optional<float> virtualMainVolume(uint32_t device) = 0;
  virtual std::optional<uint32_t> mute(uint32_t device) = 0;
  virtual int32_t setVirtualMainVolume(uint32_t device, float level) = 0;
  virtual int32_t setMute(uint32_t device, uint32_t on) = 0;
};

// CoreLocation's when-in-use permission.
class LocationPermission {
 public:
  enum class Status { notDetermined, denied, authorized };
  virtual ~LocationPermission() = default;
  virtual Status status() = 0;
  // Shows the system's question; only meaningful while not determined.
  virtual void requestWhenInUse() = 0;
};

// The quick settings' facilities; a missing one is missing hardware.
struct QuickSettings {
  std::shared_ptr<WifiInterface> wifi;
  std::shared_ptr<BluetoothController> bluetooth;
  std::shared_ptr<SoundOutput> sound;
  std::shared_ptr<LocationPermission> location;
};

}  // namespace platform
