#include "CorvaneApp/Widget/FrameSpring.h"

#include <cmath>

#include "CorvaneCore/HostClock.h"
#include "platform/Panels.h"

namespace corvane {

namespace {

template <class F>
FrameVector eachComponent(const FrameVector& a, const FrameVector& b, F&& f) {
  return {f(a.x, b.x), f(a.y, b.y), f(a.width, b.width), f(a.height, b.height)};
}

}  // namespace

FrameVector Spring::value(const FrameVector& target, const FrameVector& v0, double time) const {
  const auto s = oscillator();
  return eachComponent(target, v0, [&](double d, double v) { return s.value(d, v, time); });
}

FrameVector Spring::velocity(const FrameVector& target, const FrameVector& v0, double time) const {
  const auto s = oscillator();
  return eachComponent(target, v0, [&](double d, double v) { return s.velocity(d, v, time); });
}

double Spring::settlingDuration(const FrameVector& target, const FrameVector& v0, double epsilon) const {
  const auto s = oscillator();
  auto envelope = [&](double t) {
    const FrameVector bound =
        eachComponent(target, v0, [&](double d, double v) { return s.envelope(d, v, t); });
    return std::sqrt(bound.magnitudeSquared());
  };
  return settlingTime(envelope, s.decayRate(), epsilon);
}

FrameSpring::FrameSpring(std::weak_ptr<platform::Panel> window, std::function<double()> mediaNow)
    : window_(std::move(window)), mediaNow_(std::move(mediaNow)) {
  if (!mediaNow_) mediaNow_ = [] { return HostClock::seconds(HostClock::now().time_since_epoch()); };
}

std::shared_ptr<FrameSpring> FrameSpring::make(std::weak_ptr<platform::Panel> window, const DisplayLinkMaker& makeLink,
                                               std::function<double()> mediaNow) {
  std::shared_ptr<FrameSpring> spring(new FrameSpring(std::move(window), std::move(mediaNow)));
  if (makeLink) {
    std::weak_ptr<FrameSpring> weak = spring;
    spring->link_ = makeLink([weak](DisplayLink&) {
      if (auto self = weak.lock()) self->tick();
    });
    if (spring->link_) spring->link_->setPaused(true);
  }
  return spring;
}

FrameVector FrameSpring::position(double t) const { return from_ + spring_.value(to_ - from_, velocity_, t); }

void FrameSpring::animate(const platform::Rect& rect, const Spring& newSpring, std::function<void()> completion) {
  auto window = window_.lock();
  if (!window) return;
  const double now = mediaNow_();
  const FrameVector target = FrameVector::of(rect);
  if (isRunning_) {
    // Re-targeting starts from where the motion is and how fast it goes, by the running spring.
    const double t = now - startedAt_;
    const FrameVector here = position(t);
    velocity_ = spring_.velocity(to_ - from_, velocity_, t);
    from_ = here;
  } else {
    from_ = FrameVector::of(window->frame());
    velocity_ = {};
    if (from_ == target) {
      if (completion) completion();
      return;
    }
  }
  spring_ = newSpring;
  to_ = target;
  startedAt_ = now;
  settling_ = spring_.settlingDuration(to_ - from_, velocity_, settleEpsilon);
  completion_ = std::move(completion);
  if (link_) {
    isRunning_ = true;
    link_->setPaused(false);
  } else {
    window->setFrame(rect, true);
    finish();
  }
}

void FrameSpring::tick() {
  auto window = window_.lock();
  if (!isRunning_ || !window) {
    if (link_) link_->setPaused(true);
    return;
  }
  const double t = mediaNow_() - startedAt_;
  if (t < settling_) {
    window->setFrame(position(t).rect(), true);
    return;
  }
  window->setFrame(to_.rect(), true);
  finish();
}

void FrameSpring::finish() {
  isRunning_ = false;
  if (link_) link_->setPaused(true);
  auto done = std::move(completion_);
  completion_ = nullptr;
  if (done) done();
}

void FrameSpring::cancel() {
  if (!isRunning_) return;
  isRunning_ = false;
  completion_ = nullptr;
  if (link_) link_->setPaused(true);
}

}  // namespace corvane
