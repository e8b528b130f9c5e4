#pragma once
// A scripted Mac's answers in the kit's model tests: each request suspends its
// caller in a list until the test resumes it, in any order the test chooses.
#include <gtest/gtest.h>

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <functional>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "TethraKit/Files/FindReplies.h"

namespace scripted_wait {

template <class T, class E = tethra::FindError>
struct Waiting {
  std::function<void(std::variant<T, E>)> resume;
};

// Suspends until the test calls the recorded `resume` with the outcome.
template <class T, class E = tethra::FindError>
boost::asio::awaitable<std::variant<T, E>> suspend(std::vector<Waiting<T, E>>& waits) {
  using Outcome = std::variant<T, E>;
  auto initiate = [&waits](auto handler) {
    auto held = std::make_shared<decltype(handler)>(std::move(handler));
    waits.push_back({[held](Outcome o) { std::move(*held)(std::move(o)); }});
  };
  co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(Outcome)>(
      initiate, boost::asio::use_awaitable);
}

// Resumes the request with index `i`, which must still be waiting.
template <class T, class E, class O>
void answer(std::vector<Waiting<T, E>>& waits, std::size_t i, O&& outcome) {
  auto resume = std::exchange(waits.at(i).resume, nullptr);
  ASSERT_TRUE(resume) << "request " << i << " was answered already";
  resume(std::variant<T, E>(std::forward<O>(outcome)));
}

}  // namespace scripted_wait
