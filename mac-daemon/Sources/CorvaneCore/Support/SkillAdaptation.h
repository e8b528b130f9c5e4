#pragma once
// An approved outside skill turned into the files installed in the assistant's
// instance: SKILL.md with a new front matter and a note on where it came from,
// plus the markdown of its support folders. Scripts are never installed.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Support/SkillPackage.h"

namespace corvane {

struct SkillAdaptation {
  // The name under which the owner knows the public skills registry, shown in the note
  // of skills that come from it; the skills service may pass its own setting.
  static constexpr std::string_view defaultRegistryName = "the skills registry";

  // Top-level folders whose markdown files are installed.
  static const std::set<std::string, std::less<>>& supportFolders();

  // A relative path with no empty piece and no piece that begins with ".".
  static bool isSafe(std::string_view path);
  // SKILL.md, or markdown inside a support folder (never a nested skill.md).
  static bool kept(std::string_view path);
  // "ext-" and the slug of the id's first and last pieces.
  static std::string directory(std::string_view id);
  // One line a front-matter reader takes as one double-quoted value.
  static std::string quoted(std::string_view text);
  // The files to install; nothing when no kept file is exactly "SKILL.md".
  static std::optional<std::vector<SkillFile>> adapt(const SkillPackage& package, std::string_view id,
                                                     std::string_view source,
                                                     std::string_view registryName = defaultRegistryName);
  // SKILL.md's text with the new front matter, then the note, then the old body.
  static std::string renamed(std::string_view text, std::string_view name, std::string_view id,
                             std::string_view origin, std::string_view note);
};

}  // namespace corvane
