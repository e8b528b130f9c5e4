#include "CorvaneCore/Support/SkillAdaptation.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "CorvaneCore/Agent/ZeltraHubSkill.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Support/SkillInspection.h"
#include "CorvaneCore/Support/SkillText.h"

namespace corvane {

namespace adaptation {

// Pieces between "/", empty pieces dropped.
std::vector<std::string_view> namePieces(std::string_view id) { return SkillText::pieces(id, '/'); }

bool endsInMarkdown(std::string_view lowered) { return lowered.ends_with(".md"); }

}  // namespace adaptation

const std::set<std::string, std::less<>>& SkillAdaptation::supportFolders() {
  static const std::set<std::string, std::less<>> folders{"references", "templates", "assets"};
  return folders;
}

bool SkillAdaptation::isSafe(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  std::size_t at = 0;
  while (true) {
    auto end = path.find('/', at);
    auto piece = path.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (piece.empty() || piece.front() == '.') return false;
    if (end == std::string_view::npos) return true;
    at = end + 1;
  }
}

bool SkillAdaptation::kept(std::string_view path) {
  if (!isSafe(path)) return false;
  if (!adaptation::endsInMarkdown(SkillText::lowered(path))) return false;
  if (path == "SKILL.md") return true;
  auto first = path.substr(0, path.find('/'));
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return false;
  return supportFolders().count(first) && SkillText::lowered(path.substr(slash + 1)) != "skill.md";
}

std::string SkillAdaptation::directory(std::string_view id) {
  auto pieces = adaptation::namePieces(id);
  std::string text = pieces.empty() ? " " : std::string(pieces.front()) + " " + std::string(pieces.back());
  return "ext-" + SkillText::slug(text);
}

std::string SkillAdaptation::quoted(std::string_view text) {
  // Line and paragraph separators, controls, format marks, surrogates, private use and
  // unassigned code points go; so do bytes that are not UTF-8.
  constexpr uint32_t dropped = U_GC_ZL_MASK | U_GC_ZP_MASK | U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CS_MASK |
                               U_GC_CO_MASK | U_GC_CN_MASK;
  std::string out = "\"";
  const auto n = static_cast<int32_t>(text.size());
  for (int32_t at = 0; at < n;) {
    const int32_t start = at;
    UChar32 c;
    U8_NEXT(text.data(), at, n, c);
    if (c < 0 || (U_GET_GC_MASK(c) & dropped)) continue;
    if (c == '"' || c == '\\') out += '\\';
    out.append(text.substr(start, at - start));
  }
  out += '"';
  return out;
}

std::string SkillAdaptation::renamed(std::string_view text, std::string_view name, std::string_view id,
                                     std::string_view origin, std::string_view note) {
  const auto front = SkillInspection::frontMatter(text);
  const bool hasBlock = !front.empty() || text.starts_with("---\n---");
  auto description = SkillInspection::summary({SkillFile{"SKILL.md", std::string(text)}});
  if (description.empty()) {
    auto pieces = adaptation::namePieces(id);
    description = "Imported skill " + (pieces.empty() ? std::string() : std::string(pieces.back())) + " from " +
                  std::string(origin);
  }
  std::string_view body = text;
  if (hasBlock) {
    // The opening line, the front matter, its closing line feed and "---", counted as the
    // characters a person sees, then the line feeds right after them.
    const std::size_t cut = jr::graphemeCount(front) + 8;
    body = text.substr(jr::graphemePrefix(text, cut).size());
    while (!body.empty() && body.front() == '\n') body.remove_prefix(1);
  }
  std::string out = "---\nname: ";
  out += name;
  out += "\ndescription: ";
  out += quoted(description);
  out += "\n---\n\n";
  out += note;
  out += body;
  return out;
}

std::optional<std::vector<SkillFile>> SkillAdaptation::adapt(const SkillPackage& package, std::string_view id,
                                                             std::string_view source,
                                                             std::string_view registryName) {
  std::vector<SkillFile> files;
  std::set<std::string> seen;
  for (const auto& f : package.files)
    if (kept(f.path) && seen.insert(SkillText::lowered(f.path)).second) files.push_back(f);
  auto skill = std::find_if(files.begin(), files.end(), [](const SkillFile& f) { return f.path == "SKILL.md"; });
  if (skill == files.end()) return std::nullopt;

  const auto name = directory(id);
  const bool zeltraHub = ZeltraHubSkill::slugOfId(id).has_value();
  std::string attribution;
  if (auto hub = ZeltraHubSkill::from(id, source); hub && hub->owner) attribution = " by " + *hub->owner;
  const std::string label = zeltraHub ? "ZeltraHub" : std::string(registryName);
  std::string note = "> Imported from " + label + ": " + std::string(id) + attribution + " (hash " +
                     package.hash.substr(0, 16) +
                     "). Its scripts are not installed: follow its method with the Vorn tools (vorn_script, "
                     "vorn_recipe, vorn_mail), and every change still goes through the owner's Allow.\n\n";
  std::string origin = "ZeltraHub";
  if (!zeltraHub) {
    auto pieces = adaptation::namePieces(id);
    origin.clear();
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
      if (i) origin += '/';
      origin += pieces[i];
    }
  }
  skill->contents = renamed(skill->contents, name, id, origin, note);
  return files;
}

}  // namespace corvane
