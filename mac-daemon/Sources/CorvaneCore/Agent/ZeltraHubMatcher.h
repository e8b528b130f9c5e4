#pragma once
// Which ZeltraHub skills fit one app, best first. The skills' names are split
// into parts once, when the matcher is built, so one matcher serves every app
// of a scan. The app's search words are those of the registry search.
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Agent/ZeltraHubSkill.h"

namespace corvane {

struct ZeltraHubMatcher {
  std::vector<ZeltraHubSkill> skills;            // catalogue order
  std::vector<std::vector<std::string>> parts;   // each skill's slug, lower case, split at "-"

  explicit ZeltraHubMatcher(std::vector<ZeltraHubSkill> catalogue);

  // Skills whose parts hold one of the app's queries as a run of whole parts:
  // an exact match first, then those that begin with it, then the rest, each in
  // catalogue order; the first `limit` of them, then every later one whose id is
  // in `installed` (an installed skill is never cut away by the limit).
  std::vector<ZeltraHubSkill> candidates(std::string_view bundleId, std::string_view name, std::size_t limit,
                                         const std::set<std::string>& installed) const;
};

}  // namespace corvane
