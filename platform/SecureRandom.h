#pragma once
// The system's secure random source as a replaceable function: fills the
// buffer and answers 0, or a non-zero status when the source failed (the
// buffer then holds nothing usable). Keys are drawn only from here.
#include <cstdint>
#include <functional>
#include <span>

namespace platform {

using SecureRandom = std::function<int32_t(std::span<uint8_t>)>;

// OpenSSL's random generator; a failure answers its error code (never 0).
int32_t systemRandom(std::span<uint8_t> out);

}  // namespace platform
