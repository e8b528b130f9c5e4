#pragma once
// Suspending a request until its answer: the coroutine side of the reply
// tables (FindReplies.h). A caller registers before it sends, so an answer can
// never arrive ahead of its waiter; its time-out is armed through `after()` and
// acts only while the request's token still matches. Include only in the files
// that make requests: this header pulls in Asio.
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "CorvaneCore/Async.h"
#include "TethraKit/Files/FindReplies.h"

namespace tethra::replies {

namespace asio = boost::asio;

// Ends the request under `key` with a time-out once `timeout` has passed,
// unless it was answered, renewed or failed meanwhile. Never cancelled. The
// time is counted on the clock that runs while the device sleeps, so a request
// made before a sleep does not wait its whole time-out again after it.
template <class State>
void armTimeout(const asio::any_io_executor& ex, std::weak_ptr<State> table, std::string key, uint64_t request,
                corvane::HostClock::duration timeout) {
  auto task = [table = std::move(table), key = std::move(key), request, timeout]() -> asio::awaitable<void> {
    // Without a sleep-counting timer the waking clock still ends the wait.
    if (!co_await corvane::afterCountingSleep(timeout)) co_await corvane::after(timeout);
    if (auto s = table.lock()) s->expire(key, request);
  };
  asio::co_spawn(ex, std::move(task), asio::detached);
}

// How the cancellation of the calling coroutine acts on its wait.
enum class Cancel {
  ignored,
  // It ends the wait. A coroutine already cancelled when it gets here still
  // registers and sends: the cancellation then ends its wait on the next turn
  // of the executor, as a later one would (upload parts).
  ends,
  // It ends the wait, and a coroutine already cancelled when it gets here
  // fails at once with the cancellation: nothing is registered and nothing
  // is sent (parts of files fetched from the Mac).
  endsUnsent,
};

// Registers the calling coroutine under `key`, arms the time-out, runs
// `sending` (only for the first caller of a shared key) and suspends until
// the answer, the time-out, the table's failAll or, unless Cancel::ignored,
// the cancellation of the calling coroutine ends the wait.
// `sending` is taken as it is (a named callable), never converted to a
// temporary inside the caller's co_await.
template <class Table, class Sending>
asio::awaitable<typename Table::Outcome> wait(Table& table, std::string key, corvane::HostClock::duration timeout,
                                               Sending sending, Cancel cancel = Cancel::ignored) {
  using Outcome = typename Table::Outcome;
  using Error = typename Table::Error;
  auto ex = co_await asio::this_coro::executor;
  bool cancelledAlready = false;
  bool throwsIfCancelled = false;
  if (cancel != Cancel::ignored) {
    auto state = co_await asio::this_coro::cancellation_state;
    cancelledAlready = state.cancelled() != asio::cancellation_type::none;
  }
  if (cancelledAlready && cancel == Cancel::endsUnsent) co_return Error::cancelled();
  if (!table.state().shares() && table.isWaiting(key)) co_return Error::taken();
  if (cancelledAlready) {
    // Suspending now must not throw: the wait ends through the table like any other.
    throwsIfCancelled = co_await asio::this_coro::throw_if_cancelled();
    co_await asio::this_coro::throw_if_cancelled(false);
  }
  auto weak = table.handle();
  auto initiate = [&](auto handler) {
    using Handler = decltype(handler);
    auto held = std::make_shared<Handler>(std::move(handler));
    auto slot = asio::get_associated_cancellation_slot(*held);
    auto ticket = table.state().enlist(key, [held](Outcome outcome) { std::move (*held)(std::move(outcome)); });
    auto ending = [weak, ex, key, waiter = ticket.waiter] {
      asio::post(ex, [weak, key, waiter] {
        if (auto s = weak.lock()) s->cancel(key, waiter);
      });
    };
    if (cancel != Cancel::ignored && slot.is_connected()) slot.assign([ending](asio::cancellation_type) { ending(); });
    if (ticket.joined == Table::Joined::sends) {
      armTimeout(ex, weak, key, ticket.request, timeout);
      sending();
    }
    if (cancelledAlready) ending();
  };
  auto outcome =
      co_await asio::async_initiate<const asio::use_awaitable_t<>, void(Outcome)>(initiate, asio::use_awaitable);
  if (cancelledAlready) co_await asio::this_coro::throw_if_cancelled(throwsIfCancelled);
  co_return outcome;
}

}  // namespace tethra::replies
