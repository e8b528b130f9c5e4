#pragma once
// Asynchronous time and queues over Boost.Asio. Include only where a flow waits:
// this header pulls in Asio.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/ThreadPriority.h"

namespace corvane {

// Wait traits that never let the reactor block on a virtual deadline: in
// virtual mode the driver, not the kernel, decides when time moves.
struct HostWaitTraits {
  static HostClock::duration to_wait_duration(const HostClock::duration& d) {
    return HostClock::isVirtual() ? HostClock::duration::zero() : d;
  }
  static HostClock::duration to_wait_duration(const HostClock::time_point& t) {
    return to_wait_duration(t - HostClock::now());
  }
};

using HostTimer = boost::asio::basic_waitable_timer<HostClock, HostWaitTraits>;

// Waits `d` on the host clock. Returns true when the time elapsed, false when
// the wait was cancelled. Every wait of the product goes through here, so the
// virtual-time driver knows each pending deadline.
boost::asio::awaitable<bool> after(HostClock::duration d);

// Waits `d` measured on a clock that also runs while the machine sleeps
// (SleepCountingClock, CLOCK_BOOTTIME), so a wait begun before a suspend ends
// on time after it; the host clock stops counting while the machine sleeps. In
// virtual time it waits as after() does, and a VirtualTimeDriver::sleepMachine
// counts toward it. False when the wait was cancelled. Where no timer of that
// clock can be made it waits on the host clock instead.
boost::asio::awaitable<bool> afterCountingSleep(HostClock::duration d);

// Calls `fn` on `ex` after `d`; the returned handle cancels it while pending.
class Scheduled {
 public:
  Scheduled() = default;
  void cancel();
  bool active() const;

 private:
  friend Scheduled schedule(const boost::asio::any_io_executor&, HostClock::duration, std::function<void()>);
  friend Scheduled scheduleCountingSleep(const boost::asio::any_io_executor&, HostClock::duration,
                                         std::function<void()>);
  struct State;
  std::shared_ptr<State> state_;
};
Scheduled schedule(const boost::asio::any_io_executor& ex, HostClock::duration d, std::function<void()> fn);
// The same, with `d` counted as afterCountingSleep() counts it: a sleep of the
// machine counts toward it, so it ends on time after a suspend.
Scheduled scheduleCountingSleep(const boost::asio::any_io_executor& ex, HostClock::duration d,
                                std::function<void()> fn);

// The earliest deadline among the waits in progress, if any.
std::optional<HostClock::time_point> earliestDeadline();
// The earliest of them later than `t`.
std::optional<HostClock::time_point> earliestDeadlineAfter(HostClock::time_point t);

// Test driver: runs an io_context on the calling thread in virtual time. Ready
// work runs first; when none is left, time jumps to the next deadline.
class VirtualTimeDriver {
 public:
  explicit VirtualTimeDriver(boost::asio::io_context& ctx);
  VirtualTimeDriver(boost::asio::io_context& ctx, HostClock::time_point start, HostClock::WallTime wallStart);
  ~VirtualTimeDriver();
  VirtualTimeDriver(const VirtualTimeDriver&) = delete;
  VirtualTimeDriver& operator=(const VirtualTimeDriver&) = delete;

  // Runs until no work is ready and no deadline is pending. Returns the handlers run.
  std::size_t runUntilIdle();
  // Runs everything due up to now()+d, then leaves the clock exactly there.
  std::size_t runFor(HostClock::duration d);
  // Runs ready work without moving time.
  std::size_t poll();
  // The machine sleeps for `d` and wakes: SleepCountingClock and the calendar
  // move on by `d`, HostClock::now() does not, and the waits of
  // afterCountingSleep() count the sleep (those it covers end at once).
  void sleepMachine(HostClock::duration d);

 private:
  std::size_t runUntil(std::optional<HostClock::time_point> limit);
  boost::asio::io_context& ctx_;
};

// A thread of its own at a priority, running an io_context of its own. Its
// jobs left when it goes are dropped. It may go from its own thread (a job
// holding the last hold on its owner): the thread then ends by itself.
class PriorityLane {
 public:
  PriorityLane(std::string name, QueuePriority priority);
  ~PriorityLane();
  PriorityLane(const PriorityLane&) = delete;
  PriorityLane& operator=(const PriorityLane&) = delete;
  boost::asio::io_context& context();

  // Where the jobs of a queue of `priority` run: a lane of its own for a
  // named level while the host runs on real time, else `shared` (the pool,
  // or the virtual-time driver, which then decides when each job runs).
  static std::unique_ptr<PriorityLane> forQueue(const std::string& name, QueuePriority priority);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// A named serial queue: jobs posted to it never overlap. A queue that names
// a priority runs on a thread of its own at that priority (see PriorityLane);
// the others share the pool.
class SerialQueue {
 public:
  using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;
  using Step = std::function<boost::asio::awaitable<void>()>;

  SerialQueue(boost::asio::io_context& ctx, std::string name, QueuePriority priority = QueuePriority::unspecified);
  const std::string& name() const { return name_; }
  QueuePriority priority() const { return priority_; }
  // Whether the jobs run on a thread of the queue's own.
  bool ownThread() const { return lane_ != nullptr; }
  void post(std::function<void()> job);
  // Runs `step` on the queue as one job that keeps the queue's turn across its awaits (its waits on
  // the clock among them): the jobs and steps posted to the queue after it wait, in their order,
  // until it ends, as they would behind a job that blocked its thread, though no thread is blocked.
  // Work handed to the executor directly is not held back. Called from one of the queue's own jobs,
  // the step begins inside that job, up to its first wait; otherwise it starts as a job of its own.
  void holdTurn(Step step);
  Strand& executor() { return strand_; }

 private:
  struct Turns;
  static void start(const std::shared_ptr<Turns>& turns, const Strand& strand, Step step);
  static void pass(const std::shared_ptr<Turns>& turns, const Strand& strand);

  std::string name_;
  QueuePriority priority_;
  std::unique_ptr<PriorityLane> lane_;  // before the strand, which runs on it
  Strand strand_;
  std::shared_ptr<Turns> turns_;
};

// The host's io_context and its small pool of threads.
class Runtime {
 public:
  explicit Runtime(unsigned threads = 2);
  ~Runtime();
  boost::asio::io_context& context() { return ctx_; }
  void start();
  // Ends the pool's run, then waits for the context's blocking jobs and ends its levels' threads
  // (GlobalQueue::finish), so nothing of the context's runs on into what its owner frees next.
  void stop();

 private:
  boost::asio::io_context ctx_;
  unsigned threadCount_;
  std::vector<std::thread> threads_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard_;
};

}  // namespace corvane
