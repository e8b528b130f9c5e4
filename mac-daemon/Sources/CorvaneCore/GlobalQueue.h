#pragma once
// The shared concurrent queues of a level. Work handed off "to the system's
// queue of utility quality" runs on a thread at that level, never on the pool
// or on the asking strand. Include only where a flow hands work off: this
// header pulls in Asio's executor.
#include <boost/asio/any_io_executor.hpp>

#include <string_view>

#include "CorvaneCore/ContextThreads.h"
#include "CorvaneCore/ThreadPriority.h"

namespace boost::asio {
class io_context;
}

namespace corvane::GlobalQueue {

// The name the threads of a level's queue carry ("vorn.initiated", "vorn.utility", ...);
// empty for the pool's own level, which has no queue of its own.
std::string_view threadName(QueuePriority priority);

// Where the short jobs and timers of a level's queue run: while the host runs
// on real time, one thread at that level, owned by `ctx` (it ends when the
// context does); under virtual time, and for the pool's level, `ctx` itself
// (the virtual-time driver then decides when each job runs).
boost::asio::any_io_executor executor(boost::asio::io_context& ctx, QueuePriority priority);

// Blocking jobs of a level: while the host runs on real time, each starts at
// once on a thread of its own that takes the level and its name first, owned
// by `ctx` as ContextThreads' are; under virtual time each is posted to `ctx`.
ContextThreads::Runner runner(boost::asio::io_context& ctx, QueuePriority priority);

// The end of `ctx`'s level work, for its owner's stop (Runtime::stop): waits for the blocking jobs
// still running, then ends the levels' threads, after the job each runs. Short jobs and timers
// handed to a level afterwards go to `ctx` itself, which runs them only if it runs again.
void finish(boost::asio::io_context& ctx);

// `given`'s jobs at a level: a job that runs away from the thread that handed
// it gives its thread the level and the level's name first. For runners whose
// threads each run one job (ContextThreads) or only jobs of this level; a job
// run in place, on the handing thread, is the caller's own work and leaves the
// thread as it is.
ContextThreads::Runner atLevel(ContextThreads::Runner given, QueuePriority priority);

}  // namespace corvane::GlobalQueue
