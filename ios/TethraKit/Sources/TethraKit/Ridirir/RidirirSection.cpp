#include "TethraKit/Ridirir/RidirirSection.h"

#include <algorithm>
#include <set>

namespace tethra {

std::vector<RidirirSection> RidirirSection::sections(const std::vector<RidirirSession>& sessions) {
  RidirirSection pinned{std::string(pinnedId), "Pinned", {}, false};
  RidirirSection loose{std::string(looseId), "Sessions", {}, false};
  RidirirSection archived{std::string(archivedId), "Archived", {}, true};
  std::vector<const RidirirSession*> unpinned;
  for (const auto& s : sessions) {
    if (s.filing.archived) archived.sessions.push_back(s);
    else if (s.filing.pinned) pinned.sessions.push_back(s);
    else unpinned.push_back(&s);
  }
  // Each group as the first unpinned session carrying its id has it.
  std::vector<RidirirGroup> groups;
  std::set<std::string, std::less<>> seen;
  for (const auto* s : unpinned)
    if (s->filing.group && seen.insert(s->filing.group->id).second) groups.push_back(*s->filing.group);
  std::stable_sort(groups.begin(), groups.end(), [](const RidirirGroup& a, const RidirirGroup& b) { return a.order < b.order; });

  std::vector<RidirirSection> out;
  out.push_back(std::move(pinned));
  for (const auto& g : groups) {
    RidirirSection section{g.id, g.name, {}, g.collapsed};
    for (const auto* s : unpinned)
      if (s->filing.group && s->filing.group->id == g.id) section.sessions.push_back(*s);
    out.push_back(std::move(section));
  }
  for (const auto* s : unpinned)
    if (!s->filing.group) loose.sessions.push_back(*s);
  out.push_back(std::move(loose));
  out.push_back(std::move(archived));
  std::erase_if(out, [](const RidirirSection& s) { return s.sessions.empty(); });
  return out;
}

}  // namespace tethra
