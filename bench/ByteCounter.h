// Counts bytes a receiving side has read and lets the sender wait for a total.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

struct ByteCounter {
  std::mutex m;
  std::condition_variable cv;
  uint64_t bytes = 0;
  void add(uint64_t n) {
    std::lock_guard g(m);
    bytes += n;
    cv.notify_all();
  }
  // False when `total` was not reached within `limit`.
  bool waitFor(uint64_t total, std::chrono::seconds limit) {
    std::unique_lock g(m);
    return cv.wait_for(g, limit, [&] { return bytes >= total; });
  }
};
