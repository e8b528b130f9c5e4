#pragma once
// Turns an application's queue in real time (virtual time, where installed,
// stands still) while a test waits: until a condition holds, or until a
// blocking step of a device on its own thread is over. `eachTurn`, when set,
// runs after every turn (a window toolkit's events, say).
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <future>

namespace corvane::test {

inline bool pumpUntil(boost::asio::io_context& ctx, const std::function<bool()>& done, std::chrono::seconds limit,
                      const std::function<void()>& eachTurn = {}) {
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < giveUp) {
    ctx.restart();
    ctx.run_for(std::chrono::milliseconds(5));
    if (eachTurn) eachTurn();
  }
  ctx.restart();
  ctx.poll();
  if (eachTurn) eachTurn();
  return done();
}

template <class F>
auto pumpWhile(boost::asio::io_context& ctx, F step, std::chrono::seconds limit,
               const std::function<void()>& eachTurn = {}) {
  auto result = std::async(std::launch::async, std::move(step));
  pumpUntil(ctx, [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, limit,
            eachTurn);
  return result.get();
}

}  // namespace corvane::test
