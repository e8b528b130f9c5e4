#pragma once
// The Mac's window stack as one scan reads it, and running a synchronous scan
// on the window-scan queue: the caller is suspended, the work runs on the
// serial queue (so scans never overlap and the engine's threads never block on
// them), and the caller resumes on its own executor with the result.
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "CorvaneCore/Async.h"

namespace corvane {

struct WindowScan {
  struct Hidden {
    int64_t id = 0;
    std::string title;
    bool operator==(const Hidden&) const = default;
  };
  std::map<int64_t, int64_t> depth;                // window id → front-to-back position
  std::map<int64_t, std::vector<Hidden>> hidden;  // pid → its minimised, titled windows
  bool operator==(const WindowScan&) const = default;

  static constexpr std::string_view queueLabel = "com.qorm.vorn.window-scan";
};

template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> onWindowScanQueue(SerialQueue& queue, F work) {
  auto home = co_await boost::asio::this_coro::executor;
  co_await boost::asio::post(queue.executor(), boost::asio::use_awaitable);
  auto result = work();
  co_await boost::asio::post(home, boost::asio::use_awaitable);
  co_return result;
}

}  // namespace corvane
