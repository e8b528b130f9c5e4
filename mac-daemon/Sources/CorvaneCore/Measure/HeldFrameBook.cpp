#include "CorvaneCore/Measure/HeldFrameBook.h"

namespace corvane {

std::optional<HoldCause> HoldCause::fromRaw(std::string_view raw) {
  for (auto c : allCases)
    if (HoldCause(c).raw() == raw) return HoldCause(c);
  return std::nullopt;
}

std::string HeldFrameCounts::suffix() const {
  auto table = [](const std::array<int64_t, 2>& counts) {
    std::string out;
    for (auto c : HoldCause::allCases) {
      if (!out.empty()) out += ' ';
      out += HoldCause(c).raw();
      out += ' ';
      out += std::to_string(counts[c]);
    }
    return out;
  };
  return " · descartados " + table(dropped) + " · atrasados " + table(delayed) + " · refresh " +
         std::to_string(refreshed);
}

HeldFrameBook HeldFrameBook::refusing(int64_t tab, uint64_t frame, HoldCause cause) const {
  HeldFrameBook next = *this;
  auto it = next.holding.find(tab);
  if (it != next.holding.end()) {
    if (it->second.frame != frame) next.counts = next.counts.dropping(it->second.cause);
    it->second = Hold{frame, cause};
  } else {
    next.holding.emplace(tab, Hold{frame, cause});
  }
  return next;
}

HeldFrameBook HeldFrameBook::admitting(int64_t tab, uint64_t frame) const {
  auto it = holding.find(tab);
  if (it == holding.end()) return *this;
  HeldFrameBook next = *this;
  const Hold h = it->second;
  next.counts = h.frame == frame ? next.counts.delaying(h.cause) : next.counts.dropping(h.cause);
  next.holding.erase(tab);
  return next;
}

HeldFrameBook HeldFrameBook::marking(int64_t tab, uint64_t frame) const {
  if (holding.count(tab)) return *this;
  HeldFrameBook next = *this;
  next.holding.emplace(tab, Hold{frame, HoldCause::gate});
  return next;
}

HeldFrameBook HeldFrameBook::refreshing(int64_t n) const {
  HeldFrameBook next = *this;
  if (n > 0) next.counts.refreshed += n;
  return next;
}

std::pair<HeldFrameCounts, HeldFrameBook> HeldFrameBook::taking() const {
  HeldFrameBook next;
  next.holding = holding;
  return {counts, std::move(next)};
}

}  // namespace corvane
