#include "TethraKit/Files/FindMarquee.h"

#include <algorithm>
#include <cmath>

namespace tethra {

FindRect Marquee::rect() const {
  return {std::min(origin.x, current.x), std::min(origin.y, current.y), std::abs(origin.x - current.x),
          std::abs(origin.y - current.y)};
}

std::set<std::string> Marquee::hits(const std::map<std::string, FindRect>& frames) const {
  const auto band = rect();
  std::set<std::string> out;
  for (const auto& [id, f] : frames)
    if (band.x + band.width > f.x && band.x < f.x + f.width && band.y + band.height > f.y &&
        band.y < f.y + f.height)
      out.insert(id);
  return out;
}

bool Marquee::isStill() const {
  const auto band = rect();
  return band.width <= stillSlack && band.height <= stillSlack;
}

bool Marquee::canBegin(FindPoint at, const std::map<std::string, FindRect>& frames) {
  return std::none_of(frames.begin(), frames.end(), [&](const auto& entry) {
    const auto& f = entry.second;
    return at.x >= f.x && at.x < f.x + f.width && at.y >= f.y && at.y < f.y + f.height;
  });
}

MarqueeHold::Step MarqueeHold::began(FindPoint at, std::optional<FindPoint> current, bool menu) {
  if (menu) return {MarqueeHold{at, std::nullopt}, {HoldEffect::showMenu(at)}};
  Marquee band(at, current.value_or(at));
  return {MarqueeHold{at, band}, {HoldEffect::marquee(band)}};
}

MarqueeHold::Step MarqueeHold::moved(FindPoint to) const {
  Marquee band(origin, to);
  if (marquee) return {MarqueeHold{origin, band}, {HoldEffect::marquee(band)}};
  if (band.isStill()) return {*this, {}};
  // The menu press becomes a band once the finger leaves the slack.
  return {MarqueeHold{origin, band}, {HoldEffect::hideMenu(), HoldEffect::marquee(band)}};
}

std::vector<HoldEffect> MarqueeHold::ended() const {
  if (marquee) return {HoldEffect::marquee(std::nullopt), HoldEffect::lifted()};
  return {HoldEffect::lifted()};
}

bool HoldTapGuard::swallows(Instant now) const {
  if (!heldAt) return false;
  if (!liftedAt) return now - *heldAt < maxHold;
  return now - *liftedAt < window;
}

}  // namespace tethra
