#pragma once
// One settable callback of a service, kept whole under its own lock and copied
// out of it before it is called, so the callback never runs under the lock.
#include <functional>
#include <optional>
#include <utility>

#include "CorvaneCore/Box.h"

namespace corvane {

template <class F>
struct Hook {
  std::function<F> call;
};

// An optional `Hook` behind its own lock.
template <class F>
class HookSlot {
 public:
  void set(std::function<F> call) { hook_.set(Hook<F>{std::move(call)}); }
  // Calls the current callback, if any, outside the lock.
  template <class... Args>
  void operator()(Args&&... args) const {
    const auto hook = hook_.get();
    if (hook && hook->call) hook->call(std::forward<Args>(args)...);
  }

 private:
  Box<std::optional<Hook<F>>> hook_;
};

}  // namespace corvane
