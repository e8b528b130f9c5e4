#include "CorvaneApp/Cloud/ActivityRelay.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "CorvaneApp/Cloud/PushRelay.h"
#include "CorvaneCore/Async.h"

namespace corvane {

ActivityRelay::ActivityRelay(boost::asio::any_io_executor ex, std::string mac, CloudAccess cloud, Log log)
    : ex_(std::move(ex)), cloud_(std::move(cloud)), log_(std::move(log)), planner_(std::move(mac)) {}

ActivityRelay::~ActivityRelay() {
  if (pending_) pending_->cancel();
}

std::shared_ptr<ActivityRelay> ActivityRelay::make(boost::asio::any_io_executor ex, std::string mac,
                                                   CloudAccess cloud, Log log) {
  return std::shared_ptr<ActivityRelay>(new ActivityRelay(std::move(ex), std::move(mac), std::move(cloud), std::move(log)));
}

std::optional<HostClock::WallTime> ActivityRelay::nextDue() const {
  std::lock_guard guard(lock_);
  return planner_.nextDue();
}

void ActivityRelay::handle(const IslandEvent& event) {
  std::optional<IslandPush> push;
  {
    std::lock_guard guard(lock_);
    push = planner_.event(event, HostClock::wallNow());
  }
  if (push) send(std::move(*push));
  scheduleFlush();
}

void ActivityRelay::scheduleFlush() {
  std::lock_guard guard(lock_);
  if (pending_) pending_->cancel();
  pending_.reset();
  auto due = planner_.nextDue();
  if (!due) return;
  const auto wait = std::max(HostClock::duration::zero(),
                             std::chrono::duration_cast<HostClock::duration>(*due - HostClock::wallNow()));
  std::weak_ptr<ActivityRelay> weak = weak_from_this();
  pending_ = std::make_unique<Scheduled>(schedule(ex_, wait, [weak] {
    if (auto self = weak.lock()) self->flush();
  }));
}

void ActivityRelay::flush() {
  std::optional<IslandPush> push;
  {
    std::lock_guard guard(lock_);
    push = planner_.tick(HostClock::wallNow());
  }
  if (push) send(std::move(*push));
  scheduleFlush();
}

void ActivityRelay::send(IslandPush push) {
  // Without an account token the push is dropped; the planner has moved on all the same.
  auto client = cloud_.client();
  if (!client) return;
  auto self = shared_from_this();
  auto task = [self, client = std::move(*client), push = std::move(push)]() -> boost::asio::awaitable<void> {
    const std::string what = "ilha · " + std::string(IslandPush::rawValue(push.event)) + " " + push.ref;
    auto sent = push;
    auto result = co_await client.activity(std::move(sent));
    if (const auto* failure = std::get_if<VornCloudClient::Failure>(&result)) {
      self->log(what + " não saiu · " + failure->text());
      co_return;
    }
    const auto& reply = std::get<VornCloudPushReply>(result);
    // An update nobody received is not worth a line; a start or an end always is.
    if (push.event == IslandPush::Event::update && reply.devices == 0) co_return;
    self->log(what + " → " + PushRelay::counts(reply));
  };
  boost::asio::co_spawn(ex_, std::move(task), boost::asio::detached);
}

}  // namespace corvane
