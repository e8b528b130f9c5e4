#include "CorvaneCore/Async.h"
#include "CorvaneCore/DeadlineMark.h"
#include "CorvaneCore/GlobalQueue.h"
#include "CorvaneCore/PatrolWait.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <optional>
#include <set>
#include <mutex>

namespace asio = boost::asio;

namespace corvane {
namespace {

// Deadlines of waits in progress; the virtual-time driver jumps to the earliest.
struct DeadlineBook {
  std::mutex m;
  std::multiset<HostClock::time_point> pending;
  // Deadlines of patrols (PatrolWait.h): a run for a set time stops at them, a run to idle does not.
  std::multiset<HostClock::time_point> patrols;
  // Never destroyed: a context kept in a static (a background queue) may drop
  // its pending timers at exit after this book would have gone.
  static DeadlineBook& shared() {
    static auto* book = new DeadlineBook;
    return *book;
  }
};

class DeadlineEntry {
 public:
  explicit DeadlineEntry(HostClock::time_point t, bool patrol = false) : patrol_(patrol) {
    auto& b = DeadlineBook::shared();
    std::lock_guard lock(b.m);
    it_ = (patrol_ ? b.patrols : b.pending).insert(t);
  }
  ~DeadlineEntry() {
    auto& b = DeadlineBook::shared();
    std::lock_guard lock(b.m);
    (patrol_ ? b.patrols : b.pending).erase(it_);
  }
  DeadlineEntry(const DeadlineEntry&) = delete;
  DeadlineEntry& operator=(const DeadlineEntry&) = delete;

