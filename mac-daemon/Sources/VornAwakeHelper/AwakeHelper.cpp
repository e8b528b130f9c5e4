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
  std::unique_ptr<AwakeListener> listener;
};

AwakeHelper::AwakeHelper(boost::asio::io_context& ctx, std::filesystem::path root, corvane::LidAwakeSystem system,
                         Hooks hooks)
    : ctx_(ctx),
      root_(std::move(root)),
      hooks_(std::move(hooks)),
      service_(std::make_unique<corvane::LidAwakeService>(std::move(system), hooks_.log)),
      parts_(new Parts{boost::asio::signal_set(ctx), {}, nullptr}) {}

AwakeHelper::~AwakeHelper() { parts_->watch.cancel(); }

bool AwakeHelper::start() {
  service_->restoreIfLeftOn();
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
  parts_->watch = corvane::schedule(ctx_.get_executor(), corvane::HostClock::fromSeconds(corvane::LidAwake::watchEvery),
                                    [this] {
                                      service_->watch();
                                      scheduleWatch();
                                    });
}

}  // namespace vorn
