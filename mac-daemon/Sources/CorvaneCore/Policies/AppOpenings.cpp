#include "CorvaneCore/Policies/AppOpenings.h"

namespace corvane {

bool AppOpenings::announces(const WindowFollow::Verdict& verdict, bool hasTab) {
  return std::holds_alternative<WindowFollow::AwaitWindow>(verdict) && !hasTab;
}

AppOpenings AppOpenings::requesting(const std::string& bundleId) const {
  AppOpenings next = *this;
  ++next.requested[bundleId];
  return next;
}

AppOpenings AppOpenings::answered(const std::string& bundleId) const {
  AppOpenings next = *this;
  auto it = next.requested.find(bundleId);
  if (it == next.requested.end()) return next;
  if (it->second <= 1) {
    next.requested.erase(it);
  } else {
    --it->second;
  }
  return next;
}

AppOpenings::Began AppOpenings::beginning(const AppOpening& opening) const {
  if (pending.contains(opening.pid)) return {*this, false};
  // A viewer asked for this launch and already waits for it.
  if (opening.bundleId && requested.contains(*opening.bundleId)) return {*this, false};
  AppOpenings next = *this;
  next.pending.emplace(opening.pid, Entry{opening, false});
  return {std::move(next), true};
}

AppOpenings AppOpenings::adopting(int64_t pid) const {
  AppOpenings next = *this;
  if (auto it = next.pending.find(pid); it != next.pending.end()) it->second.adopted = true;
  return next;
}

AppOpenings::Ended AppOpenings::ending(int64_t pid) const {
  Ended out{*this, std::nullopt};
  auto it = out.openings.pending.find(pid);
  if (it == out.openings.pending.end()) return out;
  if (!it->second.adopted) out.gaveUp = it->second.opening;
  out.openings.pending.erase(it);
  return out;
}

}  // namespace corvane
