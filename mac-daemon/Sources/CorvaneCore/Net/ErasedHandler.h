#pragma once
// A move-only completion handler of one signature, its type erased, so that
// an asynchronous operation of Asio or Beast is instantiated once for every
// handler of that signature. It keeps the handler's associated executor (a
// callback without one completes on the operation's I/O object's executor, a
// coroutine's on the coroutine's), as asio::any_completion_handler does; that
// one's executor type cannot be posted to with this Boost's Beast.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>

#include <memory>
#include <type_traits>
#include <utility>

namespace corvane {

template <class Signature>
class ErasedHandler;

template <class... Args>
class ErasedHandler<void(Args...)> {
 public:
  ErasedHandler() = default;
  template <class H>
    requires(!std::is_same_v<std::decay_t<H>, ErasedHandler>)
  ErasedHandler(H&& handler)  // NOLINT: converts like any handler
      : impl_(std::make_unique<Held<std::decay_t<H>>>(std::forward<H>(handler))) {}

  explicit operator bool() const noexcept { return impl_ != nullptr; }

  // Runs the handler once; it is gone afterwards.
  void operator()(Args... args) {
    auto impl = std::move(impl_);
    impl->call(std::forward<Args>(args)...);
  }

  boost::asio::any_io_executor executor(const boost::asio::any_io_executor& candidate) const {
    return impl_ ? impl_->executor(candidate) : candidate;
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void call(Args... args) = 0;
    virtual boost::asio::any_io_executor executor(const boost::asio::any_io_executor& candidate) const = 0;
  };
  template <class H>
  struct Held final : Base {
    template <class A>
    explicit Held(A&& a) : handler(std::forward<A>(a)) {}
    void call(Args... args) override { std::move(handler)(std::forward<Args>(args)...); }
    boost::asio::any_io_executor executor(const boost::asio::any_io_executor& candidate) const override {
      return boost::asio::get_associated_executor(handler, candidate);
    }
    H handler;
  };
  std::unique_ptr<Base> impl_;
};

}  // namespace corvane

template <class Signature, class Executor>
struct boost::asio::associated_executor<corvane::ErasedHandler<Signature>, Executor> {
  using type = boost::asio::any_io_executor;
  static type get(const corvane::ErasedHandler<Signature>& handler, const Executor& candidate = Executor()) noexcept {
    return handler.executor(boost::asio::any_io_executor(candidate));
  }
};
