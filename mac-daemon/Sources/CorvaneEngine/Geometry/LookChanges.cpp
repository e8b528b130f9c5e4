#include "CorvaneEngine/Geometry/LookChanges.h"

#include <algorithm>
#include <cmath>

#include "CorvaneEngine/Tabs/Tab.h"

namespace corvane {

int64_t LookChanges::quietMs(std::optional<HostClock::time_point> lastChangeAt, HostClock::time_point now) {
  if (!lastChangeAt) return maxQuietMs;
  const double ms = std::trunc(HostClock::seconds(now - *lastChangeAt) * 1000.0);
  // A change stamped after now (the clock was set back) reads as no quiet at all.
  if (!(ms > 0)) return 0;
  return ms >= static_cast<double>(maxQuietMs) ? maxQuietMs : static_cast<int64_t>(ms);
}

std::vector<AXFrame> LookChanges::frames(const std::vector<UnitRect>& rects) {
  std::vector<AXFrame> out;
  out.reserve(rects.size());
  for (const auto& r : rects)
    out.push_back(AXFrame{std::min(r.x, r.maxX()), std::min(r.y, r.maxY()), std::abs(r.width), std::abs(r.height)});
  return out;
}

AXChangesInfo LookChanges::fromLedger(Tab& tab, int64_t since, bool consume, AXEffectAsk effect,
                                      const Pictures& pictures, std::optional<HostClock::time_point> now) {
  const LookLedger copy = tab.look.with([&](LookLedger& stored) {
    LookLedger taken = stored;
    if (consume) stored = taken.consumed();
    return taken;
  });
  std::optional<AXEffect> picture;
  if (effect.contains(AXEffectAsk::image) && pictures.effectPicture) picture = pictures.effectPicture(tab, copy, since);
  if (consume) tab.effectBase.set(nullptr);
  if (effect.contains(AXEffectAsk::base) && pictures.keepEffectBase) pictures.keepEffectBase(tab, copy.seq);
  const auto at = now ? *now : HostClock::now();

  AXChangesInfo info;
  info.tab = tab.id;
  info.seq = copy.seq;
  info.quietMs = quietMs(copy.lastChangeAt, at);
  info.coverage = copy.coverageSince(since);
  info.changedRects = frames(copy.rectsSince(since));
  info.tree = false;
  info.marksStable = true;
  info.renumbered = false;
  info.truncated = false;
  info.effect = std::move(picture);
  return info;
}

}  // namespace corvane
