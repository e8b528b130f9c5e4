#pragma once
// A viewer's request for still pictures of a list of Mac windows ("window_shots"), the binary
// form each picture travels back in, and the pacing of those pictures.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace boost::json {
class object;
}  // namespace boost::json

namespace corvane {

struct WindowShotRequest {
  int64_t seq = 0;                // 0 ... 65535, echoed in every picture and acknowledgement
  std::vector<int64_t> windowIds;  // 1 to 32 positive ids, no repeats, in sending order
  int64_t width = minWidth;        // 240 ... 960 pixels

  static constexpr int64_t minWidth = 240;
  static constexpr int64_t maxWidth = 960;
  static constexpr std::size_t maxWindows = 32;
  static constexpr int64_t maxSeq = 0xFFFF;

  // "seq" an integer 0...65535, "windowIds" a list of integers (ids of 0 or less and repeats
  // dropped, at least one left, the first 32 kept), "width" an integer clamped to 240...960.
  static std::optional<WindowShotRequest> decode(const boost::json::object& message);

  bool operator==(const WindowShotRequest&) const = default;
};

// One picture as it travels to the viewer: window id (4 bytes) and seq (2 bytes), big-endian,
// then a complete JPEG file.
struct WindowShotPayload {
  static constexpr std::size_t headerLength = 6;

  struct Decoded {
    uint32_t windowId = 0;
    uint16_t seq = 0;
    std::vector<uint8_t> jpeg;
    bool operator==(const Decoded&) const = default;
  };

  // The window id clamped to 0 ... 4294967295; the seq written as its low 16 bits.
  static std::vector<uint8_t> encode(int64_t windowId, int64_t seq, std::span<const uint8_t> jpeg);
  // Nothing for fewer than 7 bytes (a header and at least one byte of picture).
  static std::optional<Decoded> decode(std::span<const uint8_t> data);
};

struct WindowShotPacing {
  static constexpr int64_t maxUnacked = 1;    // unacknowledged video frames allowed in flight
  static constexpr double drainWait = 2.0;    // seconds to wait for room before giving up
  static constexpr double quality = 0.6;      // JPEG quality of the pictures
  static constexpr int64_t maxAspect = 2;     // a picture is at most this many times as tall as wide

  enum class Step { ship, wait, giveUp };

  // `ship` once the previous picture was acknowledged and at most one video frame is in
  // flight; otherwise `giveUp` after 2 s of waiting, else `wait`.
  static Step step(bool previousAcked, int64_t unackedFrames, double waited);
  // Pixel size of the picture of a window of this size in points at the asked width; at most
  // twice as tall as the asked width.
  static std::pair<int64_t, int64_t> size(double windowWidth, double windowHeight, int64_t width);
};

}  // namespace corvane
