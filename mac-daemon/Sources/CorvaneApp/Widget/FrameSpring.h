#pragma once
// Spring motion of a panel's frame, driven by the display: from the current frame toward a target,
// re-targetable in mid-flight without a jump in position or speed, the last refresh exactly on the
// target. The widget's five springs are named in WidgetMotion. Main thread only.
#include <functional>
#include <memory>

#include "CorvaneCore/Motion/DampedSpring.h"
#include "CorvaneCore/Motion/DisplayLink.h"
#include "platform/Geometry.h"

namespace platform {
class Panel;
}

namespace corvane {

struct FrameVector {
  double x = 0, y = 0, width = 0, height = 0;

  static FrameVector of(const platform::Rect& r) { return {r.x, r.y, r.width, r.height}; }
  platform::Rect rect() const { return {x, y, width, height}; }
  FrameVector operator+(const FrameVector& o) const { return {x + o.x, y + o.y, width + o.width, height + o.height}; }
  FrameVector operator-(const FrameVector& o) const { return {x - o.x, y - o.y, width - o.width, height - o.height}; }
  FrameVector operator*(double f) const { return {x * f, y * f, width * f, height * f}; }
  FrameVector& operator+=(const FrameVector& o) { return *this = *this + o; }
  FrameVector& operator-=(const FrameVector& o) { return *this = *this - o; }
  double magnitudeSquared() const { return x * x + y * y + width * width + height * height; }
  friend bool operator==(const FrameVector&, const FrameVector&) = default;
};

// A spring given by how long its motion takes and how much it overshoots (0: not at all).
struct Spring {
  double duration = 0.5;
  double bounce = 0;

  DampedSpring oscillator() const { return DampedSpring::of(duration, bounce); }
  // Displacement from the start at `time` of a motion that must cover `target` from `velocity`.
  FrameVector value(const FrameVector& target, const FrameVector& velocity, double time) const;
  FrameVector velocity(const FrameVector& target, const FrameVector& velocity, double time) const;
  // The time after which that motion stays within `epsilon` (Euclidean, over the four components).
  double settlingDuration(const FrameVector& target, const FrameVector& velocity, double epsilon) const;
  friend bool operator==(const Spring&, const Spring&) = default;
};

namespace WidgetMotion {
inline constexpr Spring open{0.65, 0.3};
inline constexpr Spring morph{0.55, 0.25};
inline constexpr Spring close{0.45, 0.05};
inline constexpr Spring pop{0.5, 0.42};
inline constexpr Spring vanish{0.3, 0};
}  // namespace WidgetMotion

class FrameSpring : public std::enable_shared_from_this<FrameSpring> {
 public:
  static constexpr double settleEpsilon = 0.3;  // points

  // Drives `window` on ticks of a link from `makeLink`; without a maker or a link every motion jumps.
  // `mediaNow` reads the media clock in seconds (default: the host clock's monotonic time).
  static std::shared_ptr<FrameSpring> make(std::weak_ptr<platform::Panel> window, const DisplayLinkMaker& makeLink,
                                           std::function<double()> mediaNow = nullptr);

  // Moves the window's frame to `rect`; `completion` runs once on arrival, or at once when nothing has
  // to move. A call during a motion re-targets it and drops the earlier completion uncalled.
  void animate(const platform::Rect& rect, const Spring& spring, std::function<void()> completion = nullptr);
  // Stops a motion where the last tick left it; its completion is dropped uncalled.
  void cancel();

  bool isRunning() const { return isRunning_; }
  bool hasLink() const { return link_ != nullptr; }
  const FrameVector& target() const { return to_; }

 private:
  FrameSpring(std::weak_ptr<platform::Panel> window, std::function<double()> mediaNow);
  void tick();
  void finish();
  FrameVector position(double t) const;

  std::weak_ptr<platform::Panel> window_;
  std::shared_ptr<DisplayLink> link_;
  std::function<double()> mediaNow_;
  Spring spring_{0.5, 0};
  FrameVector from_;
  FrameVector to_;
  FrameVector velocity_;
  double startedAt_ = 0;
  double settling_ = 0;
  std::function<void()> completion_;
  bool isRunning_ = false;
};

}  // namespace corvane
