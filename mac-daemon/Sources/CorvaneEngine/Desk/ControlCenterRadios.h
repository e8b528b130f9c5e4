#pragma once
// The control center's Wi-Fi and Bluetooth sections and their actions: the
// current link with its signal bars, the short list of networks to join (the
// Mac's known ones first, then the strongest others of the last background
// scan), the paired Bluetooth devices, and switching, joining and connecting.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Records/ControlCenterInfo.h"
#include "CorvaneEngine/Desk/ControlCenterTools.h"
#include "platform/QuickSettings.h"

namespace boost::asio {
class execution_context;
}

namespace corvane {

// RSSI in dBm to 0 to 3 bars; 0 is no reading.
int64_t wifiBars(int32_t rssi);

// The location question, asked at most once: the current network's name is
// hidden until the owner allows it.
class LocationGate {
 public:
  using OnMain = std::function<void(std::function<void()>)>;
  LocationGate(std::shared_ptr<platform::LocationPermission> permission, OnMain onMain);
  // Schedules the question on the main thread and returns at once; nothing when the owner has decided.
  void ask() const;

 private:
  std::shared_ptr<platform::LocationPermission> permission_;
  OnMain onMain_;
};

// The last Wi-Fi scan; scans run in the background, at most one at a time and
// no sooner than 30 s after the previous one ended. Without a runner of the
// caller's, scans run on threads of the cache's own, waited for when it goes.
class ScanCache : public std::enable_shared_from_this<ScanCache> {
 public:
  struct Seen {
    std::string name;
    int32_t rssi = 0;
    bool secure = false;
    bool operator==(const Seen&) const = default;
  };
  static constexpr HostClock::duration spacing = std::chrono::seconds(30);

  ScanCache(std::shared_ptr<platform::WifiInterface> wifi, Deadline::Runner background);
  ~ScanCache();
  ScanCache(const ScanCache&) = delete;
  ScanCache& operator=(const ScanCache&) = delete;
  // The last scan's networks, strongest first, starting a new scan when one is due.
  std::vector<Seen> visible();
  // One scan of the air, by the rules above; a scan error or no interface gives none.
  static std::vector<Seen> scan(platform::WifiInterface* wifi);

 private:
  std::shared_ptr<platform::WifiInterface> wifi_;
  std::unique_ptr<boost::asio::execution_context> owned_;  // the scans' threads when no runner was given
  Deadline::Runner background_;
  std::mutex lock_;
  std::vector<Seen> seen_;
  std::optional<HostClock::time_point> scannedAt_;  // never: the first call scans
  bool scanning_ = false;
};

class Radios {
 public:
  static constexpr std::size_t maxNetworks = 6;
  static constexpr std::size_t maxDevices = 8;

  Radios(platform::QuickSettings settings, std::shared_ptr<const ToolRunner> tools,
         std::shared_ptr<LocationGate> location, std::shared_ptr<ScanCache> scans);

  ControlCenterInfo::WiFi wifi() const;
  boost::asio::awaitable<std::vector<ControlCenterInfo::Network>> networks(std::optional<std::string> connected) const;
  boost::asio::awaitable<std::vector<std::string>> knownNetworks() const;
  ControlCenterInfo::Bluetooth bluetooth() const;
  std::vector<ControlCenterInfo::Device> devices() const;

  // The list from the known names and the last scan.
  static std::vector<ControlCenterInfo::Network> listed(const std::vector<std::string>& known,
                                                        const std::vector<ScanCache::Seen>& seen,
                                                        const std::optional<std::string>& connected);
  // The known names from networksetup's listing.
  static std::vector<std::string> parseKnown(const std::string& listing);
  static std::vector<ControlCenterInfo::Device> entries(std::vector<platform::BluetoothPaired> paired);
  static std::string kind(uint32_t majorClass, uint32_t minorClass);

  std::optional<std::string> setWifi(bool on) const;
  std::optional<std::string> setBluetooth(bool on) const;
  boost::asio::awaitable<std::optional<std::string>> join(std::string name) const;
  std::optional<std::string> connect(const std::string& address, bool on) const;

 private:
  platform::QuickSettings settings_;
  std::shared_ptr<const ToolRunner> tools_;
  std::shared_ptr<LocationGate> location_;
  std::shared_ptr<ScanCache> scans_;
};

}  // namespace corvane
