#pragma once
// Thread priorities for the host's queues. Linux carries a priority as a
// thread's nice value; levels sit a few steps apart around the process's own
// nice value. A process that may not lower a nice value (raise a priority)
// gives its higher levels the process's value and moves the rest down instead,
// so the order between levels holds either way.
#include <string>

namespace corvane {

enum class QueuePriority {
  userInteractive,  // what a person waits on frame by frame: encoding, window input
  userInitiated,    // what a person asked for and waits on: warming an encoder, personal data
  unspecified,      // the rest: the shared pool and the queues that name no level
  utility,          // long work nobody waits on: badge scans
  background,
};

namespace ThreadPriority {

// The nice value a thread of `priority` takes, for a process whose own nice
// value is `base` and that may (or may not) take a lower one than its own.
int niceFor(QueuePriority priority, int base, bool mayRaise);
// The same on this machine: the process's nice value when first asked, and
// whether a thread may go below it (asked once, on a thread of its own).
int niceFor(QueuePriority priority);
bool mayRaise();

// Gives the calling thread `priority` and, when `name` is not empty, the
// first 15 bytes of `name` as its thread name. Returns the nice value the
// thread holds afterwards.
int applyToThisThread(QueuePriority priority, const std::string& name = {});
// The calling thread's nice value.
int currentNice();

}  // namespace ThreadPriority
}  // namespace corvane
