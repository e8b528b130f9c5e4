#pragma once
// The 8-byte big-endian prefix of every encoded video frame sent to a viewer: sequence number
// (16 bits), send time in milliseconds on the server's clock (32 bits), the viewer's recent round
// trip in milliseconds (16 bits). The viewer echoes the first two in its acknowledgement.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace corvane {

struct VideoFramePrefix {
  uint16_t seq = 0;
  uint32_t sentAtMs = 0;
  uint16_t rttMs = 0;

  static constexpr std::size_t length = 8;

  std::array<uint8_t, length> encoded() const;
  void encode(std::span<uint8_t, length> out) const;

  struct Parsed;
  // Nothing unless the data holds the prefix and at least one byte of picture.
  static std::optional<Parsed> parse(std::span<const uint8_t> data);

  // `recent` seconds to whole milliseconds, truncated and clamped to 0 ... 65,535; 0 when absent.
  static uint16_t rttField(std::optional<double> recent);
  // Milliseconds since the server started, modulo 2^32.
  static uint32_t sentField(int64_t millisSinceStart) { return static_cast<uint32_t>(millisSinceStart); }

  bool operator==(const VideoFramePrefix&) const = default;
};

struct VideoFramePrefix::Parsed {
  VideoFramePrefix prefix;
  std::span<const uint8_t> payload;
};

}  // namespace corvane
