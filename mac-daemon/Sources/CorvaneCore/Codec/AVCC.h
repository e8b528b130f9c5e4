#pragma once
// Encoded pictures as NAL units each preceded by a 4-byte big-endian length.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvane::AVCC {

inline constexpr int lengthPrefix = 4;

// Rewrites length fields of `headerLength` bytes (1 to 4) to 4 bytes. Nothing
// for another header length, a truncated length field or a unit that runs past
// the end of the picture.
std::optional<std::vector<uint8_t>> normalized(std::span<const uint8_t> picture, int headerLength);

}  // namespace corvane::AVCC
