#include "CorvaneEngine/Desk/ControlCenterRadios.h"

#include <boost/asio/execution_context.hpp>

#include <algorithm>

#include "CorvaneCore/ContextThreads.h"
#include "CorvaneEngine/Desk/SystemControlCenter.h"

namespace corvane {

namespace {

constexpr std::string_view networksetupPath = "/usr/sbin/networksetup";

bool secureKind(const std::vector<platform::WifiSecurity>& kinds) {
  using S = platform::WifiSecurity;
  for (const auto wanted : {S::wpa2Personal, S::wpa3Personal, S::wpaPersonal, S::wpa2Enterprise, S::wpa3Enterprise})
    if (std::find(kinds.begin(), kinds.end(), wanted) != kinds.end()) return true;
  return false;
}

}  // namespace

int64_t wifiBars(int32_t rssi) {
  if (rssi == 0) return 0;
  if (rssi >= -55) return 3;
  if (rssi >= -70) return 2;
  return 1;
}

// ---------------------------------------------------------------- location

LocationGate::LocationGate(std::shared_ptr<platform::LocationPermission> permission, OnMain onMain)
    : permission_(std::move(permission)), onMain_(std::move(onMain)) {}

void LocationGate::ask() const {
  if (!permission_) return;
  auto permission = permission_;
  auto work = [permission] {
    if (permission->status() == platform::LocationPermission::Status::notDetermined) permission->requestWhenInUse();
  };
  if (onMain_)
    onMain_(std::move(work));
  else
    work();
}

// ---------------------------------------------------------------- scans

ScanCache::ScanCache(std::shared_ptr<platform::WifiInterface> wifi, Deadline::Runner background)
    : wifi_(std::move(wifi)), background_(std::move(background)) {
  if (!background_) {
    owned_ = std::make_unique<boost::asio::execution_context>();
    background_ = ContextThreads::runner(*owned_);
  }
}

// A scan of the cache's own threads still under way ends before the cache is gone.
ScanCache::~ScanCache() = default;

std::vector<ScanCache::Seen> ScanCache::scan(platform::WifiInterface* wifi) {
  if (!wifi) return {};
  auto air = wifi->scan();
  if (!air) return {};
  std::vector<Seen> out;
  for (const auto& n : *air) {
    if (!n.name || n.name->empty()) continue;
    out.push_back({*n.name, n.rssi, secureKind(n.security)});
  }
  std::stable_sort(out.begin(), out.end(), [](const Seen& a, const Seen& b) { return a.rssi > b.rssi; });
  return out;
}

std::vector<ScanCache::Seen> ScanCache::visible() {
  std::vector<Seen> now;
  bool start = false;
  {
    std::lock_guard guard(lock_);
    now = seen_;
    if (!scanning_ && (!scannedAt_ || HostClock::now() - *scannedAt_ > spacing)) {
      scanning_ = true;
      start = true;
    }
  }
  if (start) {
    std::weak_ptr<ScanCache> weak = weak_from_this();
    auto wifi = wifi_;
    background_([weak, wifi] {
      auto found = scan(wifi.get());
      auto self = weak.lock();
      if (!self) return;
      std::lock_guard guard(self->lock_);
      self->seen_ = std::move(found);
      self->scannedAt_ = HostClock::now();
      self->scanning_ = false;
    });
  }
  return now;
}

// ---------------------------------------------------------------- radios

Radios::Radios(platform::QuickSettings settings, std::shared_ptr<const ToolRunner> tools,
               std::shared_ptr<LocationGate> location, std::shared_ptr<ScanCache> scans)
    : settings_(std::move(settings)),
      tools_(std::move(tools)),
      location_(std::move(location)),
      scans_(std::move(scans)) {}

ControlCenterInfo::WiFi Radios::wifi() const {
  ControlCenterInfo::WiFi out;
  auto& w = settings_.wifi;
  if (!w) return out;
  out.available = true;
  if (!w->powerOn()) return out;
  out.on = true;
  out.name = w->networkName();
  if (!out.name && location_) location_->ask();
  out.bars = wifiBars(w->rssi());
  return out;
}

std::vector<std::string> Radios::parseKnown(const std::string& listing) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at <= listing.size()) {
    auto end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    if (end > at) lines.push_back(listing.substr(at, end - at));
    at = end + 1;
  }
  std::vector<std::string> out;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto& l = lines[i];
    const auto from = l.find_first_not_of(" \t");
    if (from == std::string::npos) continue;
    const auto to = l.find_last_not_of(" \t");
    out.push_back(l.substr(from, to - from + 1));
  }
  return out;
}

boost::asio::awaitable<std::vector<std::string>> Radios::knownNetworks() const {
  auto name = settings_.wifi ? settings_.wifi->interfaceName() : std::nullopt;
  if (!name || name->empty() || !tools_) co_return std::vector<std::string>{};
  std::vector<std::string> arguments{"-listpreferredwirelessnetworks", *name};
  std::string path(networksetupPath);
  auto listing = co_await tools_->capture(path, arguments);
  if (!listing) co_return std::vector<std::string>{};
  co_return parseKnown(*listing);
}

