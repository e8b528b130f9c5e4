#include "CorvaneEngine/Rodazi/SkillCatalog.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Support/SkillText.h"
#include "CorvaneEngine/Rodazi/SimpleYAML.h"

namespace corvane {

namespace catalog {

bool validUtf8(std::string_view text) {
  const auto n = static_cast<int32_t>(text.size());
  for (int32_t at = 0; at < n;) {
    UChar32 c;
    U8_NEXT(text.data(), at, n, c);
    if (c < 0) return false;
  }
  return true;
}

// Lines split at every line-break character (LF, VT, FF, CR, NEL, LS, PS), empty lines kept.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  const auto n = static_cast<int32_t>(text.size());
  int32_t start = 0;
  for (int32_t at = 0; at < n;) {
    const int32_t here = at;
    UChar32 c;
    U8_NEXT(text.data(), at, n, c);
    if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) {
      out.push_back(text.substr(start, here - start));
      start = at;
    }
  }
  out.push_back(text.substr(start));
  return out;
}

// Without tabs and space separators at both ends (line breaks are not trimmed).
std::string_view trimmed(std::string_view text) { return jr::trimmedBlanks(text); }

}  // namespace catalog

std::map<std::string, std::string> SkillCatalog::frontmatter(std::string_view text) {
  std::map<std::string, std::string> out;
  const auto all = catalog::lines(text);
  if (all.empty() || catalog::trimmed(all.front()) != "---") return out;
  for (std::size_t i = 1; i < all.size(); ++i) {
    const auto line = all[i];
    if (catalog::trimmed(line) == "---") break;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const auto key = catalog::trimmed(line.substr(0, colon));
    if (key.empty()) continue;
    out[std::string(key)] = SimpleYAML::unquote(catalog::trimmed(line.substr(colon + 1)));
  }
  return out;
}

std::vector<Skill> SkillCatalog::load(const std::filesystem::path& folder) {
  std::error_code ec;
  std::vector<std::filesystem::path> entries;
  for (const auto& item : Files::folderItems(folder, ec)) {
    const auto name = item.path().filename().string();
    if (!name.empty() && name.front() != '.') entries.push_back(item.path());
  }
  std::vector<Skill> skills;
  for (const auto& entry : entries) {
    const auto file = entry / fileName;
    if (!std::filesystem::is_regular_file(file, ec)) continue;
    auto text = Files::read(file);
    if (!text || !catalog::validUtf8(*text)) continue;
    auto front = frontmatter(*text);
    Skill skill{entry.filename().string(), {}, std::nullopt, file};
    if (auto n = front.find("name"); n != front.end()) skill.name = n->second;
    if (auto d = front.find("description"); d != front.end()) skill.description = d->second;
    if (auto v = front.find("version"); v != front.end()) skill.version = v->second;
    skills.push_back(std::move(skill));
  }
  std::stable_sort(skills.begin(), skills.end(),
                   [](const Skill& a, const Skill& b) { return SkillText::canonicalLess(a.name, b.name); });
  return skills;
}

}  // namespace corvane
