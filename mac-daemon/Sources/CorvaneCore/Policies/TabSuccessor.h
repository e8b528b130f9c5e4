#pragma once
// The tab that becomes active after the active tab closed: the most recently listed tab of the same
// process, else the last tab listed.
#include <cstdint>
#include <optional>
#include <span>

namespace corvane {

struct TabSuccessor {
  struct Candidate {
    int64_t id = 0;
    std::optional<int64_t> pid;
    friend bool operator==(const Candidate&, const Candidate&) = default;
  };

  // `among` in tab-list order; neither `closing` nor `excluding` (the desktop tab) is ever chosen.
  static std::optional<int64_t> after(int64_t closing, std::optional<int64_t> pid, std::span<const Candidate> among,
                                      int64_t excluding) {
    std::optional<int64_t> last;
    for (auto it = among.rbegin(); it != among.rend(); ++it) {
      if (it->id == closing || it->id == excluding) continue;
      if (!last) last = it->id;
      if (!pid) break;
      if (it->pid && *it->pid == *pid) return it->id;
    }
    return last;
  }
};

}  // namespace corvane
