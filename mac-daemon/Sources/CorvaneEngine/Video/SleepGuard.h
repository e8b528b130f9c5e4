#pragma once
// Keeps the machine from idle sleep while the owner's stay-awake option is on or
// at least one device is connected: one power assertion, taken or released when
// either input changes, and a log line for every change of the reason.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/Services/StayAwake.h"
#include "CorvaneEngine/Video/SleepAssertions.h"

namespace corvane {

class SleepGuard {
 public:
  // Why the assertion should be held; the raw values are the log's words.
  using Reason = StayAwakeReason;
  static std::string_view rawValue(Reason r) { return StayAwake::rawValue(r); }
  // A connected device wins over the option.
  static std::optional<Reason> reasonFor(bool optionOn, int64_t devices) { return StayAwake::reason(optionOn, devices); }
  static std::optional<std::string> logLine(std::optional<Reason> from, std::optional<Reason> to) {
    return StayAwake::logLine(from, to);
  }
  static constexpr const char* assertionName = StayAwake::assertionName;

  struct State {
    std::shared_ptr<SleepAssertions> assertions;
    bool option = false;
    int64_t devices = 0;
    std::optional<Reason> reason;
    std::optional<uint32_t> held;
    // The refusal already told for this reason: each device that comes or goes tries again, but
    // the same refusal is told once until the reason changes or a hold succeeds.
    std::optional<Reason> refusalTold;
  };
  // Brings the assertion in line with the inputs; the line to log, if any.
  static std::optional<std::string> settle(State& state);

  explicit SleepGuard(std::shared_ptr<SleepAssertions> assertions = makeSystemSleepAssertions());

  bool option() const;
  // The facility the next hold or release goes through.
  std::shared_ptr<SleepAssertions> assertions() const {
    return state_.read([](const State& s) { return s.assertions; });
  }
  // Replaces the facility. An assertion held through the old one is released
  // there and taken again through the new one, so none is left behind.
  void setAssertions(std::shared_ptr<SleepAssertions> assertions);
  void setOption(bool on);
  void setDevices(int64_t count);
  // Engine stop: option off, no devices, assertion released.
  void stop();

  std::function<void(const std::string&)> onLog;

 private:
  void changing(const std::function<bool(State&)>& change);
  Box<State> state_;
};

}  // namespace corvane