 private:
  bool patrol_;
  std::multiset<HostClock::time_point>::iterator it_;
};

std::optional<HostClock::time_point> firstAfter(const std::multiset<HostClock::time_point>& book,
                                                HostClock::time_point t) {
  auto it = book.upper_bound(t);
  if (it == book.end()) return std::nullopt;
  return *it;
}

// The first deadline after `t` a run should jump to; patrols count only for a run with an end.
std::optional<HostClock::time_point> nextJump(HostClock::time_point t, bool withPatrols) {
  auto& b = DeadlineBook::shared();
  std::lock_guard lock(b.m);
  auto next = firstAfter(b.pending, t);
  if (!withPatrols) return next;
  const auto patrol = firstAfter(b.patrols, t);
  if (!next || (patrol && *patrol < *next)) return patrol;
  return next;
}

}  // namespace

struct DeadlineMark::Entry {
  explicit Entry(HostClock::time_point t) : entry(t) {}
  DeadlineEntry entry;
};

DeadlineMark::DeadlineMark(HostClock::time_point t) : entry_(std::make_unique<Entry>(t)) {}
DeadlineMark::~DeadlineMark() = default;

std::optional<HostClock::time_point> earliestDeadline() {
  auto& b = DeadlineBook::shared();
  std::lock_guard lock(b.m);
  if (b.pending.empty()) return std::nullopt;
  return *b.pending.begin();
}

std::optional<HostClock::time_point> earliestDeadlineAfter(HostClock::time_point t) {
  return nextJump(t, false);
}

namespace {
asio::awaitable<bool> waitBooked(HostClock::duration d, bool patrol) {
  auto ex = co_await asio::this_coro::executor;
  HostTimer timer(ex);
  timer.expires_at(HostClock::now() + d);
  DeadlineEntry entry(timer.expiry(), patrol);
  auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  co_return !ec;
}
}  // namespace

asio::awaitable<bool> after(HostClock::duration d) { return waitBooked(d, false); }

asio::awaitable<bool> afterOnPatrol(HostClock::duration d) { return waitBooked(d, true); }

namespace {

// A virtual-time wait of afterCountingSleep() in progress: a sleep of the
// machine wakes its timer early, so it can count what is left once more.
struct CountingWait {
  explicit CountingWait(const asio::any_io_executor& ex) : timer(ex) {}
  HostTimer timer;
  std::atomic<bool> woken{false};
};

struct CountingWaits {
  std::mutex m;
  std::set<std::shared_ptr<CountingWait>> live;
  static CountingWaits& shared() {
    static auto* waits = new CountingWaits;  // never destroyed, like the deadline book
    return *waits;
  }
};

asio::awaitable<bool> countedInVirtualTime(HostClock::duration d, bool patrol) {
  const auto target = SleepCountingClock::now() + d;
  auto ex = co_await asio::this_coro::executor;
  auto& waits = CountingWaits::shared();
  for (;;) {
    const auto left = target - SleepCountingClock::now();
    if (left <= HostClock::duration::zero()) co_return true;
    auto wait = std::make_shared<CountingWait>(ex);
    wait->timer.expires_at(HostClock::now() + left);
    DeadlineEntry entry(wait->timer.expiry(), patrol);
    // Listed for the machine's sleeps while it waits, and no longer once it ends, however it ends: a
    // wait whose context goes away with it still pending must leave the list, or the next sleep would
    // post to a context that is gone.
    struct Listed {
      CountingWaits& waits;
      std::shared_ptr<CountingWait> wait;
      Listed(CountingWaits& w, std::shared_ptr<CountingWait> c) : waits(w), wait(std::move(c)) {
        std::lock_guard lock(waits.m);
        waits.live.insert(wait);
      }
      ~Listed() {
        std::lock_guard lock(waits.m);
        waits.live.erase(wait);
      }
      Listed(const Listed&) = delete;
      Listed& operator=(const Listed&) = delete;
    };
    std::optional<Listed> listed(std::in_place, waits, wait);
    auto [ec] = co_await wait->timer.async_wait(asio::as_tuple(asio::use_awaitable));
    listed.reset();
    if (ec && !wait->woken.load()) co_return false;
  }
}

asio::awaitable<bool> countingSleep(HostClock::duration d, bool patrol) {
  if (HostClock::isVirtual()) co_return co_await countedInVirtualTime(d, patrol);
  // Without a timer of that clock (no descriptor left, say) the wait runs on
  // the host clock: it may run long after a sleep, but it never ends early.
  const int fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd < 0) co_return co_await after(d);
  auto ex = co_await asio::this_coro::executor;
  asio::posix::stream_descriptor timer(ex, fd);  // owns fd from here on
  const auto ns = std::max<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count(), 1);
  itimerspec spec{};
  spec.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  spec.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  if (::timerfd_settime(fd, 0, &spec, nullptr) != 0) co_return co_await after(d);
  // The descriptor turns readable once the time is up; reading it takes the expiry count.
  for (;;) {
    uint64_t expiries = 0;
    auto [ec, n] = co_await timer.async_read_some(asio::buffer(&expiries, sizeof expiries),
                                                  asio::as_tuple(asio::use_awaitable));
    if (!ec && n == sizeof expiries) co_return true;
    if (ec != asio::error::would_block && ec != asio::error::try_again && ec != asio::error::interrupted)
      co_return false;
  }
}

}  // namespace

asio::awaitable<bool> afterCountingSleep(HostClock::duration d) { return countingSleep(d, false); }

asio::awaitable<bool> afterCountingSleepOnPatrol(HostClock::duration d) { return countingSleep(d, true); }

// The handle shares only this flag and a weak view of the timer: the timer and
// the deadline belong to the pending handler, so they go with it (when it runs
// or when its io_context is destroyed), however long a handle is kept.
struct Scheduled::State {
  std::atomic<bool> active{true};
  std::weak_ptr<HostTimer> timer;
  // A wait of scheduleCountingSleep(): its signal ends the wait on `executor`, the wait's strand.
  std::shared_ptr<asio::cancellation_signal> signal;
  std::optional<asio::any_io_executor> executor;
};

void Scheduled::cancel() {
  if (!state_) return;
  state_->active = false;
  if (auto t = state_->timer.lock()) asio::post(t->get_executor(), [t] { t->cancel(); });
  if (state_->signal && state_->executor)
    asio::post(*state_->executor, [signal = state_->signal] { signal->emit(asio::cancellation_type::terminal); });
}

bool Scheduled::active() const { return state_ && state_->active; }

Scheduled schedule(const asio::any_io_executor& ex, HostClock::duration d, std::function<void()> fn) {
  Scheduled handle;
  handle.state_ = std::make_shared<Scheduled::State>();
  auto s = handle.state_;
  auto timer = std::make_shared<HostTimer>(ex);
  s->timer = timer;
  timer->expires_at(HostClock::now() + d);
  auto entry = std::make_shared<DeadlineEntry>(timer->expiry());
  timer->async_wait([s, timer, entry, fn = std::move(fn)](const boost::system::error_code& ec) mutable {
    entry.reset();
    bool run = !ec && s->active.exchange(false);
    if (run) fn();
  });
  return handle;
}

