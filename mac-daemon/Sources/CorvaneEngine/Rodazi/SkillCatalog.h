#pragma once
// The assistant's installed skills, read from the front matter of each skill
// folder's SKILL.md. Reads only; installing and removing belong to the skills service.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct Skill {
  std::string name;         // the front matter's name, else the folder's name
  std::string description;  // empty when none
  std::optional<std::string> version;
  std::filesystem::path file;  // the skill's SKILL.md

  const std::string& id() const { return name; }
  std::filesystem::path directory() const { return file.parent_path(); }
  bool operator==(const Skill&) const = default;
};

struct SkillCatalog {
  static constexpr const char* fileName = "SKILL.md";

  // The skills in `folder`, sorted by name (canonical Unicode scalars, stable);
  // hidden entries, plain files and unreadable or non-UTF-8 SKILL.md files are skipped.
  static std::vector<Skill> load(const std::filesystem::path& folder);
  // `key: value` lines between a first line "---" and the next "---" line (or the
  // end); the first ":" splits, values are unquoted, a later key wins.
  static std::map<std::string, std::string> frontmatter(std::string_view text);
};

}  // namespace corvane
