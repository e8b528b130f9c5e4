#pragma once
// One value behind its own lock. Hold it only for short bookkeeping: never
// across a wait, a callback, a send or a call into another service.
#include <mutex>
#include <type_traits>
#include <utility>

namespace corvane {

template <class T>
class Box {
 public:
  Box() = default;
  explicit Box(T value) : value_(std::move(value)) {}
  Box(const Box&) = delete;
  Box& operator=(const Box&) = delete;

  template <class F>
  auto with(F&& fn) -> std::invoke_result_t<F, T&> {
    std::lock_guard lock(mutex_);
    return std::forward<F>(fn)(value_);
  }
  // Read-only access from a const box.
  template <class F>
  auto read(F&& fn) const -> std::invoke_result_t<F, const T&> {
    std::lock_guard lock(mutex_);
    return std::forward<F>(fn)(value_);
  }
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // Replaces the value and returns the old one.
  T exchange(T value) {
    std::lock_guard lock(mutex_);
    std::swap(value_, value);
    return value;
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace corvane
