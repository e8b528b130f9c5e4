#pragma once
// Awaiting a platform call that answers through a completion: the coroutine
// suspends until the platform calls it, then resumes on its own executor,
// whatever thread the platform answered on. A plain function returning the
// awaitable, so no temporary lives in a coroutine frame of its own.
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <functional>
#include <memory>

#include "platform/Result.h"

namespace corvane {

template <class T>
using PlatformStart = std::function<void(platform::Completion<T>)>;

template <class T>
boost::asio::awaitable<std::shared_ptr<platform::Result<T>>> platformAnswer(PlatformStart<T> start) {
  namespace asio = boost::asio;
  return asio::async_initiate<decltype(asio::use_awaitable), void(std::shared_ptr<platform::Result<T>>)>(
      [](auto handler, PlatformStart<T> begin) {
        auto h = std::make_shared<decltype(handler)>(std::move(handler));
        begin([h](platform::Result<T> r) {
          auto result = std::make_shared<platform::Result<T>>(std::move(r));
          auto ex = asio::get_associated_executor(*h);
          asio::post(ex, [h, result]() mutable { std::move(*h)(result); });
        });
      },
      asio::use_awaitable, std::move(start));
}

}  // namespace corvane
