#pragma once
// Blocking jobs that belong to one io_context. Each job runs on a thread of its
// own, started at once, so no job waits behind another. The context's end
// waits for the jobs still running, before the context drops its queued
// handlers: an answer a job hands back (a post, a timer's wake, a coroutine's
// resume) never reaches a context that is gone. `finish` waits for them
// earlier, when the context's owner stops (Runtime::stop).
//
// For jobs that end by themselves (a file read, a process with a time limit,
// a keychain call); a job that can wait without end (a pipe's reader) comes
// with a `wake` that ends its wait, which the context's end calls first.
#include <functional>
#include <string>

#include "CorvaneCore/ThreadPriority.h"

namespace boost::asio {
class execution_context;
class io_context;
}

namespace corvane::ContextThreads {

using Job = std::function<void()>;
// The shape of the blocking runners services take.
using Runner = std::function<void(Job)>;

// Starts `job` on a thread of its own, owned by `context`.
void run(boost::asio::execution_context& context, Job job);

// The same for a job that may wait without end: `wake` (called at most once, from the thread
// that ends the context, while the job may still run or just have ended) makes it end soon, e.g.
// by closing its pipe or ending its child.
void run(boost::asio::execution_context& context, Job job, Job wake);

// Wakes and waits for the jobs of `context` still running (all but the calling thread's own), as the
// context's end does; for an owner that ends before its context and must not leave a job running
// into what it frees. Jobs started later are still waited for at the context's end.
void finish(boost::asio::execution_context& context);

// A runner that starts its jobs through `run` on `context`; valid while the context lives.
Runner runner(boost::asio::execution_context& context);

// The same for an io_context, where only its name is known.
void run(boost::asio::io_context& context, Job job);
void run(boost::asio::io_context& context, Job job, Job wake);
Runner runner(boost::asio::io_context& context);

// `job` at `priority`, its thread named `name`: for a runner whose every job has a thread of its
// own, which the job's level then holds until it ends. Under virtual time, where a runner may run
// its jobs on the test driver's thread, the job runs as it is.
Job atPriority(QueuePriority priority, std::string name, Job job);

}  // namespace corvane::ContextThreads
