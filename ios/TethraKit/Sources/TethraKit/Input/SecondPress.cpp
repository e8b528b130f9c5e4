#include "TethraKit/Input/SecondPress.h"

#include <cmath>

namespace tethra {

namespace {
double distance(SecondPress::Point a, SecondPress::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
}  // namespace

std::pair<SecondPress, SecondPress::Step> SecondPress::down(Point at, double time) const {
  if (!liftedAt || !tapPoint) return {SecondPress{window, at, time, std::nullopt}, Step::waiting};
  const bool inTime = time - *liftedAt <= window;
  const bool near = distance(at, *tapPoint) <= reach;
  return {*this, inTime && near ? Step::began : Step::failed};
}

std::pair<SecondPress, SecondPress::Step> SecondPress::moved(Point to) const {
  const bool firstDown = tapPoint && !liftedAt;
  return {*this, firstDown && distance(to, *tapPoint) > tapSlop ? Step::failed : Step::waiting};
}

std::pair<SecondPress, SecondPress::Step> SecondPress::up(double time) const {
  if (downAt && !liftedAt && time - *downAt <= tapLimit) {
    SecondPress next = *this;
    next.liftedAt = time;
    return {next, Step::waiting};
  }
  return {*this, Step::failed};
}

}  // namespace tethra
