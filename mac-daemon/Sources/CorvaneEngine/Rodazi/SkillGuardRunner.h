#pragma once
// The bridge to the assistant instance's own Skills Guard: one run of the guard
// tool over a check file of candidates, its JSON-lines answers read back into
// one outcome per candidate. Every candidate gets an outcome, also when the
// guard cannot start, stops with an error, runs out of time or says nothing
// about it. The guard sees none of the host's environment.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Support/SkillGuard.h"
#include "CorvaneEngine/Rodazi/ProcessRunning.h"
#include "CorvaneEngine/Rodazi/RodaziInstance.h"

namespace corvane {

class SkillGuardRunner {
 public:
  using Outcomes = std::map<std::string, SkillCheckOutcome>;
  using Check = std::function<boost::asio::awaitable<Outcomes>(std::vector<SkillCheckRequest>)>;

  // Answers larger than this are not read.
  static constexpr int64_t largestAnswer = 128'000'000;
  // A guard still running this long is ended; what it wrote by then counts.
  static constexpr std::chrono::seconds timeLimit{300};

  SkillGuardRunner(RodaziInstance instance, std::shared_ptr<ProcessRunning> runner);

  // Exactly HOME (the user's home folder), PATH and LANG.
  static const std::map<std::string, std::string>& environment();

  // The guard as a function value holding its own copies of the instance and the runner.
  Check check() const;

  // One guard run over `requests`: "check-<UUID>.json" in home/skills-incoming, the guard
  // through the instance's tool launcher, its answers file read when not larger than
  // `largest`. Both files are removed after the run, whatever came of it.
  static boost::asio::awaitable<Outcomes> check(std::vector<SkillCheckRequest> requests, RodaziInstance instance,
                                                std::shared_ptr<ProcessRunning> runner, int64_t largest = largestAnswer,
                                                HostClock::duration limit = timeLimit);

  const RodaziInstance& instance() const { return instance_; }

 private:
  // Each request's outcome from the guard, else a failure with `otherwise`; the first request
  // of an id decides its entry.
  static Outcomes answered(const std::vector<SkillCheckRequest>& requests, const Outcomes& outcomes,
                           const std::string& otherwise);

  RodaziInstance instance_;
  std::shared_ptr<ProcessRunning> runner_;
};

}  // namespace corvane
