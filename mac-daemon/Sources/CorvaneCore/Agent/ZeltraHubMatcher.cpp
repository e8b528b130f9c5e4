#include "CorvaneCore/Agent/ZeltraHubMatcher.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "CorvaneCore/Support/SkillMatching.h"

namespace corvane {

namespace {

// 0: the parts are the query's; 1: they begin with it; 2: it occurs further in.
std::optional<int> matchRank(const std::vector<std::string>& skillParts, const std::vector<std::string>& query) {
  if (query.size() > skillParts.size()) return std::nullopt;
  auto at = std::search(skillParts.begin(), skillParts.end(), query.begin(), query.end());
  if (at == skillParts.end()) return std::nullopt;
  if (skillParts == query) return 0;
  return at == skillParts.begin() ? 1 : 2;
}

}  // namespace

ZeltraHubMatcher::ZeltraHubMatcher(std::vector<ZeltraHubSkill> catalogue) : skills(std::move(catalogue)) {
  parts.reserve(skills.size());
  for (const auto& s : skills) parts.push_back(SkillMatching::parts(s.slug));
}

std::vector<ZeltraHubSkill> ZeltraHubMatcher::candidates(std::string_view bundleId, std::string_view name,
                                                         std::size_t limit,
                                                         const std::set<std::string>& installed) const {
  std::vector<std::vector<std::string>> queries;
  for (const auto& q : SkillMatching::queries(bundleId, name))
    if (auto p = SkillMatching::parts(q); !p.empty()) queries.push_back(std::move(p));
  if (queries.empty()) return {};

  std::vector<std::pair<int, std::size_t>> ranked;  // (rank, catalogue position)
  for (std::size_t i = 0; i < skills.size(); ++i) {
    std::optional<int> best;
    for (const auto& q : queries)
      if (auto r = matchRank(parts[i], q); r && (!best || *r < *best)) best = r;
    if (best) ranked.emplace_back(*best, i);
  }
  std::sort(ranked.begin(), ranked.end());

  std::vector<ZeltraHubSkill> out;
  for (std::size_t k = 0; k < ranked.size(); ++k) {
    const auto& skill = skills[ranked[k].second];
    if (k < limit || installed.contains(skill.id())) out.push_back(skill);
  }
  return out;
}

}  // namespace corvane
