#pragma once
// The session list as collapsible sections: pinned sessions first, then one
// section per group in the groups' order, then the sessions in no group, and
// last the archived ones, collapsed.
#include <string>
#include <string_view>
#include <vector>

#include "TethraKit/Ridirir/RidirirModel.h"

namespace tethra {

struct RidirirSection {
  static constexpr std::string_view pinnedId = "pinned";
  static constexpr std::string_view looseId = "sessions";
  static constexpr std::string_view archivedId = "archived";
  std::string id;
  std::string title;
  std::vector<RidirirSession> sessions;
  bool startsCollapsed = false;

  // The sections to show, in display order, without empty ones. Groups of
  // equal order keep the order in which their ids first appear in the list.
  static std::vector<RidirirSection> sections(const std::vector<RidirirSession>& sessions);
  friend bool operator==(const RidirirSection&, const RidirirSection&) = default;
};

}  // namespace tethra
