#pragma once
// The hang watchdog: a thread of its own ("vorn.vigia", at utility priority), apart from every queue
// it watches, that every 5 s pings each watched queue (the application's main
// queue, the engine's serial job chain), logs slow answers, long waits and
// hangs, and, when the action is `relaunch`, calls `onHang` once at the first
// hang so that the login agent starts a fresh host. The timing rules and the
// lines are HangProbe's and HangWatch's.
//
// Its clock is the monotonic clock, which stops while the machine sleeps, so a
// sleep never counts as waiting. The 5-second wait is the one real-clock wait
// of the host: a watchdog on virtual time would stop with what it watches.
// `stop()` wakes that wait at once.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Link/HangWatch.h"

namespace corvane {

class HangWatchdog : public std::enable_shared_from_this<HangWatchdog> {
 public:
  static constexpr std::string_view threadName = "vorn.vigia";
  static constexpr std::chrono::seconds interval{5};

  struct Probe {
    std::string name;  // in the log lines
    // Arranges for the answer to be called on the watched queue; never waits for it.
    std::function<void(std::function<void()> answer)> send;
  };
  using Clock = std::function<HostClock::time_point()>;
  using Log = std::function<void(const std::string&)>;

  static std::shared_ptr<HangWatchdog> make(std::vector<Probe> probes, HangAction action, Clock now, Log log,
                                            std::function<void()> onHang);
  ~HangWatchdog();
  HangWatchdog(const HangWatchdog&) = delete;
  HangWatchdog& operator=(const HangWatchdog&) = delete;

  // The monotonic clock of the system (CLOCK_MONOTONIC, halted during suspend).
  static HostClock::time_point uptime();

  // Starts the thread, whose first tick runs at once; a second call does nothing.
  void start();
  // Ends the thread's loop before its next tick and waits for the thread to end.
  void stop();
  bool isRunning() const;

  // One round over the probes: judge each one, log its event, ping the idle ones.
  void tick();
  HangAction action() const { return action_; }

 private:
  HangWatchdog(std::vector<Probe> probes, HangAction action, Clock now, Log log, std::function<void()> onHang);
  void answered(std::size_t index);

  struct State {
    std::vector<HangProbe> probes;
    bool acted = false;
  };
  // What the thread holds while it waits, so that the wait never keeps the watchdog alive.
  struct Signal {
    std::mutex lock;
    std::condition_variable wake;
    bool running = false;
  };

  const std::vector<Probe> probes_;
  const HangAction action_;
  const Clock now_;
  const Log log_;
  const std::function<void()> onHang_;
  Box<State> state_;
  std::shared_ptr<Signal> signal_;
  std::mutex threadLock_;
  std::thread thread_;
};

}  // namespace corvane
