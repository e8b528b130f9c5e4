#include "CorvaneCore/Adapt/VideoFramePrefix.h"

#include <cmath>

namespace corvane {

void VideoFramePrefix::encode(std::span<uint8_t, length> out) const {
  out[0] = static_cast<uint8_t>(seq >> 8);
  out[1] = static_cast<uint8_t>(seq);
  out[2] = static_cast<uint8_t>(sentAtMs >> 24);
  out[3] = static_cast<uint8_t>(sentAtMs >> 16);
  out[4] = static_cast<uint8_t>(sentAtMs >> 8);
  out[5] = static_cast<uint8_t>(sentAtMs);
  out[6] = static_cast<uint8_t>(rttMs >> 8);
  out[7] = static_cast<uint8_t>(rttMs);
}

std::array<uint8_t, VideoFramePrefix::length> VideoFramePrefix::encoded() const {
  std::array<uint8_t, length> out{};
  encode(out);
  return out;
}

std::optional<VideoFramePrefix::Parsed> VideoFramePrefix::parse(std::span<const uint8_t> d) {
  if (d.size() < length + 1) return std::nullopt;
  VideoFramePrefix p;
  p.seq = static_cast<uint16_t>((d[0] << 8) | d[1]);
  p.sentAtMs = (uint32_t{d[2]} << 24) | (uint32_t{d[3]} << 16) | (uint32_t{d[4]} << 8) | uint32_t{d[5]};
  p.rttMs = static_cast<uint16_t>((d[6] << 8) | d[7]);
  return Parsed{p, d.subspan(length)};
}

uint16_t VideoFramePrefix::rttField(std::optional<double> recent) {
  if (!recent || !(*recent > 0)) return 0;
  double ms = std::trunc(*recent * 1000.0);
  if (ms >= 65535.0) return 65535;
  return static_cast<uint16_t>(ms);
}

}  // namespace corvane
