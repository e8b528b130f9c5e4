#pragma once
// What an outside skill would need or do on the Mac, in plain English, and
// what it is for. Describes only; it never blocks an install.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvaneCore/Support/SkillPackage.h"

namespace corvane {

struct SkillInspection {
  // (marker, folder shown): a marker in a skill means it reads that privacy-protected folder.
  static const std::vector<std::pair<std::string, std::string>>& protectedFolders();
  static const std::vector<std::string>& credentialMarkers();

  // At most nine findings, in the order of the rules.
  static std::vector<std::string> needs(const std::vector<SkillFile>& files);
  // The "description:" of SKILL.md's front matter, at most 240 characters; empty when none.
  static std::string summary(const std::vector<SkillFile>& files);
  // The first file whose path is exactly "SKILL.md".
  static const SkillFile* skillFile(const std::vector<SkillFile>& files);
  // A line that pipes a curl or wget download into sh, bash or zsh (sudo allowed before it).
  static bool pipesToShell(std::string_view text);
  // The names in a front matter's `bins: [...]` list.
  static std::vector<std::string> programs(std::string_view frontMatter);

  // The text between an opening "---\n" and the next "\n---"; empty when the text has none.
  static std::string_view frontMatter(std::string_view text);
  // The front matter of the package's SKILL.md.
  static std::string_view frontMatter(const std::vector<SkillFile>& files);
};

}  // namespace corvane
