#pragma once
// The cached ZeltraHub catalogue as the skills service keeps it on disk: when
// it was downloaded (whole seconds, UTC) and the skills in catalogue order.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Agent/ZeltraHubSkill.h"
#include "CorvaneCore/HostClock.h"

namespace corvane {

struct ZeltraHubCache {
  HostClock::WallTime fetchedAt;
  std::vector<ZeltraHubSkill> skills;

  // The file's bytes: nothing for bad JSON, a missing member, a date that is
  // not an ISO 8601 date-time without fractions, or a skill without "slug".
  static std::optional<ZeltraHubCache> decode(std::string_view bytes);
  // One compact object {"fetchedAt": "yyyy-MM-ddTHH:mm:ssZ", "skills": [...]}
  // (a fraction of a second is dropped); nothing when a text is not UTF-8,
  // since no reader could take such a file back.
  std::optional<std::string> encoded() const;

  bool operator==(const ZeltraHubCache&) const = default;
};

}  // namespace corvane
