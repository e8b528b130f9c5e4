#pragma once
// Animation curves as pure functions of elapsed time, shared by the kit's view
// models and the Qt layer that draws them: ease and linear curves, cubic
// Bézier timing curves, springs by response and damping fraction, keyframe
// tracks and reversing repeats. `Animated<T>` keeps one animated value and
// reads it at a host-clock instant; a new target starts from what shows then.
#include <cstddef>
#include <optional>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Motion/OverviewMotion.h"

namespace tethra {

class Motion {
 public:
  enum class Kind { linear, bezier, spring };

  static Motion linear(double duration);
  static Motion easeIn(double duration);
  static Motion easeOut(double duration);
  static Motion easeInOut(double duration);
  // A cubic Bézier timing curve from (0, 0) to (1, 1) through the two control points.
  static Motion timingCurve(double x1, double y1, double x2, double y2, double duration);
  // A damped oscillator of natural frequency 2π / response; a damping
  // fraction of 1 is critical, below it the value overshoots.
  static Motion spring(double response, double dampingFraction);

  // Plays forward and back again without end; a spring cannot repeat.
  Motion repeatingForever(bool autoreverses = true) const;

  Kind kind() const { return kind_; }
  // Seconds to the end; for a spring, until it is within a thousandth of its target.
  double duration() const;
  bool repeats() const { return repeats_; }
  // Progress from 0 to 1 at `elapsed` seconds after the start; a spring may pass 1.
  double progress(double elapsed) const;
  bool finished(double elapsed) const { return !repeats_ && elapsed >= duration(); }

  friend bool operator==(const Motion&, const Motion&) = default;

 private:
  double once(double elapsed) const;
  double bezierAt(double x) const;

  Kind kind_ = Kind::linear;
  double duration_ = 0;
  double x1_ = 0, y1_ = 0, x2_ = 1, y2_ = 1;
  double response_ = 0, damping_ = 1;
  bool repeats_ = false;
  bool autoreverses_ = false;
};

inline double interpolate(double a, double b, double f) { return a + (b - a) * f; }
inline MotionPoint interpolate(const MotionPoint& a, const MotionPoint& b, double f) {
  return {interpolate(a.x, b.x, f), interpolate(a.y, b.y, f)};
}

// A value through keyframes: from `start`, each frame moves to its value over
// its duration along its curve.
template <class T>
class KeyframeTrack {
 public:
  struct Frame {
    T value;
    Motion curve;
  };
  explicit KeyframeTrack(T start) : start_(std::move(start)) {}
  KeyframeTrack& then(T value, Motion curve) {
    frames_.push_back({std::move(value), curve});
    return *this;
  }
  double duration() const {
    double d = 0;
    for (const auto& f : frames_) d += f.curve.duration();
    return d;
  }
  // Before the start: the start value; after the last frame: its value.
  T value(double elapsed) const {
    T from = start_;
    for (const auto& f : frames_) {
      const double d = f.curve.duration();
      if (elapsed < d) return elapsed <= 0 ? from : interpolate(from, f.value, f.curve.progress(elapsed));
      elapsed -= d;
      from = f.value;
    }
    return from;
  }

 private:
  T start_;
  std::vector<Frame> frames_;
};

template <class T>
class Animated {
 public:
  using time_point = corvane::HostClock::time_point;
  explicit Animated(T value) : from_(value), to_(std::move(value)) {}

  // What shows at `now`.
  T value(time_point now) const {
    if (!motion_) return to_;
    const double elapsed = corvane::HostClock::seconds(now - start_);
    if (motion_->finished(elapsed)) return to_;
    return interpolate(from_, to_, motion_->progress(elapsed));
  }
  // Where it is going (the state value the view holds).
  const T& target() const { return to_; }
  bool isAnimating(time_point now) const {
    return motion_ && !motion_->finished(corvane::HostClock::seconds(now - start_));
  }
  // Moves to `target` from what shows at `now`.
  void animate(T target, Motion motion, time_point now) {
    from_ = value(now);
    to_ = std::move(target);
    start_ = now;
    motion_ = motion;
  }
  // Jumps to `target` at once.
  void set(T target) {
    from_ = target;
    to_ = std::move(target);
    motion_.reset();
  }
  const std::optional<Motion>& motion() const { return motion_; }

 private:
  T from_;
  T to_;
  time_point start_{};
  std::optional<Motion> motion_;
};

}  // namespace tethra
