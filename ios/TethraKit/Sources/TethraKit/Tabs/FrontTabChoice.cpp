#include "TethraKit/Tabs/FrontTabChoice.h"

#include <algorithm>

namespace tethra {

namespace {
const MirrorTab* find(const std::vector<MirrorTab>& tabs, int64_t id) {
  auto it = std::find_if(tabs.begin(), tabs.end(), [&](const MirrorTab& t) { return t.id == id; });
  return it == tabs.end() ? nullptr : &*it;
}

template <class T>
const T& orNone(const T* given) {
  static const T none{};
  return given ? *given : none;
}
}  // namespace

FrontTabChoice FrontTabChoice::choose(const FrontTabState& s, int64_t hostActive, std::vector<MirrorTab> listed) {
  FrontTabChoice out;
  std::erase_if(listed, [&](const MirrorTab& t) { return s.setAsideWindowIds.count(t.windowId) > 0; });
  out.tabs = std::move(listed);
  out.step = ReturningTab::step(s.returning, hostActive, out.tabs, s.now);

  const int64_t old = s.active;
  const int64_t wanted = out.step.active;
  const MirrorTab* wantedTab = find(out.tabs, wanted);
  const int64_t kept = find(out.tabs, old) ? old : MirrorTab::noActiveTab;
  const auto& before = orNone(s.tabs);

  if (s.adoptionHold) {
    out.candidate = wantedTab && wantedTab->windowId == *s.adoptionHold ? wanted : kept;
  } else if (wanted != MirrorTab::noActiveTab && !wantedTab) {
    out.candidate = kept;
  } else {
    out.candidate = wanted;
    if (s.keepsChosenActive && wantedTab && wanted != old && s.chosenActive != wanted &&
        s.chosenWindow != wantedTab->windowId && find(before, wanted))
      out.candidate = kept;
  }

  if (out.candidate == old) {
    out.front = old;
    return out;
  }
  std::optional<std::string> key;
  if (const MirrorTab* tab = find(out.tabs, out.candidate))
    key = AppViewSettings::appKey(*tab, orNone(s.apps), orNone(s.installed));
  std::set<int64_t> known;
  for (const auto& t : before) known.insert(t.id);
  if (!orNone(s.bouncing).yieldsFront(out.candidate, key, known, s.yielded)) {
    out.front = out.candidate;
    return out;
  }
  out.yieldsFront = true;
  out.front = kept;
  out.newlyYielded = !s.yielded.count(out.candidate);
  out.yielded = s.yielded;
  out.yielded.insert(out.candidate);
  return out;
}

}  // namespace tethra
