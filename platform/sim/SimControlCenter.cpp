#include "platform/sim/SimControlCenter.h"

#include <csignal>
#include <cstdio>
#include <fstream>

namespace platform::sim {

namespace json = boost::json;

struct SimControlCenter::State {
  mutable std::mutex lock;
  Journal journal;
  std::function<void(bool)> appearance;
  std::function<std::pair<int, int>()> display;

  bool wifiPresent = true;
  bool wifiOn = true;
  std::optional<std::string> powerRefusal;
  std::optional<std::string> joined = "Casa";
  int32_t rssi = -58;
  std::optional<std::vector<Network>> air = std::vector<Network>{
      {"Casa", -58, {WifiSecurity::wpa2Personal}},
      {"Vizinho 5G", -67, {WifiSecurity::wpa3Personal}},
      {"Café Livre", -75, {WifiSecurity::none}},
  };
  std::vector<std::string> preferred{"Casa", "Escritório"};
  int scans = 0;

  bool bluetoothPresent = true;
  bool bluetoothOn = true;
  std::vector<BluetoothPaired> paired{
      {"Fones", "a4-83-e7-10-20-30", true, 4, 0x06},
      {"Teclado", "f0-b4-79-40-50-60", false, 5, 0x10},
  };
  std::map<std::string, int32_t> connectionRefusals;

  LocationPermission::Status location = LocationPermission::Status::authorized;
  int locationQuestions = 0;
  std::optional<SimControlCenter::Output> output =
      SimControlCenter::Output{41, "MacBook Pro Speakers", 0.5f, false, 0, 0};
  std::map<std::string, ToolFault> faults;
  std::map<std::string, Track> tracks;

  void note(std::string kind, json::object detail) const {
    if (journal) journal(std::move(kind), std::move(detail));
  }
};

namespace {

using Shared = std::shared_ptr<SimControlCenter::State>;

class SimWifi final : public WifiInterface {
 public:
  explicit SimWifi(Shared s) : s_(std::move(s)) {}
  std::optional<std::string> interfaceName() override { return "en0"; }
  bool powerOn() override {
    std::lock_guard l(s_->lock);
    return s_->wifiOn;
  }
  std::optional<std::string> setPower(bool on) override {
    std::lock_guard l(s_->lock);
    if (s_->powerRefusal) return s_->powerRefusal;
    s_->wifiOn = on;
    s_->note("wifi.power", {{"on", on}});
    return std::nullopt;
  }
  std::optional<std::string> networkName() override {
    std::lock_guard l(s_->lock);
    if (!s_->wifiOn || s_->location != LocationPermission::Status::authorized) return std::nullopt;
    return s_->joined;
  }
  int32_t rssi() override {
    std::lock_guard l(s_->lock);
    return s_->wifiOn && s_->joined ? s_->rssi : 0;
  }
  std::optional<std::vector<WifiScanEntry>> scan() override {
    std::lock_guard l(s_->lock);
    ++s_->scans;
    if (!s_->wifiOn || !s_->air) return std::nullopt;
    std::vector<WifiScanEntry> out;
    for (const auto& n : *s_->air) out.push_back({n.name, n.rssi, n.security});
    return out;
  }

 private:
  Shared s_;
};

class SimBluetooth final : public BluetoothController {
 public:
  explicit SimBluetooth(Shared s) : s_(std::move(s)) {}
  bool powerOn() override {
    std::lock_guard l(s_->lock);
    return s_->bluetoothOn;
  }
  void setPowerPreference(bool on) override {
    std::lock_guard l(s_->lock);
    s_->bluetoothOn = on;
    s_->note("bluetooth.power", {{"on", on}});
  }
  std::optional<std::vector<BluetoothPaired>> paired() override {
    std::lock_guard l(s_->lock);
    return s_->paired;
  }
  int32_t openConnection(const std::string& address) override { return connect(address, true); }
  int32_t closeConnection(const std::string& address) override { return connect(address, false); }

