#include "CorvaneEngine/Core/InlineSerial.h"

#include <utility>

namespace corvane {

void InlineSerial::run(Job job) {
  {
    std::lock_guard guard(lock_);
    pending_.push_back(std::move(job));
    if (running_) return;
    running_ = true;
  }
  for (;;) {
    Job next;
    {
      std::lock_guard guard(lock_);
      if (pending_.empty()) {
        running_ = false;
        return;
      }
      next = std::move(pending_.front());
      pending_.pop_front();
    }
    try {
      next();
    } catch (...) {
      std::lock_guard guard(lock_);
      running_ = false;
      throw;
    }
  }
}

}  // namespace corvane
