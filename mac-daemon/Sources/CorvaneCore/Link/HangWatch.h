#pragma once
// The model of the hang watchdog: one probe per watched thread or queue, the
// timing rules that make a probe slow, waiting or hung, the decision whether
// the watchdog may end the process, and its log lines.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Services/OwnApps.h"
#include "CorvaneCore/Link/StoredValue.h"

namespace corvane {

struct HangEvent {
  enum class Kind { slow, waiting, hung };
  Kind kind;
  std::string name;
  int64_t seconds = 0;  // elapsed time, truncated
  bool operator==(const HangEvent&) const = default;
};

enum class HangAction { shadow, outsideAgent, relaunch };

// Times are instants of the uptime clock that stops while the Mac sleeps.
struct HangProbe {
  std::string name;
  std::optional<HostClock::time_point> sentAt;
  std::optional<HostClock::time_point> checkedAt;
  bool isWarned = false;
  bool isHung = false;

  explicit HangProbe(std::string name) : name(std::move(name)) {}

  // Records a new question, unless one is outstanding.
  [[nodiscard]] HangProbe sending(HostClock::time_point at) const;
  [[nodiscard]] std::pair<HangProbe, std::optional<HangEvent>> answering(HostClock::time_point at) const;
  [[nodiscard]] std::pair<HangProbe, std::optional<HangEvent>> checking(HostClock::time_point at) const;

  bool operator==(const HangProbe&) const = default;
};

struct HangWatch {
  static constexpr double interval = 5;
  static constexpr double slowAfter = 5;
  static constexpr double warnAfter = 30;
  static constexpr double hungAfter = 60;
  static constexpr double maxGap = 10;
  static constexpr std::string_view relaunchKey = "vorn.watch.relaunch";
  static constexpr std::string_view agentLabel = OwnApps::hostAgentLabel;

  // True only for a stored flag that is true.
  static bool enabled(const std::optional<StoredValue>& stored);
  static bool underAgent(const std::map<std::string, std::string, std::less<>>& environment);
  static HangAction action(bool enabled, bool underAgent);
  static std::string startLine(HangAction action, bool underAgent);
  static std::string line(const HangEvent& event, std::optional<HangAction> action);
};

enum class HostRelaunchPlan { kickstart, reopen };

struct HostRelaunchPlans {
  // The pid that `launchctl print` reports for the job: the first "pid = " line decides.
  static std::optional<int32_t> managedPid(std::string_view report);
  // Through launchd when launchd runs this very process, otherwise by reopening.
  static HostRelaunchPlan decide(std::optional<std::string_view> report, int32_t myPid);
};

}  // namespace corvane
