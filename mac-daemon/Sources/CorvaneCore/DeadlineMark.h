#pragma once
// A deadline the virtual-time driver (Async.h) knows of while the mark lives:
// a timer waited on directly, not through after() or schedule(), holds one
// during its wait so that virtual time jumps to it.
#include <memory>

#include "CorvaneCore/HostClock.h"

namespace corvane {

class DeadlineMark {
 public:
  explicit DeadlineMark(HostClock::time_point t);
  ~DeadlineMark();
  DeadlineMark(const DeadlineMark&) = delete;
  DeadlineMark& operator=(const DeadlineMark&) = delete;

 private:
  struct Entry;
  std::unique_ptr<Entry> entry_;
};

}  // namespace corvane