 private:
  int32_t connect(const std::string& address, bool on) {
    std::lock_guard l(s_->lock);
    if (auto it = s_->connectionRefusals.find(address); it != s_->connectionRefusals.end()) return it->second;
    for (auto& d : s_->paired) {
      if (d.address != address) continue;
      d.connected = on && s_->bluetoothOn;
      s_->note("bluetooth.connection", {{"address", address}, {"on", on}});
      return on && !s_->bluetoothOn ? 4 : 0;
    }
    return 4;
  }
  Shared s_;
};

class SimSound final : public SoundOutput {
 public:
  explicit SimSound(Shared s) : s_(std::move(s)) {}
  std::optional<uint32_t> defaultOutputDevice() override {
    std::lock_guard l(s_->lock);
    if (!s_->output) return 0;
    return s_->output->id;
  }
  std::optional<std::string> deviceName(uint32_t device) override {
    std::lock_guard l(s_->lock);
    if (auto* o = find(device)) return o->name;
    return std::nullopt;
  }
  std::optional<float> virtualMainVolume(uint32_t device) override {
    std::lock_guard l(s_->lock);
    if (auto* o = find(device)) return o->volume;
    return std::nullopt;
  }
  std::optional<uint32_t> mute(uint32_t device) override {
    std::lock_guard l(s_->lock);
    if (auto* o = find(device)) return o->muted ? 1u : 0u;
    return std::nullopt;
  }
  int32_t setVirtualMainVolume(uint32_t device, float level) override {
    std::lock_guard l(s_->lock);
    auto* o = find(device);
    if (!o) return kUnknownObject;
    if (o->volumeRefusal) return o->volumeRefusal;
    o->volume = level;
    s_->note("sound.volume", {{"volume", static_cast<double>(level)}});
    return 0;
  }
  int32_t setMute(uint32_t device, uint32_t on) override {
    std::lock_guard l(s_->lock);
    auto* o = find(device);
    if (!o) return kUnknownObject;
    if (o->muteRefusal) return o->muteRefusal;
    o->muted = on == 1;
    s_->note("sound.mute", {{"muted", on == 1}});
    return 0;
  }

 private:
  // Core Audio's "bad object" status ('!obj').
  static constexpr int32_t kUnknownObject = 560947818;
  SimControlCenter::Output* find(uint32_t device) {
    return s_->output && s_->output->id == device ? &*s_->output : nullptr;
  }
  Shared s_;
};

class SimLocation final : public LocationPermission {
 public:
  explicit SimLocation(Shared s) : s_(std::move(s)) {}
  Status status() override {
    std::lock_guard l(s_->lock);
    return s_->location;
  }
  void requestWhenInUse() override {
    std::lock_guard l(s_->lock);
    ++s_->locationQuestions;
    s_->note("location.question", {});
  }

 private:
  Shared s_;
};

ProcessResult exited(int status, std::string output = {}, std::string errors = {}) {
  ProcessResult r;
  r.end = ProcessResult::End::exited;
  r.status = status;
  r.output = std::move(output);
  r.errors = std::move(errors);
  return r;
}

// A valid PNG of one grey colour: stored (uncompressed) deflate blocks keep it short to write.
std::string solidPng(int width, int height) {
  const auto crc = [](const std::string& bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
  };
  const auto be32 = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  const auto chunk = [&](const std::string& type, const std::string& data) {
    return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc(type + data));
  };
  std::string raw;
  const std::string row = std::string(1, '\0') + std::string(static_cast<std::size_t>(width) * 3, char(0x5a));
  for (int y = 0; y < height; ++y) raw += row;
  std::string z = "\x78\x01";
  for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const auto len = std::min<std::size_t>(65535, raw.size() - at);
    const bool last = at + len >= raw.size();
    z += char(last ? 1 : 0);
    z += char(len & 0xFF);
    z += char(len >> 8);
    z += char(~len & 0xFF);
    z += char((~len >> 8) & 0xFF);
    z += raw.substr(at, len);
    if (last) break;
  }
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  z += be32((b << 16) | a);
  std::string header = be32(static_cast<uint32_t>(width)) + be32(static_cast<uint32_t>(height));
  header += std::string{8, 2, 0, 0, 0};
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", z) + chunk("IEND", "");
}

}  // namespace

std::shared_ptr<SimControlCenter> SimControlCenter::make(Journal journal) {
  std::shared_ptr<SimControlCenter> out(new SimControlCenter());
  out->s_ = std::make_shared<State>();
  out->s_->journal = std::move(journal);
  return out;
}

QuickSettings SimControlCenter::quickSettings() {
  QuickSettings q;
  bool wifi = false, bluetooth = false;
  {
    std::lock_guard l(s_->lock);
    wifi = s_->wifiPresent;
    bluetooth = s_->bluetoothPresent;
  }
  if (wifi) q.wifi = std::make_shared<SimWifi>(s_);
  if (bluetooth) q.bluetooth = std::make_shared<SimBluetooth>(s_);
  q.sound = std::make_shared<SimSound>(s_);
  q.location = std::make_shared<SimLocation>(s_);
  return q;
}

