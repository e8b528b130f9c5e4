#include "CorvaneCore/Motion/DisplayLink.h"

#include <boost/asio/any_io_executor.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/HostClock.h"

namespace corvane {

struct TickingDisplayLink::Pending {
  boost::asio::any_io_executor main;
  Scheduled next;
};

TickingDisplayLink::TickingDisplayLink(std::function<void(DisplayLink&)> onTick, std::chrono::nanoseconds period)
    : onTick_(std::move(onTick)), period_(period.count() > 0 ? period : sixtyHertz) {}

TickingDisplayLink::~TickingDisplayLink() {
  if (pending_) pending_->next.cancel();
}

std::shared_ptr<TickingDisplayLink> TickingDisplayLink::make(const boost::asio::any_io_executor& main,
                                                             std::function<void(DisplayLink&)> onTick,
                                                             std::chrono::nanoseconds period) {
  std::shared_ptr<TickingDisplayLink> link(new TickingDisplayLink(std::move(onTick), period));
  link->pending_ = std::make_unique<Pending>(Pending{main, {}});
  return link;
}

DisplayLinkMaker TickingDisplayLink::maker(const boost::asio::any_io_executor& main, std::chrono::nanoseconds period) {
  return [main, period](std::function<void(DisplayLink&)> onTick) -> std::shared_ptr<DisplayLink> {
    return make(main, std::move(onTick), period);
  };
}

void TickingDisplayLink::stop() {
  stopped_ = true;
  paused_ = true;
  pending_->next.cancel();
}

void TickingDisplayLink::setPaused(bool paused) {
  if (stopped_ || paused == paused_) return;
  paused_ = paused;
  if (paused) pending_->next.cancel();
  else arm();
}

void TickingDisplayLink::arm() {
  std::weak_ptr<TickingDisplayLink> weak = weak_from_this();
  pending_->next = schedule(pending_->main, period_, [weak] {
    if (auto self = weak.lock()) self->fire();
  });
}

void TickingDisplayLink::fire() {
  if (paused_ || stopped_) return;
  const double now = HostClock::seconds(HostClock::now().time_since_epoch());
  timestamp_ = now;
  targetTimestamp_ = now + HostClock::seconds(period_);
  // The next refresh is asked for first, so a handler that pauses the link cancels it.
  arm();
  if (onTick_) onTick_(*this);
}

}  // namespace corvane