Scheduled scheduleCountingSleep(const asio::any_io_executor& ex, HostClock::duration d, std::function<void()> fn) {
  Scheduled handle;
  handle.state_ = std::make_shared<Scheduled::State>();
  auto s = handle.state_;
  s->signal = std::make_shared<asio::cancellation_signal>();
  // The wait and its cancel share a strand: a signal is not safe across threads of a pool.
  s->executor = asio::make_strand(ex);
  // The end is fixed now, not when the wait first runs: a sleep before then counts too.
  const auto end = SleepCountingClock::now() + d;
  // The signal lives as long as the wait that listens to it.
  auto wait = [s, end, fn = std::move(fn)]() mutable -> asio::awaitable<void> {
    const auto left = std::max(HostClock::duration::zero(),
                               std::chrono::duration_cast<HostClock::duration>(end - SleepCountingClock::now()));
    const bool elapsed = co_await afterCountingSleep(left);
    if (elapsed && s->active.exchange(false)) fn();
  };
  asio::co_spawn(*s->executor, std::move(wait), asio::bind_cancellation_slot(s->signal->slot(), asio::detached));
  return handle;
}

VirtualTimeDriver::VirtualTimeDriver(asio::io_context& ctx) : ctx_(ctx) { HostClock::useVirtualTime(); }

VirtualTimeDriver::VirtualTimeDriver(asio::io_context& ctx, HostClock::time_point start,
                                     HostClock::WallTime wallStart)
    : ctx_(ctx) {
  HostClock::useVirtualTime(start, wallStart);
}

VirtualTimeDriver::~VirtualTimeDriver() { HostClock::useRealTime(); }

std::size_t VirtualTimeDriver::poll() {
  std::size_t total = 0;
  for (;;) {
    ctx_.restart();
    std::size_t n = ctx_.poll();
    total += n;
    if (n == 0) return total;
  }
}

void VirtualTimeDriver::sleepMachine(HostClock::duration d) {
  SleepCountingClock::addVirtualSleep(d);
  std::vector<std::shared_ptr<CountingWait>> woken;
  {
    auto& waits = CountingWaits::shared();
    std::lock_guard lock(waits.m);
    woken.assign(waits.live.begin(), waits.live.end());
  }
  for (auto& wait : woken) {
    wait->woken.store(true);
    asio::post(wait->timer.get_executor(), [wait] { wait->timer.cancel(); });
  }
}

std::size_t VirtualTimeDriver::runUntil(std::optional<HostClock::time_point> limit) {
  std::size_t total = poll();
  for (;;) {
    // The poll ran every wait of this context that was due, so a deadline
    // still due belongs to another context's timer (one nobody runs here):
    // time moves on to the first deadline after now, never stays on that one.
    auto next = nextJump(HostClock::now(), limit.has_value());
    if (!next || (limit && *next > *limit)) break;
    HostClock::advanceTo(*next);
    total += poll();
  }
  if (limit) {
    HostClock::advanceTo(*limit);
    total += poll();
  }
  return total;
}

std::size_t VirtualTimeDriver::runUntilIdle() { return runUntil(std::nullopt); }

std::size_t VirtualTimeDriver::runFor(HostClock::duration d) { return runUntil(HostClock::now() + d); }

