// Lambdas that copy values, text temporaries and braced lists of texts are
// written straight into awaited calls throughout the tree. The compiler must
// keep each of them alive across the suspension and destroy it exactly once;
// under AddressSanitizer a second destruction or a read after the end of the
// full expression is reported, and without it the counts below show it.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace coroutine_operands {

namespace asio = boost::asio;

// Suspends before it reads its arguments, so they must outlive the suspension.
asio::awaitable<std::string> laterJoined(std::function<std::string()> work, const std::string& middle, std::string tail) {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  co_return work() + middle + tail;
}

asio::awaitable<std::string> laterText(boost::json::object message) {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  co_return boost::json::serialize(message);
}

template <class T>
std::optional<T> runToEnd(asio::awaitable<T> work) {
  asio::io_context io;
  std::optional<T> out;
  std::exception_ptr failure;
  asio::co_spawn(io, std::move(work), [&](std::exception_ptr e, T value) {
    failure = e;
    if (!e) out = std::move(value);
  });
  io.run();
  if (failure) std::rethrow_exception(failure);
  return out;
}

}  // namespace coroutine_operands

TEST(CoroutineOperands, ACopyingLambdaAndTextTemporariesInsideAnAwaitLiveThroughItAndEndOnce) {
  using namespace coroutine_operands;
  auto held = std::make_shared<std::string>("held");
  std::weak_ptr<std::string> watch = held;
  auto joined = runToEnd([](std::shared_ptr<std::string> shared) -> asio::awaitable<std::string> {
    const std::string name(40, 'n');  // longer than the short-string buffer: a heap block ASan watches
    auto text = co_await laterJoined([shared, name] { return *shared + ":" + name.substr(0, 2); },
                                     std::string(40, 'm').substr(0, 3), std::string("-tail-") + std::string(40, 't'));
    // Braced lists of texts inside the coroutine's own body.
    const std::vector<std::string> words{"one", std::string(40, 'w'), "three"};
    text += "|" + words[0] + words[2];
    text += "|" + co_await laterText({{"type", "probe"}, {"name", std::string(40, 'x').substr(0, 4)}});
    co_return text;
  }(held));
  ASSERT_TRUE(joined);
  EXPECT_EQ(*joined, "held:nnmmm-tail-" + std::string(40, 't') + "|onethree|" +
                         R"({"type":"probe","name":"xxxx"})");
  // The lambda's copy of the pointer and the coroutine's parameter were each released once.
  EXPECT_EQ(held.use_count(), 1);
  held.reset();
  EXPECT_TRUE(watch.expired());
}
