#pragma once
// Deletes a keychain item until a lookup no longer finds it, a bounded number
// of times, so a stale copy can never outlive a store or a clear.
#include <cstdint>
#include <functional>
#include <optional>

namespace corvane::KeychainPurge {

inline constexpr int attempts = 8;
inline constexpr int32_t success = 0;

// Nothing when the item is gone; otherwise the first failing status of
// `remove`, or `success` when it was still present after every deletion.
inline std::optional<int32_t> run(const std::function<bool()>& isPresent, const std::function<int32_t()>& remove) {
  for (int i = 0; i < attempts; ++i) {
    if (!isPresent()) return std::nullopt;
    int32_t status = remove();
    if (status != success) return status;
  }
  if (!isPresent()) return std::nullopt;
  return success;
}

}  // namespace corvane::KeychainPurge
