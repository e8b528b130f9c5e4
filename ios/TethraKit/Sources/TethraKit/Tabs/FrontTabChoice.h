#pragma once
// Which tab a client puts in front when the Mac sends its tab list. The Mac's
// "active" is only an opinion: windows set aside are hidden, a returning tab
// keeps the front for a while, an awaited window is the only one that may take
// it, a chosen tab holds against other known tabs, and a new window of an app
// whose request was superseded does not take it either. Pure, so its rules can
// be tested as a table.
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Tabs/AppSummary.h"
#include "TethraKit/Tabs/BouncingApps.h"
#include "TethraKit/Tabs/MirrorTab.h"
#include "TethraKit/Tabs/ReturningTab.h"

namespace tethra {

// What the client knows before the list is applied. The lists are the
// caller's own, pointed at rather than copied (a tab list arrives often); they
// are read during `choose` only, and none counts as an empty list.
struct FrontTabState {
  int64_t active = MirrorTab::noActiveTab;          // the front before this list
  const std::vector<MirrorTab>* tabs = nullptr;      // the list before this one
  std::optional<ReturningTab> returning;
  std::set<int64_t> setAsideWindowIds;
  std::optional<int64_t> adoptionHold;
  bool keepsChosenActive = false;
  std::optional<int64_t> chosenActive;
  std::optional<int64_t> chosenWindow;
  std::set<int64_t> yielded;
  const BouncingApps* bouncing = nullptr;
  const std::vector<AppSummary>* apps = nullptr;
  const std::vector<AppSummary>* installed = nullptr;
  corvane::SleepCountingClock::time_point now{};  // for the returning tab's hold
};

struct FrontTabChoice {
  std::vector<MirrorTab> tabs;  // the list without the set-aside windows
  ReturningTab::Step step;      // what the returning-tab rule asked for, and the hold kept
  int64_t candidate = MirrorTab::noActiveTab;
  int64_t front = MirrorTab::noActiveTab;
  bool yieldsFront = false;    // the candidate was kept out of the front
  bool newlyYielded = false;   // ... and was not kept out before
  std::set<int64_t> yielded;   // the yielded tabs after this list

  static FrontTabChoice choose(const FrontTabState& state, int64_t hostActive, std::vector<MirrorTab> listed);
};

}  // namespace tethra
