#pragma once
// The pure pieces behind the browser's rubber band and long press: the band
// between two points and the items it crosses, a long press as a small state
// machine telling the view what to show, and the guard that swallows the
// stray tap a long press may end with. Points and frames share one space.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Files/FindDrag.h"

namespace tethra {

struct Marquee {
  FindPoint origin;
  FindPoint current;
  // A band no wider and no taller than this is a finger that has not really moved.
  static constexpr double stillSlack = 8;
  explicit Marquee(FindPoint from) : origin(from), current(from) {}
  Marquee(FindPoint from, FindPoint to) : origin(from), current(to) {}
  FindRect rect() const;
  Marquee moved(FindPoint to) const { return {origin, to}; }
  // The frames the band overlaps strictly: a frame that only touches its edge is not hit.
  std::set<std::string> hits(const std::map<std::string, FindRect>& frames) const;
  bool isStill() const;
  // A band begins only on empty space.
  static bool canBegin(FindPoint at, const std::map<std::string, FindRect>& frames);
  friend bool operator==(const Marquee&, const Marquee&) = default;
};

struct HoldEffect {
  enum class Kind { showMenu, marquee, hideMenu, lifted };
  Kind kind = Kind::lifted;
  FindPoint at;                 // showMenu
  std::optional<Marquee> band;  // marquee; none removes the band
  static HoldEffect showMenu(FindPoint at) { return {Kind::showMenu, at, std::nullopt}; }
  static HoldEffect marquee(std::optional<Marquee> band) { return {Kind::marquee, {}, std::move(band)}; }
  static HoldEffect hideMenu() { return {Kind::hideMenu, {}, std::nullopt}; }
  static HoldEffect lifted() { return {Kind::lifted, {}, std::nullopt}; }
  friend bool operator==(const HoldEffect&, const HoldEffect&) = default;
};

struct MarqueeHold {
  FindPoint origin;
  std::optional<Marquee> marquee;  // none while it is a menu press
  using Step = std::pair<MarqueeHold, std::vector<HoldEffect>>;
  static Step began(FindPoint at, std::optional<FindPoint> current, bool menu);
  Step moved(FindPoint to) const;
  std::vector<HoldEffect> ended() const;
  std::vector<HoldEffect> cancelled() const { return ended(); }
  friend bool operator==(const MarqueeHold&, const MarqueeHold&) = default;
};

struct HoldTapGuard {
  using Instant = corvane::HostClock::time_point;
  std::optional<Instant> heldAt;
  std::optional<Instant> liftedAt;
  static constexpr auto window = std::chrono::milliseconds(400);
  static constexpr auto maxHold = std::chrono::seconds(30);
  HoldTapGuard held(Instant at) const { return {at, std::nullopt}; }
  HoldTapGuard lifted(Instant at) const { return {heldAt, at}; }
  HoldTapGuard reset() const { return {}; }
  bool swallows(Instant now) const;
  friend bool operator==(const HoldTapGuard&, const HoldTapGuard&) = default;
};

}  // namespace tethra