std::optional<ProcessResult> SimControlCenter::faulted(const std::string& tool) {
  std::optional<ToolFault> fault;
  {
    std::lock_guard l(s_->lock);
    if (auto it = s_->faults.find(tool); it != s_->faults.end()) fault = it->second;
  }
  if (!fault) return std::nullopt;
  s_->note("tool.fault", {{"tool", tool}, {"hangs", fault->hangs}});
  if (fault->hangs) {
    // As the runner reports a tool it ended at its limit.
    ProcessResult r;
    r.end = ProcessResult::End::signaled;
    r.status = SIGTERM;
    r.timedOut = true;
    return r;
  }
  return exited(fault->status, {}, fault->errors);
}

void SimControlCenter::answerTools(ProcessRunner& runner) {
  std::weak_ptr<SimControlCenter> weak = weak_from_this();
  const auto gone = [] { return exited(127, {}, "the Mac is gone"); };
  runner.answer("/usr/sbin/networksetup", [weak, gone](const ProcessRequest& request) {
    auto self = weak.lock();
    return self ? self->networksetup(request) : gone();
  });
  runner.answer("/usr/sbin/screencapture", [weak, gone](const ProcessRequest& request) {
    auto self = weak.lock();
    return self ? self->screencapture(request) : gone();
  });
}

ProcessResult SimControlCenter::networksetup(const ProcessRequest& request) {
  if (auto f = faulted("networksetup")) return *f;
  const auto& a = request.arguments;
  std::lock_guard l(s_->lock);
  if (a.size() == 2 && a[0] == "-listpreferredwirelessnetworks") {
    if (a[1] != "en0") return exited(1, "", a[1] + " is not a Wi-Fi interface.\n");
    std::string out = "Preferred networks on en0:\n";
    for (const auto& n : s_->preferred) out += "\t" + n + "\n";
    return exited(0, out);
  }
  if (a.size() == 3 && a[0] == "-setairportnetwork") {
    if (a[1] != "en0") return exited(1, "", a[1] + " is not a Wi-Fi interface.\n");
    bool seen = false;
    int32_t rssi = -60;
    if (s_->air)
      for (const auto& n : *s_->air)
        if (n.name == a[2]) {
          seen = true;
          rssi = n.rssi;
          break;
        }
    if (!s_->wifiOn || !seen) return exited(0, "Could not find network " + a[2] + ".\n");
    s_->joined = a[2];
    s_->rssi = rssi;
    s_->note("wifi.join", {{"name", a[2]}});
    return exited(0);
  }
  return exited(1, "", "networksetup: unknown arguments\n");
}

ProcessResult SimControlCenter::screencapture(const ProcessRequest& request) {
  if (auto f = faulted("screencapture")) return *f;
  const auto& a = request.arguments;
  if (a.size() != 2 || a[0] != "-x") return exited(1, "", "usage: screencapture -x file\n");
  std::pair<int, int> size{64, 40};
  std::function<std::pair<int, int>()> display;
  {
    std::lock_guard l(s_->lock);
    display = s_->display;
  }
  if (display) size = display();
  std::ofstream file(a[1], std::ios::binary | std::ios::trunc);
  if (!file) return exited(1, "", "screencapture: cannot write " + a[1] + "\n");
  file << solidPng(std::max(1, size.first), std::max(1, size.second));
  file.close();
  if (!file) return exited(1, "", "screencapture: cannot write " + a[1] + "\n");
  s_->note("screencapture", {{"path", a[1]}});
  return exited(0);
}

std::optional<ProcessResult> SimControlCenter::script(const ProcessRequest& request) {
  const auto& a = request.arguments;
  if (a.size() != 2 || a[0] != "-e") return std::nullopt;
  static const std::string appearance =
      "tell application \"System Events\" to tell appearance preferences to set dark mode to ";
  for (const std::string app : {"Spotify", "Music"}) {
    if (a[1].rfind("tell application \"" + app + "\"\n", 0) != 0) continue;
    if (a[1].find("player state") == std::string::npos) return std::nullopt;
    if (auto f = faulted("osascript")) return *f;
    std::lock_guard l(s_->lock);
    auto it = s_->tracks.find(app);
    if (it == s_->tracks.end() || it->second.state == "stopped") return exited(0, "\n");
    const auto& t = it->second;
    const bool asksArtwork = a[1].find("artwork url of current track") != std::string::npos;
    return exited(0, t.title + "\n" + t.artist + "\n" + (asksArtwork ? t.artwork : "") + "\n" + t.state + "\n");
  }
  if (a[1].rfind(appearance, 0) != 0) return std::nullopt;
  if (auto f = faulted("osascript")) return *f;
  const auto value = a[1].substr(appearance.size());
  if (value != "true" && value != "false") return exited(1, "", "System Events got an error: bad value\n");
  std::function<void(bool)> set;
  {
    std::lock_guard l(s_->lock);
    set = s_->appearance;
  }
  // The Mac's own appearance switch journals the change; without one it is noted here.
  if (set) set(value == "true");
  else s_->note("appearance", {{"dark", value == "true"}});
  return exited(0);
}

