#include "CorvaneCore/Support/SkillMatching.h"

#include <algorithm>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Services/OwnApps.h"
#include "CorvaneCore/Support/SkillText.h"

namespace corvane {

const std::map<std::string, std::vector<std::string>>& SkillMatching::appleSkills() {
  static const std::map<std::string, std::vector<std::string>> table{
      {"com.apple.mail", {"apple-mail"}},
      {"com.apple.Notes", {"apple-notes"}},
      {"com.apple.reminders", {"apple-reminders"}},
      {"com.apple.iCal", {"apple-calendar", "macos-calendar"}},
      {"com.apple.AddressBook", {"apple-contacts"}},
      {"com.apple.MobileSMS", {"imessage", "imsg"}},
      {"com.apple.Safari", {"safari"}},
      {"com.apple.Music", {"apple-music"}},
      {"com.apple.Photos", {"apple-photos"}},
      {"com.apple.iWork.Keynote", {"keynote"}},
      {"com.apple.iWork.Pages", {"apple-pages"}},
      {"com.apple.iWork.Numbers", {"apple-numbers"}},
      {"com.apple.shortcuts", {"apple-shortcuts"}},
      {"com.apple.finder", {"macos-finder", "apple-finder"}},
      {"com.apple.dt.Xcode", {"xcode"}},
  };
  return table;
}

std::vector<std::string> SkillMatching::queries(std::string_view bundleId, std::string_view name) {
  const std::string id(bundleId);
  if (OwnApps::bundleIds().count(id)) return {};
  if (auto it = appleSkills().find(id); it != appleSkills().end()) return it->second;
  if (bundleId.starts_with("com.apple.")) return {};
  auto word = SkillText::slug(name);
  if (jr::graphemeCount(word) <= 2) return {};
  return {std::move(word)};
}

std::vector<std::string> SkillMatching::parts(std::string_view name) {
  std::vector<std::string> out;
  for (auto piece : SkillText::pieces(name, '-')) out.push_back(SkillText::lowered(piece));
  return out;
}

bool SkillMatching::matches(const std::vector<std::string>& parts, const std::vector<std::string>& wanted) {
  if (wanted.empty() || wanted.size() > parts.size()) return false;
  return std::search(parts.begin(), parts.end(), wanted.begin(), wanted.end()) != parts.end();
}

bool SkillMatching::matches(std::string_view skillId, const std::vector<std::string>& queries) {
  const auto skillParts = parts(skillId);
  for (const auto& q : queries)
    if (matches(skillParts, parts(q))) return true;
  return false;
}

bool SkillMatching::matches(const SkillCandidate& candidate, std::string_view bundleId, std::string_view name) {
  return matches(candidate.skillId, queries(bundleId, name));
}

bool SkillSearch::isValidId(std::string_view id) {
  auto allowed = [](char c, bool colon) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-' || (colon && c == ':');
  };
  std::size_t segment = 0, length = 0;
  std::string_view piece;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= id.size(); ++i) {
    if (i == id.size() || id[i] == '/') {
      if (length == 0) return false;
      piece = id.substr(start, i - start);
      if (piece == "." || piece == "..") return false;
      ++segment;
      length = 0;
      start = i + 1;
      continue;
    }
    if (segment >= 3 || !allowed(id[i], segment == 2)) return false;
    ++length;
  }
  return segment == 3;
}

std::vector<SkillCandidate> SkillSearch::candidates(std::string_view answer) {
  auto top = jr::parseObject(answer);
  if (!top) return {};
  const auto* skills = top->if_contains("skills");
  if (!skills || !skills->is_array()) return {};
  const auto& list = skills->get_array();
  if (!std::all_of(list.begin(), list.end(), [](const auto& e) { return e.is_object(); })) return {};
  std::vector<SkillCandidate> out;
  for (const auto& e : list) {
    const auto& o = e.get_object();
    auto id = jr::text(o, "id");
    auto source = jr::text(o, "source");
    auto skillId = jr::text(o, "skillId");
    if (!id || !source || !skillId || !isValidId(*id)) continue;
    if (id->size() != source->size() + 1 + skillId->size() || !id->starts_with(*source) ||
        (*id)[source->size()] != '/' || !id->ends_with(*skillId))
      continue;
    int64_t installs = 0;
    if (const auto* n = o.if_contains("installs"); n && !n->is_bool())
      if (auto i = jr::integer(*n)) installs = *i;
    out.push_back({std::string(*id), std::string(*source), std::string(*skillId), installs});
  }
  return out;
}

}  // namespace corvane
