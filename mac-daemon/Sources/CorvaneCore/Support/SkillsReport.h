#pragma once
// The records of the skills service's work: a registry hit, an offer of one
// skill, the offers of one app, the last action's outcome and the whole report
// it publishes and keeps as "skills-report.json". Read strictly: a missing
// required key, a wrong type or an unknown verdict fails the whole record.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Support/SkillJudgement.h"

namespace corvane {

struct SkillCandidate {
  std::string id;       // owner/repository/skill
  std::string source;   // owner/repository
  std::string skillId;  // skill
  int64_t installs = 0;

  static std::optional<SkillCandidate> from(const boost::json::value& v);
  boost::json::object json() const;
  bool operator==(const SkillCandidate&) const = default;
};

struct SkillOffer {
  std::string id;
  std::string source;
  std::string skillId;
  int64_t installs = 0;
  SkillVerdict verdict = SkillVerdict::unknown;
  std::vector<std::string> reasons;  // most serious first
  std::vector<std::string> needs;
  std::string summary;
  std::optional<std::string> hash;
  bool installed = false;
  bool update = false;
  std::optional<std::string> judge;
  std::optional<bool> pick;

  SkillOffer marked(bool installed, bool update) const;
  // Verdict and reasons from the judgement.
  SkillOffer judged(const SkillJudgement& judgement) const;
  // The reviewer's note (none removes it) and pick (present from then on).
  SkillOffer picked(std::optional<std::string> judge, bool pick) const;

  static std::optional<SkillOffer> from(const boost::json::value& v);
  boost::json::object json() const;
  bool operator==(const SkillOffer&) const = default;
};

struct AppSkills {
  std::string bundleId;
  std::string name;
  std::vector<SkillOffer> skills;

  static std::optional<AppSkills> from(const boost::json::value& v);
  boost::json::object json() const;
  bool operator==(const AppSkills&) const = default;
};

struct SkillsResult {
  std::string id;
  std::string action;
  bool ok = false;
  std::optional<std::string> error;

  static std::optional<SkillsResult> from(const boost::json::value& v);
  boost::json::object json() const;
  bool operator==(const SkillsResult&) const = default;
};

struct SkillsReport {
  bool scanning = false;
  std::optional<HostClock::WallTime> scannedAt;
  std::vector<AppSkills> apps;
  std::vector<std::string> fresh;
  std::optional<SkillsResult> result;

  static constexpr const char* fileName = "skills-report.json";
  static SkillsReport empty() { return {}; }

  // Given values replace the report's own; `scannedAt` is always kept and
  // `result` always takes the given one, so giving none clears it.
  SkillsReport with(std::optional<bool> scanning = std::nullopt,
                    std::optional<std::vector<AppSkills>> apps = std::nullopt,
                    std::optional<std::vector<std::string>> fresh = std::nullopt,
                    std::optional<SkillsResult> result = std::nullopt) const;
  // Every offer of every app, in report order.
  std::vector<SkillOffer> offers() const;

  static std::optional<SkillsReport> from(const boost::json::value& v);
  boost::json::object json() const;
  bool operator==(const SkillsReport&) const = default;
};

}  // namespace corvane
