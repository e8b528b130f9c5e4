#include "CorvaneCore/Policies/MenuFollow.h"

namespace corvane {

bool MenuFollow::counts(int64_t pid, HostClock::time_point now) const {
  if (pid == menuPid || started.contains(pid)) return false;
  return now < armedAt + startsWithin;
}

MenuFollow MenuFollow::adding(int64_t pid) const {
  MenuFollow next = *this;
  next.started.insert(pid);
  return next;
}

bool MenuFollow::takes(int64_t window, int64_t pid, bool tabbable, HostClock::time_point now) const {
  if (!tabbable) return false;
  if (pid == menuPid) return !before.contains(window) && now < armedAt + startsWithin;
  return started.contains(pid) && now < armedAt + windowWithin;
}

}  // namespace corvane
