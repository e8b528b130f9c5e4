#include "VornAwakeHelper/AwakeHelper.h"

#include <boost/asio/signal_set.hpp>

#include <csignal>

#include "CorvaneCore/Async.h"
#include "VornAwakeHelper/AwakeListener.h"

namespace vorn {

using corvane::LidAwake::terminateAttempts;

struct AwakeHelper::Parts {
  boost::asio::signal_set terminations;
  corvane::Scheduled watch;
  // The watch keeps a fixed 15 s cadence from start-up: a slow power tool in
  // one tick, or a hold waiting on it, never pushes the later ticks back.
  corvane::HostClock::time_point nextWatch;
  std::unique_ptr<AwakeListener> listener;
};

AwakeHelper::AwakeHelper(boost::asio::io_context& ctx, std::filesystem::path root, corvane::LidAwakeSystem system,
                         Hooks hooks)
    : ctx_(ctx),
      root_(std::move(root)),
      hooks_(std::move(hooks)),
      service_(std::make_unique<corvane::LidAwakeService>(std::move(system), hooks_.log)),
      parts_(new Parts{boost::asio::signal_set(ctx), {}, {}, nullptr}) {}

AwakeHelper::~AwakeHelper() { parts_->watch.cancel(); }

bool AwakeHelper::start() {
  service_->restoreIfLeftOn();
  parts_->nextWatch = corvane::HostClock::now();
  scheduleWatch();
  parts_->terminations.add(SIGTERM);
  parts_->terminations.async_wait([this](const boost::system::error_code& ec, int) {
    if (ec) return;
    service_->terminate(terminateAttempts, hooks_.pause);
    // Even with sleep still off: the marker makes the next start restore it.
    hooks_.exit(0);
  });
  parts_->listener = std::make_unique<AwakeListener>(ctx_, *service_, root_, hooks_.log);
  return parts_->listener->listen();
}

void AwakeHelper::scheduleWatch() {
  using corvane::HostClock;
  const auto period = HostClock::fromSeconds(corvane::LidAwake::watchEvery);
  const auto now = HostClock::now();
  parts_->nextWatch += period;
  // Ticks missed while the context was busy (or the clock jumped) are not made
  // up: the one that just ran stood for them, and the next is the grid's next.
  if (parts_->nextWatch <= now) parts_->nextWatch += ((now - parts_->nextWatch) / period + 1) * period;
  auto wait = parts_->nextWatch - now;
  parts_->watch = corvane::schedule(ctx_.get_executor(), wait, [this] {
    service_->watch();
    scheduleWatch();
  });
}

}  // namespace vorn
