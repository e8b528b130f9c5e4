#include "TethraKit/Terminal/TerminalTab.h"

#include <limits>

namespace tethra {

TerminalTab::Accept TerminalTab::receive(const corvane::TerminalFramePrefix& prefix, uint8_t flags,
                                         std::span<const uint8_t> payload, corvane::HostClock::time_point at) {
  if ((flags & corvane::TerminalFrameFlags::snapshot) != 0) {
    generation = prefix.generation;
    fed = prefix.offset;
    acked = prefix.offset;
    started = true;
  } else if (!started) {
    return Stale{};
  }
  if (prefix.generation != generation) return Stale{};
  // A frame whose end wraps past 2^64 comes from a broken or hostile peer; it
  // must not wrap into an offset that looks already taken or brand new.
  if (payload.size() > std::numeric_limits<uint64_t>::max() - prefix.offset) return Stale{};
  const uint64_t end = prefix.offset + payload.size();
  if (fed >= end) return Stale{};
  if (fed < prefix.offset) return Gap{};
  const auto skip = std::size_t(fed - prefix.offset);
  Fresh fresh{std::vector<uint8_t>(payload.begin() + std::ptrdiff_t(skip), payload.end())};
  fed = end;
  lastFrame = at;
  return fresh;
}

}  // namespace tethra
