#pragma once
// Pictures and coroutine driving for the capture tests.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <cstring>
#include <memory>
#include <optional>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Capture/CaptureBuffer.h"

namespace capture_test {

// A BGRA picture of one colour, rows padded to `stride` bytes (0: tight).
inline platform::PixelBufferRef solid(int w, int h, uint32_t bgra, int stride = 0) {
  auto b = std::make_shared<platform::PixelBuffer>();
  b->width = w;
  b->height = h;
  b->bytesPerRow = stride ? stride : w * 4;
  b->bytes.assign(size_t(b->bytesPerRow) * size_t(h), 0xEE);  // padding that must never be read as pixels
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) std::memcpy(b->row(y) + x * 4, &bgra, 4);
  return b;
}

inline void setPixel(platform::PixelBuffer& b, int x, int y, uint32_t bgra) { std::memcpy(b.row(y) + x * 4, &bgra, 4); }

// Whether two pictures have one size and the same pixels (padding aside).
inline bool samePixels(const corvane::CaptureBuffer& a, const corvane::CaptureBuffer& b) {
  if (!a || !b || a.width() != b.width() || a.height() != b.height() || !a.base() || !b.base()) return false;
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.base() + size_t(y) * size_t(a.bytesPerRow()), b.base() + size_t(y) * size_t(b.bytesPerRow()),
                    size_t(a.width()) * 4) != 0)
      return false;
  return true;
}

// Runs an awaitable to completion in virtual time.
template <class T>
T run(corvane::VirtualTimeDriver& driver, boost::asio::io_context& ctx, boost::asio::awaitable<T> task) {
  auto out = std::make_shared<std::optional<T>>();
  boost::asio::co_spawn(
      ctx, [task = std::move(task), out]() mutable -> boost::asio::awaitable<void> { out->emplace(co_await std::move(task)); },
      boost::asio::detached);
  driver.runUntilIdle();
  return std::move(**out);
}

inline bool run(corvane::VirtualTimeDriver& driver, boost::asio::io_context& ctx, boost::asio::awaitable<void> task) {
  auto done = std::make_shared<bool>(false);
  boost::asio::co_spawn(
      ctx, [task = std::move(task), done]() mutable -> boost::asio::awaitable<void> { co_await std::move(task); *done = true; },
      boost::asio::detached);
  driver.runUntilIdle();
  return *done;
}

}  // namespace capture_test
