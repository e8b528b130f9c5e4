#include "CorvaneCore/GlobalQueue.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <array>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// The pools of one context, by name.
class Pools final : public boost::asio::execution_context::service {
 public:
  using key_type = Pools;
  static inline boost::asio::execution_context::id id;

  explicit Pools(boost::asio::execution_context& owner) : service(owner) {}

  // None once the owner is ending and the pool was never made.
  std::shared_ptr<boost::asio::io_context> pool(std::string_view name, QueuePriority priority, unsigned threads) {
    std::lock_guard guard(lock_);
    auto at = pools_.find(name);
    if (at != pools_.end()) return at->second->ctx;
    if (closed_) return nullptr;
    auto made = std::make_unique<Pool>(std::string(name), priority, threads == 0 ? 1 : threads);
    made->start();
    return pools_.emplace(std::string(name), std::move(made)).first->second->ctx;
  }

  void stopAll() {
    for (auto* p : all()) p->stop();
  }

  void shutdown() override {
    {
      std::lock_guard guard(lock_);
      closed_ = true;
    }
    for (auto* p : all()) p->end();
  }

 private:
  // A context whose queued handlers can be let go before it is destroyed.
  struct Context : boost::asio::io_context {
    explicit Context(int hint) : boost::asio::io_context(hint) {}
    void end() { shutdown(); }
  };

  struct Pool {
    Pool(std::string n, QueuePriority p, unsigned c)
        : name(std::move(n)), priority(p), count(c), ctx(std::make_shared<Context>(static_cast<int>(c))),
          guard(boost::asio::make_work_guard(*ctx)) {}
    ~Pool() { stop(); }

    void start() {
      std::lock_guard hold(lock);
      if (!threads.empty() || ended) return;
      for (unsigned i = 0; i < count; ++i)
        threads.emplace_back([ctx = ctx, name = name, priority = priority] {
          ThreadPriority::applyToThisThread(priority, name);
          ctx->run();
        });
    }
    void stop() {
      std::vector<std::thread> going;
      {
        std::lock_guard hold(lock);
        going.swap(threads);
        ctx->stop();
      }
      for (auto& t : going) {
        if (t.get_id() == std::this_thread::get_id())
          t.detach();  // asked from a job of its own: the thread ends when the job returns
        else
          t.join();
      }
    }
    // For good: what is queued goes now, while every service of the owner still stands and this
    // pool still holds its context (a handler let go may hold the last other hold on it).
    void end() {
      {
        std::lock_guard hold(lock);
        ended = true;
      }
      stop();
      guard.reset();
      ctx->end();
    }

    const std::string name;
    const QueuePriority priority;
    const unsigned count;
    const std::shared_ptr<Context> ctx;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard;
    std::mutex lock;
    std::vector<std::thread> threads;
    bool ended = false;
  };

  std::vector<Pool*> all() {
    std::lock_guard guard(lock_);
    std::vector<Pool*> out;
    for (auto& [name, p] : pools_) out.push_back(p.get());
    return out;
  }

  std::mutex lock_;
  bool closed_ = false;
  std::map<std::string, std::unique_ptr<Pool>, std::less<>> pools_;
};

}  // namespace

std::shared_ptr<boost::asio::io_context> pool(boost::asio::io_context& ctx, std::string_view name,
                                              QueuePriority priority, unsigned threads) {
  // The caller's own context, which its owner keeps: held by nobody here.
  const std::shared_ptr<boost::asio::io_context> own(std::shared_ptr<void>(), &ctx);
  if (priority == QueuePriority::unspecified || HostClock::isVirtual()) return own;
  auto made = boost::asio::use_service<Pools>(ctx).pool(name, priority, threads);
  return made ? made : own;
}

void stopPools(boost::asio::io_context& ctx) {
  if (boost::asio::has_service<Pools>(ctx)) boost::asio::use_service<Pools>(ctx).stopAll();
}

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
    threads(ContextThreads::atPriority(priority, std::string(threadName(priority)), std::move(job)));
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
