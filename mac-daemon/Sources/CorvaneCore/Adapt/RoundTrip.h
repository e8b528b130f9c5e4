#pragma once
#include <cstdint>

namespace corvane {

// Round trips from millisecond stamps compared modulo 2^32.
namespace RoundTrip {
inline uint32_t milliseconds(uint32_t nowMs, uint32_t sentMs) { return nowMs - sentMs; }
// The send stamp moved later by the time the viewer held the frame, never earlier.
inline uint32_t sentMs(uint32_t sent, int64_t heldMs) {
  return sent + static_cast<uint32_t>(heldMs > 0 ? static_cast<uint64_t>(heldMs) : 0u);
}
}  // namespace RoundTrip

}  // namespace corvane
