#pragma once
// Work with a time limit: blocking work runs away from the caller, and the
// caller is answered exactly once, by the work or by the limit, whichever
// comes first. The work is never interrupted: a late result is dropped, or
// handed to `late` by `awaiting`.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Folders/FolderError.h"

namespace corvane::Deadline {

// Runs a blocking job somewhere that may block (a thread pool); tests run it inline.
using Runner = std::function<void(std::function<void()>)>;

namespace detail {

template <class T>
struct Call {
  std::mutex lock;
  bool answered = false;
  std::optional<FolderResult<T>> outcome;
  std::function<void()> resume;  // set once the caller waits
  Scheduled limit;

  // Settles the call; false when it was settled already.
  bool once(FolderResult<T> result) {
    std::function<void()> wake;
    {
      std::lock_guard guard(lock);
      if (answered) return false;
      answered = true;
      outcome.emplace(std::move(result));
      wake = std::move(resume);
    }
    if (wake) wake();
    return true;
  }
};

// Waits for the first settlement, wherever it comes from (a pool thread or the limit).
template <class T>
boost::asio::awaitable<FolderResult<T>> wait(std::shared_ptr<Call<T>> call) {
  auto initiation = [call](auto handler) {
    auto ex = boost::asio::get_associated_executor(handler);
    auto held = std::make_shared<decltype(handler)>(std::move(handler));
    auto wake = [ex, held] { boost::asio::post(ex, std::move(*held)); };
    {
      std::lock_guard guard(call->lock);
      if (!call->answered) {
        call->resume = wake;
        return;
      }
    }
    wake();
  };
  co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void()>(initiation,
                                                                                      boost::asio::use_awaitable);
  call->limit.cancel();
  std::lock_guard guard(call->lock);
  co_return std::move(*call->outcome);
}

template <class T>
std::shared_ptr<Call<T>> start(const boost::asio::any_io_executor& ex, HostClock::duration timeout,
                               const FolderError& failure) {
  auto call = std::make_shared<Call<T>>();
  call->limit = schedule(ex, timeout, [call, failure] { call->once(FolderResult<T>(failure)); });
  return call;
}

}  // namespace detail

template <class T>
boost::asio::awaitable<FolderResult<T>> run(HostClock::duration timeout, FolderError failure,
                                            std::function<FolderResult<T>()> work, Runner runner) {
  auto ex = co_await boost::asio::this_coro::executor;
  auto call = detail::start<T>(ex, timeout, failure);
  auto job = [call, work = std::move(work)] { call->once(work()); };
  runner(std::move(job));
  auto result = co_await detail::wait<T>(call);
  co_return result;
}

template <class T>
boost::asio::awaitable<FolderResult<T>> awaiting(HostClock::duration timeout, FolderError failure,
                                                 std::function<void(FolderResult<T>)> late,
                                                 std::function<boost::asio::awaitable<FolderResult<T>>()> work) {
  auto ex = co_await boost::asio::this_coro::executor;
  auto call = detail::start<T>(ex, timeout, failure);
  auto task = [call, late = std::move(late), work = std::move(work)]() -> boost::asio::awaitable<void> {
    auto result = co_await work();
    if (!call->once(result) && late) late(std::move(result));
  };
  boost::asio::co_spawn(ex, std::move(task), boost::asio::detached);
  auto result = co_await detail::wait<T>(call);
  co_return result;
}

}  // namespace corvane::Deadline
