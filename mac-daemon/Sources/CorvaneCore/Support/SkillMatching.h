#pragma once
// Which registry skills belong to an app: the search words an app yields, the
// candidates a registry answer holds, and whether a skill's name fits the words.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Support/SkillsReport.h"

namespace corvane {

struct SkillMatching {
  // Apple apps and the skill names searched for each, in order; keys compare exactly.
  static const std::map<std::string, std::vector<std::string>>& appleSkills();

  // Own apps: none; the table's words; other "com.apple." apps: none; otherwise
  // the slug of the name when it is longer than two characters.
  static std::vector<std::string> queries(std::string_view bundleId, std::string_view name);
  // Lower-cased pieces between "-", empty pieces dropped.
  static std::vector<std::string> parts(std::string_view name);
  // `wanted` occurs as an unbroken run inside `parts`.
  static bool matches(const std::vector<std::string>& parts, const std::vector<std::string>& wanted);
  static bool matches(std::string_view skillId, const std::vector<std::string>& queries);
  static bool matches(const SkillCandidate& candidate, std::string_view bundleId, std::string_view name);
};

struct SkillSearch {
  // owner/repository/skill: [A-Za-z0-9_.-]+ twice, then the same or ":"; no piece "." or "..".
  static bool isValidId(std::string_view id);
  // The well-formed hits of a registry answer, in answer order; nothing for an unreadable answer.
  static std::vector<SkillCandidate> candidates(std::string_view answer);
};

}  // namespace corvane
