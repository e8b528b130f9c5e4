#pragma once
// Waiting in coroutines for what answers through a callback: the tunnel
// transport's handlers (called on the endpoint's strand), work that blocks
// (run on a thread of its own, that the end of the io_context waits for), and a turn that lets one caller at a time
// through. Each resumes the waiting coroutine on its own executor.
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <utility>

#include "CorvaneCore/ContextThreads.h"

namespace vorn {

// Starts `start` with a callback and waits for the one value it is called with.
template <class T>
using Starting = std::function<void(std::function<void(T)>)>;

template <class T>
boost::asio::awaitable<T> callback(Starting<T> start) {
  auto initiation = [start = std::move(start)](auto handler) mutable {
    auto ex = boost::asio::get_associated_executor(handler);
    auto held = std::make_shared<decltype(handler)>(std::move(handler));
    start([ex, held](T value) mutable {
      boost::asio::post(ex, [held, value = std::move(value)]() mutable { (*held)(std::move(value)); });
    });
  };
  co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(T)>(
      std::move(initiation), boost::asio::use_awaitable);
}

// Runs `job` on a thread of its own, so that it may block, and waits for its result. The thread belongs to the
// waiting coroutine's io_context, whose end waits for it: the result never reaches a context that is gone.
template <class T>
boost::asio::awaitable<T> offThread(std::function<T()> job) {
  auto ex = co_await boost::asio::this_coro::executor;
  auto* owner = &boost::asio::query(ex, boost::asio::execution::context);
  Starting<T> start = [owner, job = std::move(job)](std::function<void(T)> done) mutable {
    corvane::ContextThreads::run(*owner, [job = std::move(job), done = std::move(done)]() mutable { done(job()); });
  };
  co_return co_await callback<T>(std::move(start));
}

// One caller at a time, in the order they asked; used on one strand only.
class OneAtATime {
 public:
  class Turn {
   public:
    explicit Turn(OneAtATime* owner) : owner_(owner) {}
    Turn(Turn&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    Turn& operator=(Turn&&) = delete;
    ~Turn() {
      if (owner_) owner_->release();
    }

   private:
    OneAtATime* owner_;
  };

  boost::asio::awaitable<Turn> take() {
    if (busy_) {
      co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void()>(
          [this](auto handler) {
            auto ex = boost::asio::get_associated_executor(handler);
            auto held = std::make_shared<decltype(handler)>(std::move(handler));
            waiting_.push_back([ex, held] { boost::asio::post(ex, std::move(*held)); });
          },
          boost::asio::use_awaitable);
    }
    busy_ = true;
    co_return Turn(this);
  }
  bool busy() const { return busy_; }

 private:
  void release() {
    if (waiting_.empty()) {
      busy_ = false;
      return;
    }
    // The turn passes straight on: nobody else may slip in before the next in line runs.
    auto next = std::move(waiting_.front());
    waiting_.pop_front();
    next();
  }

  bool busy_ = false;
  std::deque<std::function<void()>> waiting_;
};

}  // namespace vorn
