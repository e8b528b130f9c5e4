#pragma once
// Layout helpers of floating prompts that read tab records.
#include <boost/json/value.hpp>

#include <optional>

namespace tethra {

namespace FloatingLayout {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// A close point: an object whose "x" and "y" are both finite numbers from 0 to
// 1 inclusive; anything else gives nothing.
std::optional<Point> closeAt(const boost::json::value* v);

}  // namespace FloatingLayout

}  // namespace tethra
