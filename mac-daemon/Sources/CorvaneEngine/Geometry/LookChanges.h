#pragma once
// What changed in a tab's picture since a sequence number the asker knows,
// told from the tab's look ledger alone (no accessibility tree is read), with
// an optional before-and-after picture of the effect.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "CorvaneCore/Access/AXChangesInfo.h"
#include "CorvaneCore/Access/AXFrame.h"
#include "CorvaneCore/Adapt/LookLedger.h"
#include "CorvaneCore/HostClock.h"

namespace corvane {

class Tab;

struct LookChanges {
  // The longest quiet a report tells, and the one it tells before any change.
  static constexpr int64_t maxQuietMs = 86'400'000;

  // The video path's effect pictures: the tab's before-and-after picture of
  // what changed since `since` (against its kept base), and keeping the
  // current frame as the next base. Unset: no picture, no base kept.
  struct Pictures {
    std::function<std::optional<AXEffect>(Tab&, const LookLedger&, int64_t since)> effectPicture;
    std::function<void(Tab&, int64_t seq)> keepEffectBase;
  };

  // Never fails. The ledger is copied (and consumed in the tab when asked) in
  // one hold; the effect picture is made from that copy before the kept base is
  // cleared and before a new base is kept. The quiet is read against `now`, by
  // default the time once the pictures are done, so it counts their making.
  static AXChangesInfo fromLedger(Tab& tab, int64_t since, bool consume, AXEffectAsk effect,
                                  const Pictures& pictures, std::optional<HostClock::time_point> now = std::nullopt);
  // The ledger's rectangles as positive-sized frames.
  static std::vector<AXFrame> frames(const std::vector<UnitRect>& rects);
  // Milliseconds since the last change, truncated, within 0 … maxQuietMs; maxQuietMs without a change.
  static int64_t quietMs(std::optional<HostClock::time_point> lastChangeAt, HostClock::time_point now);
};

}  // namespace corvane
