#pragma once
// The outside audit service's opinions of a skill, and the first verdict they give.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Support/SkillJudgement.h"

namespace corvane {

struct SkillAudit {
  std::string auditor;
  std::string risk;  // lower-cased
  std::optional<int64_t> alerts;

  bool operator==(const SkillAudit&) const = default;
};

struct SkillAudits {
  static constexpr std::string_view notAudited = "not audited yet; only audited skills can be installed for now";

  static const std::set<std::string, std::less<>>& passing();    // safe, low, none
  static const std::set<std::string, std::less<>>& rejecting();  // high, critical
  // critical 4, high 3, medium 2, anything else 1.
  static int rank(std::string_view risk);

  // The audits of `skillId` in an answer, by auditor name; empty when nothing usable is there.
  static std::vector<SkillAudit> parse(std::string_view answer, std::string_view skillId);
  // Unknown without audits; rejected, warning or clean with the flagged audits
  // as reasons, most serious first.
  static SkillJudgement judge(const std::vector<SkillAudit>& audits);
};

}  // namespace corvane
