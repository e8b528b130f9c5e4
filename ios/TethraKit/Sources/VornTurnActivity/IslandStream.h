#pragma once
// Which text the live activity shows of an answer streaming in: the answer is
// revealed at a steady pace from the moment it began, and only its current
// page, a short run of whole words, is shown. Characters are user-perceived
// characters (extended grapheme clusters).
#include <cstdint>
#include <string>
#include <string_view>

#include "CorvaneCore/HostClock.h"

namespace tethra::IslandStream {

inline constexpr double charactersPerSecond = 14.0;
inline constexpr int64_t pageLimit = 110;

// The characters revealed from `since` to `now`: 14 a second, truncated; none before `since`.
int64_t shown(corvane::HostClock::WallTime since, corvane::HostClock::WallTime now);
// The last page of the first `shown` characters, split into words at U+0020
// only: words join a page while it stays within `limit` characters, and a
// longer word fills a page of its own, uncut.
std::string page(std::string_view text, int64_t shown, int64_t limit = pageLimit);

}  // namespace tethra::IslandStream
