#pragma once
// The device at the far end of the shaped link: a TLS WebSocket with the
// host's certificate fingerprint pinned, the hello with the host's token, the
// viewer's announcements, then the desktop tab. It reads on a thread of its
// own, stamps each video frame on arrival, acknowledges as the client kit does
// (through `AckPacer`), and decodes on a second thread with libavcodec.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace shaped {

struct DeviceSettings {
  // The settings of a device of the host with this token and certificate, the rest as below.
  static DeviceSettings of(std::string token, std::string fingerprint) {
    DeviceSettings settings;
    settings.token = std::move(token);
    settings.fingerprint = std::move(fingerprint);
    return settings;
  }

  std::string token;
  std::string fingerprint;  // of the certificate the host serves; the link is dropped on any other
  int64_t maxFps = 30;
  bool autoQuality = false;  // asks for automatic quality ("limits" "auto"); else quality "balanced"
  bool decodesHevc = false;  // offers "hevc"
  bool decodesH264 = true;   // offers "h264"
  // The window watched where the host serves no desktop tab (the noise
  // window of the harness's scene).
  int64_t fallbackWindow = 102;
  std::string deviceName = "shaped-link device";
  // The device's id in the hello; connections sharing one are one device to
  // the host (they drive the Mac together, and its tabs are parked for it when
  // they leave). Empty: none sent, each connection a device of its own.
  std::string deviceId;
  // The stream priority sent with the limits ("smooth", "balanced", "sharp");
  // empty: none sent, the host's default.
  std::string priority;
};

// The tab the device watches and its size as the tab list gave it.
struct WatchedTab {
  int64_t id = 0;
  int64_t width = 0, height = 0;
  std::string what;  // "desktop tab" or "window N"
};

// One video frame as it arrived.
struct FrameArrival {
  std::chrono::steady_clock::time_point at;
  int64_t bytes = 0;  // the whole binary message: header, prefix and picture
  uint16_t seq = 0;
  uint32_t sentAtMs = 0;
  bool keyframe = false;
};

struct DecodeCounts {
  int64_t pictures = 0;
  int64_t errors = 0;  // frames that gave no picture, or arrived before any parameter sets
  int64_t width = 0, height = 0;  // of the last picture whose size was read
};

class ShapedDevice {
 public:
  // Takes the connected socket.
  ShapedDevice(int socketFd, DeviceSettings settings);
  ~ShapedDevice();
  ShapedDevice(const ShapedDevice&) = delete;
  ShapedDevice& operator=(const ShapedDevice&) = delete;

  // TLS, the pinned fingerprint, the WebSocket, the hello and "auth_ok", then
  // the announcements and the desktop tab; the threads start. False with `why`.
  bool start(std::string& why, std::chrono::seconds patience = std::chrono::seconds(20));
  // A WebSocket ping's round trip; nothing when no pong came within `patience`.
  std::optional<std::chrono::steady_clock::duration> ping(std::chrono::milliseconds patience);
  // Opens the desktop tab and makes it the front tab; where the host lists no
  // desktop tab within `desktopPatience` (none at all for zero), opens the
  // fallback window instead. Nothing when neither came within `patience`.
  std::optional<WatchedTab> watch(std::chrono::milliseconds desktopPatience = std::chrono::seconds(2),
                                  std::chrono::milliseconds patience = std::chrono::seconds(15));
  // The newest size the tab list gave the tab.
  std::optional<WatchedTab> listed(int64_t tabId) const;
  // Sends a JSON text message (from any thread).
  void send(const std::string& text);

  std::vector<FrameArrival> arrivals() const;
  std::size_t arrivalCount() const;
  DecodeCounts decoded() const;
  // Text messages of the given type that arrived so far.
  std::vector<std::string> texts(const std::string& type) const;
  int64_t acksSent() const;
  bool closed() const;

  void stop();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace shaped
