#include "CorvaneCore/GlobalQueue.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/HostClock.h"

namespace corvane::GlobalQueue {

namespace {

constexpr std::size_t levels = 5;

std::size_t indexOf(QueuePriority priority) { return static_cast<std::size_t>(priority); }

// The lanes of one context, one per level, made when first asked and ended with the context.
class Lanes final : public boost::asio::execution_context::service {
 public:
  using key_type = Lanes;
  static inline boost::asio::execution_context::id id;

  explicit Lanes(boost::asio::execution_context& owner) : service(owner) {}

  // None once the context is ending.
  PriorityLane* lane(QueuePriority priority) {
    std::lock_guard guard(lock_);
    if (closed_) return nullptr;
    auto& at = lanes_[indexOf(priority)];
    if (!at) at = std::make_unique<PriorityLane>(std::string(threadName(priority)), priority);
    return at.get();
  }

  void shutdown() override { close(); }

  void close() {
    std::array<std::unique_ptr<PriorityLane>, levels> gone;
    {
      std::lock_guard guard(lock_);
      closed_ = true;
      gone.swap(lanes_);
    }
    // Outside the lock: a lane's end waits for the job its thread runs.
  }

 private:
  std::mutex lock_;
  bool closed_ = false;
  std::array<std::unique_ptr<PriorityLane>, levels> lanes_;
};

}  // namespace

std::string_view threadName(QueuePriority priority) {
  switch (priority) {
    case QueuePriority::userInteractive: return "vorn.interact";
    case QueuePriority::userInitiated: return "vorn.initiated";
    case QueuePriority::unspecified: return "";
    case QueuePriority::utility: return "vorn.utility";
    case QueuePriority::background: return "vorn.background";
  }
  return "";
}

boost::asio::any_io_executor executor(boost::asio::io_context& ctx, QueuePriority priority) {
  if (priority == QueuePriority::unspecified || HostClock::isVirtual()) return ctx.get_executor();
  auto* lane = boost::asio::use_service<Lanes>(ctx).lane(priority);
  if (!lane) return ctx.get_executor();
  return lane->context().get_executor();
}

ContextThreads::Runner runner(boost::asio::io_context& ctx, QueuePriority priority) {
  auto threads = ContextThreads::runner(ctx);
  return [threads = std::move(threads), &ctx, priority](ContextThreads::Job job) {
    if (HostClock::isVirtual()) {
      boost::asio::post(ctx, std::move(job));
      return;
    }
    threads([priority, job = std::move(job)] {
      ThreadPriority::applyToThisThread(priority, std::string(threadName(priority)));
      job();
    });
  };
}

void finish(boost::asio::io_context& ctx) {
  // Blocking jobs first: one may still hand work to a level's thread and wait for it.
  ContextThreads::finish(ctx);
  if (boost::asio::has_service<Lanes>(ctx)) boost::asio::use_service<Lanes>(ctx).close();
  // And those a level's last jobs started.
  ContextThreads::finish(ctx);
}

ContextThreads::Runner atLevel(ContextThreads::Runner given, QueuePriority priority) {
  if (!given) return given;
  return [given = std::move(given), priority](ContextThreads::Job job) {
    given([priority, asker = std::this_thread::get_id(), job = std::move(job)] {
      if (std::this_thread::get_id() != asker)
        ThreadPriority::applyToThisThread(priority, std::string(threadName(priority)));
      job();
    });
  };
}

}  // namespace corvane::GlobalQueue
