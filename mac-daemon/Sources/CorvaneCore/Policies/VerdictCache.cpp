#include "CorvaneCore/Policies/VerdictCache.h"

namespace corvane {

bool VerdictCache::isStale(WindowKind cachedKind, const platform::Rect& cachedFrame,
                           std::optional<std::string_view> cachedTitle, const platform::Rect& frame,
                           std::optional<std::string_view> title) {
  if (cachedKind == WindowKind::tab) return false;
  // A NaN coordinate never equals itself, so an unusable frame always reads again.
  if (!(frame == cachedFrame)) return true;
  return title != cachedTitle;
}

}  // namespace corvane