std::vector<ControlCenterInfo::Network> Radios::listed(const std::vector<std::string>& known,
                                                       const std::vector<ScanCache::Seen>& seen,
                                                       const std::optional<std::string>& connected) {
  std::vector<ControlCenterInfo::Network> out;
  const auto isConnected = [&](const std::string& name) { return connected && *connected == name; };
  for (const auto& name : known) {
    if (out.size() >= maxNetworks) break;
    ControlCenterInfo::Network n{name, true, true, isConnected(name), std::nullopt};
    auto it = std::find_if(seen.begin(), seen.end(), [&](const ScanCache::Seen& s) { return s.name == name; });
    if (it != seen.end()) {
      n.secure = it->secure;
      n.bars = wifiBars(it->rssi);
    }
    out.push_back(std::move(n));
  }
  for (const auto& s : seen) {
    if (out.size() >= maxNetworks) break;
    const bool listedAlready =
        std::any_of(out.begin(), out.end(), [&](const ControlCenterInfo::Network& n) { return n.name == s.name; });
    if (listedAlready) continue;
    out.push_back({s.name, false, s.secure, isConnected(s.name), wifiBars(s.rssi)});
  }
  const bool marked = std::any_of(out.begin(), out.end(), [](const auto& n) { return n.connected; });
  if (connected && !marked) out.insert(out.begin(), {*connected, true, true, true, std::nullopt});
  return out;
}

boost::asio::awaitable<std::vector<ControlCenterInfo::Network>> Radios::networks(
    std::optional<std::string> connected) const {
  auto known = co_await knownNetworks();
  auto seen = scans_ ? scans_->visible() : std::vector<ScanCache::Seen>{};
  co_return listed(known, seen, connected);
}

ControlCenterInfo::Bluetooth Radios::bluetooth() const {
  ControlCenterInfo::Bluetooth out;
  if (!settings_.bluetooth) return out;
  out.available = true;
  out.on = settings_.bluetooth->powerOn();
  return out;
}

std::string Radios::kind(uint32_t majorClass, uint32_t minorClass) {
  switch (majorClass) {
    case 1:
      return "computer";
    case 2:
      return "phone";
    case 4:
      return "audio";
    case 5:
      switch (minorClass & 0x30) {
        case 0x20:
          return "mouse";
        case 0x10:
        case 0x30:
          return "keyboard";
        default:
          return "peripheral";
      }
    default:
      return "device";
  }
}

std::vector<ControlCenterInfo::Device> Radios::entries(std::vector<platform::BluetoothPaired> paired) {
  std::stable_partition(paired.begin(), paired.end(), [](const auto& d) { return d.connected; });
  if (paired.size() > maxDevices) paired.resize(maxDevices);
  std::vector<ControlCenterInfo::Device> out;
  for (const auto& d : paired) {
    const auto address = d.address.value_or("");
    std::string name = d.name && !d.name->empty() ? *d.name : !address.empty() ? address : "Device";
    out.push_back({std::move(name), address, d.connected, kind(d.majorClass, d.minorClass)});
  }
  return out;
}

std::vector<ControlCenterInfo::Device> Radios::devices() const {
  if (!settings_.bluetooth) return {};
  auto paired = settings_.bluetooth->paired();
  if (!paired) return {};
  return entries(std::move(*paired));
}

std::optional<std::string> Radios::setWifi(bool on) const {
  if (!settings_.wifi) return std::string(SystemControlCenter::noWifi);
  return settings_.wifi->setPower(on);
}

std::optional<std::string> Radios::setBluetooth(bool on) const {
  if (!settings_.bluetooth) return std::string(SystemControlCenter::noBluetooth);
  settings_.bluetooth->setPowerPreference(on);
  return std::nullopt;
}

boost::asio::awaitable<std::optional<std::string>> Radios::join(std::string name) const {
  auto interfaceName = settings_.wifi ? settings_.wifi->interfaceName() : std::nullopt;
  if (!interfaceName || interfaceName->empty()) co_return std::string(SystemControlCenter::noWifi);
  if (!tools_) co_return std::string(SystemControlCenter::noWifi);
  std::vector<std::string> arguments{"-setairportnetwork", *interfaceName, std::move(name)};
  std::string path(networksetupPath);
  auto failure = co_await tools_->run(path, arguments);
  co_return failure;
}

std::optional<std::string> Radios::connect(const std::string& address, bool on) const {
  if (!settings_.bluetooth) return std::string(SystemControlCenter::unknownDevice);
  auto paired = settings_.bluetooth->paired();
  const bool known = paired && std::any_of(paired->begin(), paired->end(), [&](const auto& d) {
                       return d.address && *d.address == address;
                     });
  if (!known) return std::string(SystemControlCenter::unknownDevice);
  const auto status =
      on ? settings_.bluetooth->openConnection(address) : settings_.bluetooth->closeConnection(address);
  if (status == 0) return std::nullopt;
  return "the device did not " + std::string(on ? "connect" : "disconnect") + " (" + std::to_string(status) + ")";
}

}  // namespace corvane
