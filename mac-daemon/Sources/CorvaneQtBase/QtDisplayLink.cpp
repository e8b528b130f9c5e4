#include "CorvaneQtBase/QtDisplayLink.h"

#include <vector>

namespace corvane {

std::shared_ptr<QtDisplayLink> QtDisplayLink::make(const boost::asio::any_io_executor& gui,
                                                   std::chrono::nanoseconds period) {
  // Faster than the display's 60 Hz would only draw frames nobody sees.
  if (period < TickingDisplayLink::sixtyHertz) period = TickingDisplayLink::sixtyHertz;
  std::shared_ptr<QtDisplayLink> made(new QtDisplayLink);
  std::weak_ptr<QtDisplayLink> weak = made;
  made->link_ = TickingDisplayLink::make(
      gui,
      [weak](DisplayLink& link) {
        if (auto self = weak.lock()) self->tick(link);
      },
      period);
  return made;
}

QtDisplayLink::~QtDisplayLink() { link_->stop(); }

QtDisplayLink::Hold QtDisplayLink::hold() {
  if (++holders_ == 1) link_->setPaused(false);
  std::weak_ptr<QtDisplayLink> weak = weak_from_this();
  return Hold(static_cast<void*>(this), [weak](void*) {
    if (auto self = weak.lock()) self->release();
  });
}

void QtDisplayLink::release() {
  if (holders_ > 0 && --holders_ == 0) link_->setPaused(true);
}

QtDisplayLink::Subscription QtDisplayLink::subscribe(std::function<void(double)> onFrame) {
  const std::uint64_t id = nextId_++;
  frames_.emplace(id, std::move(onFrame));
  std::weak_ptr<QtDisplayLink> weak = weak_from_this();
  return Subscription(static_cast<void*>(this), [weak, id](void*) {
    if (auto self = weak.lock()) self->frames_.erase(id);
  });
}

void QtDisplayLink::Follow::set(bool wants, const std::shared_ptr<QtDisplayLink>& link,
                                std::function<void(double)> onFrame) {
  wants = wants && link;
  if (wants && !hold_) {
    hold_ = link->hold();
    frames_ = link->subscribe(std::move(onFrame));
  } else if (!wants) {
    hold_.reset();
    frames_.reset();
  }
}

void QtDisplayLink::tick(DisplayLink& link) {
  ++ticks_;
  // A view may drop its subscription or hold while it redraws.
  std::vector<std::function<void(double)>> callbacks;
  callbacks.reserve(frames_.size());
  for (const auto& [id, f] : frames_) callbacks.push_back(f);
  const double now = link.timestamp();
  for (auto& f : callbacks) f(now);
}

}  // namespace corvane
