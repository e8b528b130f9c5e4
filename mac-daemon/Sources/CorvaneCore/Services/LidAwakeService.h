#pragma once
// The privileged half of keeping the Mac awake with its lid closed, run inside
// the awake helper: it grants the host a lease that disables sleep, ends it when
// the host stops renewing, the battery runs low or the Mac runs hot, and always
// gives the sleep setting back as it found it. A marker file, written before
// sleep is disabled, lets the next start repair a hold that a crash left behind.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/Services/LidAwake.h"

namespace corvane {

// The outside effects, injected so the service runs against any of them.
struct LidAwakeSystem {
  struct Run {
    int32_t status = 1;
    std::string output;
  };
  // Runs the power tool with these arguments; a tool that cannot start or
  // overruns gives a non-zero status.
  std::function<Run(const std::vector<std::string>&)> pmset;
  std::function<PowerReading()> power;
  std::function<double()> now;  // monotonic seconds
  std::filesystem::path marker;
};

class LidAwakeService {
 public:
  struct State {
    bool holding = false;     // sleep disabled on the host's behalf, lease running
    bool unrestored = false;  // the hold ended but giving sleep back is still owed
    bool previous = false;    // sleep was already disabled before the hold
    double renewedAt = 0;
    bool operator==(const State&) const = default;
  };
  struct Answer {
    bool held = false;
    std::optional<std::string> reason;  // a release's raw value when not held
    bool operator==(const Answer&) const = default;
  };

  LidAwakeService(LidAwakeSystem system, std::function<void(const std::string&)> log);

  Answer hold();
  void release(const std::string& why);
  void hostGone();
  void watch();
  // True when nothing is owed any more; `pause` runs between tries, outside the lock.
  bool terminate(int attempts, const std::function<void()>& pause);
  void restoreIfLeftOn();

  State state() const;

 private:
  std::optional<LidRelease> startLocked();
  void restoreLocked(const std::string& why);
  void deleteMarker();

  LidAwakeSystem system_;
  std::function<void(const std::string&)> log_;
  mutable std::mutex serial_;
  State state_;
};

}  // namespace corvane
