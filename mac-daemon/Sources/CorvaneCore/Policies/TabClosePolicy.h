#pragma once
// Who may close a tab, and who may quit the app behind several tabs. The engine gathers the facts
// (holders, parked groups, who drives, the assistant's tabs) and passes them in.
#include <algorithm>
#include <optional>
#include <span>

#include "CorvaneCore/Policies/TabCloseVerdict.h"

namespace corvane {

struct TabClosePolicy {
  // First rule wins: the assistant's tabs close only for her; held tabs only for their sole holder;
  // parked tabs only for their device; the rest only for the driver. `Holders` is any range of `Id`.
  template <class Holders, class Id>
  static TabCloseVerdict verdict(const Holders& holders, const std::optional<Id>& parkedFor, const Id& requester,
                                 bool drives, bool isHers, bool requesterIsHer) {
    if (isHers) return requesterIsHer ? TabCloseVerdict::close : TabCloseVerdict::hers;
    if (std::begin(holders) != std::end(holders)) {
      const bool onlyRequester =
          std::all_of(std::begin(holders), std::end(holders), [&](const auto& h) { return h == requester; });
      return onlyRequester ? TabCloseVerdict::close : TabCloseVerdict::another;
    }
    if (parkedFor) return *parkedFor == requester ? TabCloseVerdict::close : TabCloseVerdict::parked;
    return drives ? TabCloseVerdict::close : TabCloseVerdict::notDriving;
  }

  // Quitting an app: the first of its tabs' verdicts that is hers, another or parked; not driving does
  // not stop a quit of tabs nobody holds. Otherwise (also with no tabs) close.
  static TabCloseVerdict quitVerdict(std::span<const TabCloseVerdict> verdicts) {
    for (TabCloseVerdict v : verdicts) {
      if (v == TabCloseVerdict::hers || v == TabCloseVerdict::another || v == TabCloseVerdict::parked) return v;
    }
    return TabCloseVerdict::close;
  }
};

}  // namespace corvane
