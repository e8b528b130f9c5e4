#pragma once
// Suspends a pairing coroutine until a callback from elsewhere (a platform
// thread, another coroutine) resumes it, or until its task is cancelled.
// Exactly one of the two resumes it, on the coroutine's own executor; the
// other finds the once-guard closed and does nothing. Internal to the pairing
// client: it pulls in Asio.
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tethra {

// The guard that lets exactly one of several callbacks finish an operation.
class VornPairingOnce {
 public:
  // True for the first caller only.
  bool close() {
    std::lock_guard lock(lock_);
    if (done_) return false;
    done_ = true;
    return true;
  }

 private:
  std::mutex lock_;
  bool done_ = false;
};

template <class T>
class PairingResume {
 public:
  // Resumes the suspended coroutine with the value (nothing: cancelled); false
  // when it was already resumed.
  bool resume(std::optional<T> value) {
    if (!once_.close()) return false;
    auto deliver = std::move(deliver_);
    deliver_ = nullptr;
    if (deliver) deliver(std::move(value));
    return true;
  }
  // Runs when the task is cancelled, before the coroutine is resumed with nothing.
  std::function<void()> onCancel;

 private:
  template <class U>
  friend boost::asio::awaitable<std::optional<U>> suspendPairing(
      std::function<void(std::shared_ptr<PairingResume<U>>)> begin);
  VornPairingOnce once_;
  std::function<void(std::optional<T>)> deliver_;
};

template <class T>
boost::asio::awaitable<std::optional<T>> suspendPairing(std::function<void(std::shared_ptr<PairingResume<T>>)> begin) {
  namespace asio = boost::asio;
  return asio::async_initiate<decltype(asio::use_awaitable), void(std::optional<T>)>(
      [](auto handler, std::function<void(std::shared_ptr<PairingResume<T>>)> start) {
        auto h = std::make_shared<decltype(handler)>(std::move(handler));
        auto ex = asio::get_associated_executor(*h);
        auto slot = asio::get_associated_cancellation_slot(*h);
        auto r = std::make_shared<PairingResume<T>>();
        r->deliver_ = [h, ex](std::optional<T> v) {
          asio::post(ex, [h, v = std::move(v)]() mutable { std::move(*h)(std::move(v)); });
        };
        if (slot.is_connected()) {
          slot.assign([weak = std::weak_ptr<PairingResume<T>>(r)](asio::cancellation_type) {
            auto resume = weak.lock();
            if (!resume) return;
            if (auto cancel = resume->onCancel) cancel();
            resume->resume(std::nullopt);
          });
        }
        start(r);
      },
      asio::use_awaitable, std::move(begin));
}

}  // namespace tethra
