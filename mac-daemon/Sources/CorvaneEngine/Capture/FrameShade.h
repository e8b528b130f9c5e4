#pragma once
// Whether a captured picture is black, and the per-tab record of black spells.
#include <optional>
#include <variant>

#include "CorvaneCore/HostClock.h"
#include "CorvaneEngine/Capture/CaptureBuffer.h"

namespace corvane {

struct FrameShade {
  static constexpr int gridSide = 32;
  static constexpr int darkest = 8;  // a channel above this is not black

  struct WentBlack {
    bool operator==(const WentBlack&) const = default;
  };
  struct CameBack {
    double seconds = 0;
    bool operator==(const CameBack&) const = default;
  };
  using Change = std::variant<WentBlack, CameBack>;

  struct Watch {
    std::optional<HostClock::WallTime> checkedAt;
    std::optional<HostClock::WallTime> blackSince;

    static constexpr HostClock::duration checkEvery = std::chrono::milliseconds(500);
    bool isDue(HostClock::WallTime now) const { return !checkedAt || now - *checkedAt >= checkEvery; }
    // Notes one answer; tells when a black spell began or ended.
    std::optional<Change> noting(bool black, HostClock::WallTime now);
    bool operator==(const Watch&) const = default;
  };

  // True black, false not black, nothing when the picture cannot be read.
  static std::optional<bool> isBlack(const CaptureBuffer& buffer);
};

}  // namespace corvane
