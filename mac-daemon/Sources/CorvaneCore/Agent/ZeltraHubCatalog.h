#pragma once
// The ZeltraHub skills of the public skills index: the entries whose source is
// "zeltrahub" and whose identifier is a valid name, read leniently entry by
// entry, the first spelling of a name in any letter case kept.
#include <optional>
#include <string_view>
#include <vector>

#include "CorvaneCore/Agent/ZeltraHubSkill.h"

namespace corvane {

struct ZeltraHubCatalog {
  // The index document's bytes: nothing when it is not JSON, has no "skills"
  // array, or no entry survives; otherwise the skills in document order.
  static std::optional<std::vector<ZeltraHubSkill>> skills(std::string_view index);
};

}  // namespace corvane
