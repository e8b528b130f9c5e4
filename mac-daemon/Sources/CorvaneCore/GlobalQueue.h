#pragma once
// The shared concurrent queues of a level. Work handed off "to the system's
// queue of utility quality" runs on a thread at that level, never on the pool
// or on the asking strand. Include only where a flow hands work off: this
// header pulls in Asio's executor.
#include <boost/asio/any_io_executor.hpp>

#include <memory>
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

// A pool of `threads` threads at `priority`, each named `name`, running a
// context of their own: for work of a level that may run on several threads at
// once and keeps sockets and timers (each user keeps its order on a strand of
// its own). Made on the first ask of `name` on `ctx`; later asks get the same
// pool. Its threads end with `ctx`'s run (stopPools, which Runtime::stop
// calls) or when `ctx` shuts down, which also lets go of the work still queued
// there. The context itself is shared: each holder of what is made on it (a
// socket, a timer, a strand) keeps it, so it outlives them however long
// they are kept. Under virtual time, and for the pool's own level, `ctx`
// itself, held by nobody (the virtual-time driver then runs all of it).
std::shared_ptr<boost::asio::io_context> pool(boost::asio::io_context& ctx, std::string_view name,
                                              QueuePriority priority, unsigned threads = 2);
// Ends the threads of `ctx`'s pools, each after the job it runs, and waits for
// them (a pool's own thread that asks leaves by itself); their queued work stays
// until `ctx` shuts down.
void stopPools(boost::asio::io_context& ctx);

// `given`'s jobs at a level: a job that runs away from the thread that handed
// it gives its thread the level and the level's name first. For runners whose
// threads each run one job (ContextThreads) or only jobs of this level; a job
// run in place, on the handing thread, is the caller's own work and leaves the
// thread as it is.
ContextThreads::Runner atLevel(ContextThreads::Runner given, QueuePriority priority);

}  // namespace corvane::GlobalQueue
