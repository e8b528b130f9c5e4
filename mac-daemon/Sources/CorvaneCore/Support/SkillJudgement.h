#pragma once
// The vetting verdict on an outside skill, and a verdict with the reasons shown to the owner.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Stored and exchanged as its text; only clean and warning skills may be installed.
enum class SkillVerdict { clean, warning, rejected, unknown };

std::string_view skillVerdictText(SkillVerdict v);
// Exact and case-sensitive: "Clean" is no verdict.
std::optional<SkillVerdict> skillVerdictFrom(std::string_view text);
bool isInstallable(SkillVerdict v);

struct SkillJudgement {
  SkillVerdict verdict = SkillVerdict::unknown;
  std::vector<std::string> reasons;  // in the order shown

  bool admitted() const { return isInstallable(verdict); }
  bool operator==(const SkillJudgement&) const = default;
};

}  // namespace corvane
