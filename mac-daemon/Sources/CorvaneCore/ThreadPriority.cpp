#include "CorvaneCore/ThreadPriority.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace corvane::ThreadPriority {

namespace {

// Steps between levels: enough for the scheduler to favour a level (each
// step is about a quarter more processor time), few enough that the pool's
// network work never starves.
int offset(QueuePriority p) {
  switch (p) {
    case QueuePriority::userInteractive: return -4;
    case QueuePriority::userInitiated: return -2;
    case QueuePriority::unspecified: return 0;
    case QueuePriority::utility: return 4;
    case QueuePriority::background: return 8;
  }
  return 0;
}

pid_t threadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

int niceOf(pid_t tid) {
  errno = 0;
  const int n = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  return errno == 0 ? n : 0;
}

struct Machine {
  int base = 0;
  bool mayRaise = false;
};

const Machine& machine() {
  static const Machine m = [] {
    Machine out;
    out.base = niceOf(threadId());
    // Asked on a thread of its own, so no thread of the host keeps the trial's value.
    const int wanted = out.base + offset(QueuePriority::userInteractive);
    std::thread probe([&] { out.mayRaise = ::setpriority(PRIO_PROCESS, static_cast<id_t>(threadId()), wanted) == 0; });
    probe.join();
    return out;
  }();
  return m;
}

}  // namespace

int niceFor(QueuePriority priority, int base, bool mayRaise) {
  const int shift = mayRaise ? 0 : -offset(QueuePriority::userInteractive);
  return std::clamp(base + offset(priority) + shift, -20, 19);
}

int niceFor(QueuePriority priority) { return niceFor(priority, machine().base, machine().mayRaise); }

bool mayRaise() { return machine().mayRaise; }

int currentNice() { return niceOf(threadId()); }

int applyToThisThread(QueuePriority priority, const std::string& name) {
  if (!name.empty()) {
    // A thread name holds 15 bytes: a label's reverse-domain prefix
    // ("com.maker.product.") would fill them.
    std::string shown = name;
    if (shown.starts_with("com.")) {
      std::size_t cut = 0;
      for (int dots = 0; dots < 3 && cut != std::string::npos; ++dots) cut = shown.find('.', cut + (dots ? 1 : 0));
      if (cut != std::string::npos && cut + 1 < shown.size()) shown = shown.substr(cut + 1);
    }
    ::pthread_setname_np(::pthread_self(), shown.substr(0, 15).c_str());
  }
  const pid_t tid = threadId();
  // A refusal leaves the thread where it was; the levels above were worked out
  // with what the process may do, so it comes only from a changed limit.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), niceFor(priority));
  return niceOf(tid);
}

}  // namespace corvane::ThreadPriority