struct PriorityLane::Shared {
  asio::io_context ctx{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard{asio::make_work_guard(ctx)};
  std::thread thread;
};

PriorityLane::PriorityLane(std::string name, QueuePriority priority) : shared_(std::make_shared<Shared>()) {
  // The thread holds the lane's state, so a lane that goes from its own thread
  // leaves the state to the thread until its run ends.
  shared_->thread = std::thread([keep = shared_, name = std::move(name), priority]() mutable {
    ThreadPriority::applyToThisThread(priority, name);
    keep->ctx.run();
    keep.reset();
  });
}

PriorityLane::~PriorityLane() {
  shared_->guard.reset();
  shared_->ctx.stop();
  if (shared_->thread.get_id() == std::this_thread::get_id())
    shared_->thread.detach();
  else if (shared_->thread.joinable())
    shared_->thread.join();
}

asio::io_context& PriorityLane::context() { return shared_->ctx; }

std::unique_ptr<PriorityLane> PriorityLane::forQueue(const std::string& name, QueuePriority priority) {
  if (priority == QueuePriority::unspecified || HostClock::isVirtual()) return nullptr;
  return std::make_unique<PriorityLane>(name, priority);
}

// The queue's turn: while a step holds it, what is posted waits here in order.
struct SerialQueue::Turns {
  struct Waiting {
    std::function<void()> job;
    Step step;  // set for a step, which takes the turn in its place
  };
  std::mutex lock;
  bool held = false;
  std::deque<Waiting> waiting;
};

SerialQueue::SerialQueue(asio::io_context& ctx, std::string name, QueuePriority priority)
    : name_(std::move(name)),
      priority_(priority),
      lane_(PriorityLane::forQueue(name_, priority)),
      strand_(asio::make_strand(lane_ ? lane_->context() : ctx)),
      turns_(std::make_shared<Turns>()) {}

void SerialQueue::post(std::function<void()> job) {
  {
    std::lock_guard guard(turns_->lock);
    if (turns_->held) {
      turns_->waiting.push_back({std::move(job), nullptr});
      return;
    }
  }
  asio::post(strand_, std::move(job));
}

void SerialQueue::holdTurn(Step step) {
  {
    std::lock_guard guard(turns_->lock);
    if (turns_->held) {
      turns_->waiting.push_back({nullptr, std::move(step)});
      return;
    }
    turns_->held = true;
  }
  // Asked from a job of the queue's own, the step begins inside that job, up to its first wait, as a
  // blocking step would: what the job does after this call comes after the step's first part.
  if (strand_.running_in_this_thread()) {
    auto turns = turns_;
    auto strand = strand_;
    asio::co_spawn(strand_, std::move(step), [turns, strand](std::exception_ptr) { pass(turns, strand); });
    return;
  }
  start(turns_, strand_, std::move(step));
}

// The step starts as a job of its own on the strand, behind the jobs already there and never inside
// this call; its end passes the turn on. A queue gone meanwhile drops the step's end with its strand's
// work, and the turn with it.
void SerialQueue::start(const std::shared_ptr<Turns>& turns, const Strand& strand, Step step) {
  asio::post(strand, [turns, strand, step = std::move(step)]() mutable {
    asio::co_spawn(strand, std::move(step), [turns, strand](std::exception_ptr) { pass(turns, strand); });
  });
}

void SerialQueue::pass(const std::shared_ptr<Turns>& turns, const Strand& strand) {
  std::lock_guard guard(turns->lock);
  // The jobs that waited go to the strand in their order, up to the next step, which takes the turn.
  while (!turns->waiting.empty()) {
    auto next = std::move(turns->waiting.front());
    turns->waiting.pop_front();
    if (next.step) {
      start(turns, strand, std::move(next.step));
      return;
    }
    asio::post(strand, std::move(next.job));
  }
  turns->held = false;
}

Runtime::Runtime(unsigned threads) : threadCount_(threads == 0 ? 1 : threads) {}

Runtime::~Runtime() { stop(); }

void Runtime::start() {
  if (!threads_.empty()) return;
  guard_.emplace(asio::make_work_guard(ctx_));
  // The pool runs what names no priority of its own.
  for (unsigned i = 0; i < threadCount_; ++i)
    threads_.emplace_back([this] {
      ThreadPriority::applyToThisThread(QueuePriority::unspecified);
      ctx_.run();
    });
}

void Runtime::stop() {
  // The context's pools of their own level (the links') end with its run, and first: a link's job
  // may wait for work of the shared threads, never the reverse; nothing they run then meets a host
  // that is being taken apart.
  GlobalQueue::stopPools(ctx_);
  guard_.reset();
  ctx_.stop();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
  // The context's blocking jobs and level threads end here too, before the owner goes on to free what
  // they may use; what they hand back to the stopped pool is dropped with the context.
  GlobalQueue::finish(ctx_);
}

}  // namespace corvane