void SimControlCenter::onAppearance(std::function<void(bool)> set) {
  std::lock_guard l(s_->lock);
  s_->appearance = std::move(set);
}
void SimControlCenter::displaySize(std::function<std::pair<int, int>()> size) {
  std::lock_guard l(s_->lock);
  s_->display = std::move(size);
}

void SimControlCenter::setWifiPresent(bool present) {
  std::lock_guard l(s_->lock);
  s_->wifiPresent = present;
}
void SimControlCenter::setWifiPower(bool on) {
  std::lock_guard l(s_->lock);
  s_->wifiOn = on;
}
void SimControlCenter::refuseWifiPower(std::optional<std::string> description) {
  std::lock_guard l(s_->lock);
  s_->powerRefusal = std::move(description);
}
bool SimControlCenter::wifiPower() const {
  std::lock_guard l(s_->lock);
  return s_->wifiOn;
}
void SimControlCenter::join(std::optional<std::string> network, int32_t rssi) {
  std::lock_guard l(s_->lock);
  s_->joined = std::move(network);
  s_->rssi = rssi;
}
std::optional<std::string> SimControlCenter::joined() const {
  std::lock_guard l(s_->lock);
  return s_->joined;
}
void SimControlCenter::setScan(std::optional<std::vector<Network>> air) {
  std::lock_guard l(s_->lock);
  s_->air = std::move(air);
}
void SimControlCenter::setPreferred(std::vector<std::string> names) {
  std::lock_guard l(s_->lock);
  s_->preferred = std::move(names);
}
int SimControlCenter::scans() const {
  std::lock_guard l(s_->lock);
  return s_->scans;
}
void SimControlCenter::setBluetoothPresent(bool present) {
  std::lock_guard l(s_->lock);
  s_->bluetoothPresent = present;
}
bool SimControlCenter::bluetoothPower() const {
  std::lock_guard l(s_->lock);
  return s_->bluetoothOn;
}
void SimControlCenter::setPaired(std::vector<BluetoothPaired> devices) {
  std::lock_guard l(s_->lock);
  s_->paired = std::move(devices);
}
void SimControlCenter::refuseConnection(const std::string& address, int32_t status) {
  std::lock_guard l(s_->lock);
  s_->connectionRefusals[address] = status;
}
void SimControlCenter::setLocation(LocationPermission::Status status) {
  std::lock_guard l(s_->lock);
  s_->location = status;
}
LocationPermission::Status SimControlCenter::location() const {
  std::lock_guard l(s_->lock);
  return s_->location;
}
int SimControlCenter::locationQuestions() const {
  std::lock_guard l(s_->lock);
  return s_->locationQuestions;
}
void SimControlCenter::setOutput(std::optional<Output> output) {
  std::lock_guard l(s_->lock);
  s_->output = std::move(output);
}
std::optional<SimControlCenter::Output> SimControlCenter::output() const {
  std::lock_guard l(s_->lock);
  return s_->output;
}
void SimControlCenter::setTrack(const std::string& app, std::optional<Track> track) {
  std::lock_guard l(s_->lock);
  if (track)
    s_->tracks[app] = std::move(*track);
  else
    s_->tracks.erase(app);
}

std::optional<SimControlCenter::Track> SimControlCenter::track(const std::string& app) const {
  std::lock_guard l(s_->lock);
  auto it = s_->tracks.find(app);
  if (it == s_->tracks.end()) return std::nullopt;
  return it->second;
}

void SimControlCenter::mediaKey(int code) {
  std::lock_guard l(s_->lock);
  Track* target = nullptr;
  for (const std::string app : {"Spotify", "Music"}) {
    auto it = s_->tracks.find(app);
    if (it == s_->tracks.end() || it->second.state == "stopped") continue;
    if (it->second.state == "playing") {
      target = &it->second;
      break;
    }
    if (!target) target = &it->second;
  }
  s_->note("media.key", {{"code", code}});
  if (!target) return;
  if (code == 16) target->state = target->state == "playing" ? "paused" : "playing";
  if (code == 19) target->title += " (next)";
  if (code == 20) target->title += " (previous)";
}

void SimControlCenter::faultTool(const std::string& tool, std::optional<ToolFault> fault) {
  std::lock_guard l(s_->lock);
  if (fault)
    s_->faults[tool] = *fault;
  else
    s_->faults.erase(tool);
}

}  // namespace platform::sim
