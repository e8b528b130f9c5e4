#pragma once
// Whether devices see an app in their app list and may quit it, by its activation policy.
#include <cstdint>

namespace corvane {

struct AppListing {
  enum class Policy : uint8_t { regular, accessory, prohibited };

  // Regular apps always; accessory apps while they have windows on screen; background-only never.
  static constexpr bool lists(Policy policy, bool hasWindows) {
    switch (policy) {
      case Policy::regular: return true;
      case Policy::accessory: return hasWindows;
      case Policy::prohibited: break;
    }
    return false;
  }
  static constexpr bool quits(Policy policy, bool hasWindows) { return lists(policy, hasWindows); }
};

}  // namespace corvane
