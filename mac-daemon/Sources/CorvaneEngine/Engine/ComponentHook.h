#pragma once
// Hooks between engine components, each holding the engine weakly.
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <type_traits>

#include "CorvaneEngine/Engine/Engine.h"

namespace corvane {

// Finds one engine component while the engine lives; nothing once it is gone.
template <class T>
auto componentOf(std::weak_ptr<Engine> weak) {
  return [weak]() -> T* {
    auto self = weak.lock();
    return self ? self->template component<T>() : nullptr;
  };
}

// Awaits one operation of an engine component while both live. The engine is
// let go before the wait, so a long operation never keeps a stopped engine
// alive; the component itself is kept until it ends.
template <class T, auto Op, class... Args>
std::function<boost::asio::awaitable<void>(Args...)> awaitComponent(std::weak_ptr<Engine> weak) {
  return [weak](Args... args) -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    auto* component = self ? self->template component<T>() : nullptr;
    if (!component) co_return;
    auto keep = component->shared_from_this();
    self.reset();
    co_await ((*keep).*Op)(args...);
  };
}

// Runs `body` on one engine component of the type named by its tag while the
// engine lives; skipped once the engine or the component is gone.
inline auto componentRunner(std::weak_ptr<Engine> weak) {
  return [weak]<class T>(std::type_identity<T>, auto&& body) {
    auto self = weak.lock();
    if (auto* c = self ? self->template component<T>() : nullptr) body(*c);
  };
}

}  // namespace corvane
