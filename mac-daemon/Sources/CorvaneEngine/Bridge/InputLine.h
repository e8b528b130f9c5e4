#pragma once
// One sender's place on a serial chain of input jobs, with at most a bound of
// them waiting: jobs are numbered from 0 as they are queued; one queued past
// the bound pushes the oldest waiting ones out, and those are skipped when
// they come up. What was pushed out or joined is counted until the line drains.
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace corvane {

struct InputLine {
  uint64_t next = 0;     // the number the next job gets
  uint64_t runFrom = 0;  // jobs below it are skipped
  uint64_t started = 0;  // one past the last job that came up
  uint64_t dropped = 0;  // pushed out by the bound since the line last drained
  uint64_t joined = 0;   // moves and scrolls joined to an earlier one since then

  // The first job still waiting: neither come up nor skipped.
  uint64_t firstWaiting() const { return std::max(runFrom, started); }
  std::size_t waiting() const { return std::size_t(next - std::min(next, firstWaiting())); }
  bool full(std::size_t bound) const { return waiting() >= bound; }
  // Numbers a new job; past `bound` the oldest waiting are pushed out.
  uint64_t push(std::size_t bound) {
    const uint64_t at = next++;
    const uint64_t first = firstWaiting();
    if (next - first > bound) {
      dropped += next - bound - first;
      runFrom = next - bound;
    }
    return at;
  }
  // Job `seq` comes up, counted as started; whether the bound left it in.
  bool comesUp(uint64_t seq) {
    started = std::max(started, seq + 1);
    return seq >= runFrom;
  }
  bool drained() const { return started >= next; }
  // Whether job `seq`, the newest queued, waits still.
  bool newestWaits(uint64_t seq) const { return seq + 1 == next && seq >= firstWaiting(); }
};

}  // namespace corvane
