#pragma once
// The rule that tells whether a judged request could have skipped the
// assistant and gone straight to a saved recipe, and the dispatch log's line
// for it. Nothing acts on the rule: the line only records the answer and why.
#include <optional>
#include <set>
#include <string>

#include "CorvaneCore/HostClock.h"

namespace boost::json {
class object;
}

namespace corvane {

struct DispatchShadow {
  static constexpr double minConfidence = 0.95;
  static constexpr double maxDestructive = 0.1;

  struct Decision {
    bool would = false;
    std::string why;  // "ok", "not_a_recipe", "low_confidence", "no_risk_answer", "risky" or "late"
    bool operator==(const Decision&) const = default;
  };

  // The first test that fails gives the reason; a NaN fails its test.
  static Decision decide(const std::string& route, const std::set<std::string>& recipes,
                         std::optional<double> confidence, std::optional<double> pDestructive,
                         HostClock::WallTime verdictAt, std::optional<HostClock::WallTime> firstToolAt);

  struct Record {
    HostClock::WallTime at;
    std::string turn;
    std::string route;
    std::string hers;
    std::optional<std::string> firstTool;
    std::optional<double> confidence;
    std::optional<double> pDestructive;
    std::optional<double> pWindow;
    int64_t verdictMs = 0;
    HostClock::WallTime verdictAt;
    std::optional<HostClock::WallTime> firstToolAt;
    bool would = false;
    std::string why;
    std::optional<std::string> brain;

    // Dates to the second in UTC; absent fields left out.
    boost::json::object json() const;
    bool operator==(const Record&) const = default;
  };
};

}  // namespace corvane
