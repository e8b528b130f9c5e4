#pragma once
// The videoConfig payload: a keyframe's parameter sets (SPS and PPS for H.264,
// VPS, SPS and PPS for HEVC), each as the encoder produced it, without start
// code or length prefix. Layout, big-endian: count (1 byte), then per set its
// length (2 bytes) and its bytes.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvane::H264ParameterSets {

using Bytes = std::vector<uint8_t>;

inline constexpr std::size_t maxSets = 255;
inline constexpr std::size_t maxSetBytes = 65535;

// At most 255 sets, each cut to 65535 bytes; an empty list is the single byte 0.
Bytes encode(const std::vector<Bytes>& sets);
// Nothing for an empty or truncated payload; bytes after the last set are ignored.
std::optional<std::vector<Bytes>> decode(std::span<const uint8_t> payload);

}  // namespace corvane::H264ParameterSets
