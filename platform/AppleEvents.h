#pragma once
// The owner's consent to the host automating another app with Apple events.
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

class AppleEvents {
 public:
  static constexpr int32_t granted = 0;
  static constexpr int32_t notPermitted = -1743;    // errAEEventNotPermitted
  static constexpr int32_t procNotFound = -600;     // the app does not run
  static constexpr int32_t wouldRequireConsent = -1744;

  virtual ~AppleEvents() = default;
  // Whether the host may send the app any Apple event. Undecided and `ask`:
  // the system asks the owner, and the completion waits for the answer (no
  // time limit). The completion may run on any thread.
  virtual void determinePermission(const std::string& bundleId, bool ask, std::function<void(int32_t)> done) = 0;
};

}  // namespace platform
