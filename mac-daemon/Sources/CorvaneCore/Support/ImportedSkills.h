#pragma once
// The record of every outside skill installed into the assistant's instance
// ("skills-imported.json"): which skill, in which folder, which exact content,
// with which verdict, when and where approved.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Support/SkillJudgement.h"

namespace corvane {

struct ImportedSkill {
  std::string id;
  std::string directory;  // "ext-..." inside the instance's skills folder
  std::string hash;       // of the installed package
  SkillVerdict verdict = SkillVerdict::unknown;
  std::vector<std::string> reasons;
  HostClock::WallTime installedAt;
  std::string approvedBy;  // "Mac panel" from the settings panel
  std::optional<std::string> source;

  bool operator==(const ImportedSkill&) const = default;
};

struct ImportedSkills {
  std::vector<ImportedSkill> skills;  // in insertion order

  static constexpr const char* fileName = "skills-imported.json";
  static ImportedSkills empty() { return {}; }

  // The list a file holds; nothing when one record, date or key is wrong.
  static std::optional<ImportedSkills> parse(std::string_view bytes);
  // Same, but `empty` for a file that cannot be read.
  static ImportedSkills decode(std::string_view bytes);
  // Pretty JSON with sorted keys: the same bytes for the same list.
  std::optional<std::string> encoded() const;

  const ImportedSkill* skill(std::string_view id) const;
  // Without any record of the skill's id, the skill appended last.
  ImportedSkills adding(ImportedSkill skill) const;
  ImportedSkills removing(std::string_view id) const;

  bool operator==(const ImportedSkills&) const = default;
};

}  // namespace corvane
