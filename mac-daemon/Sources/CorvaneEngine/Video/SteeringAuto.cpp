// When a tab runs the automatic quality mode, and the bitrate that mode asks
// of the encoder, corrected by how well the encoder obeys.
#include <algorithm>
#include <cmath>
#include <map>

#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Video/VideoDelivery.h"

namespace corvane {

namespace {

bool steeringAutoContains(const std::vector<ViewerId>& ids, ViewerId id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

bool VideoDelivery::someoneWantsAuto(const Tab& tab) const {
  const auto focused = viewersFocused(tab.id);
  return core_.viewerState.read([&](const std::map<ViewerId, Viewer>& roster) {
    for (ViewerId id : focused)
      if (auto it = roster.find(id); it != roster.end() && it->second.limits.wantsAuto) return true;
    return false;
  });
}

std::vector<AutoTabWatcher> VideoDelivery::autoWatchers(const std::vector<ViewerId>& ids) const {
  const auto& channel = *core_.channel;
  const auto video = channel.videoViewers(ids);
  const auto watching = channel.watchingVideoViewers(ids);
  struct Recorded {
    bool exists = false, agent = false, local = false, wantsAuto = false;
  };
  const auto records = core_.viewerState.read([&](const std::map<ViewerId, Viewer>& roster) {
    std::vector<Recorded> out;
    for (ViewerId id : ids) {
      auto it = roster.find(id);
      if (it == roster.end()) out.push_back({});
      else out.push_back({true, it->second.isAgent(), it->second.isLocal(), it->second.limits.wantsAuto});
    }
    return out;
  });
  std::vector<AutoTabWatcher> watchers;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const ViewerId id = ids[i];
    AutoTabWatcher w;
    w.isAgent = records[i].agent;
    w.isLocal = records[i].local || channel.isLocal(id);
    w.isAuthed = channel.isAuthed(id);
    w.streamsVideo = steeringAutoContains(video, id);
    w.isPaused = w.streamsVideo && !steeringAutoContains(watching, id);
    w.wantsAuto = records[i].wantsAuto;
    watchers.push_back(w);
  }
  return watchers;
}

bool VideoDelivery::runsAuto(const Tab& tab) const {
  const auto& trials = core_.trials;
  if (!trials.offersAuto || trials.autoAsSmooth) return false;
  if (!someoneWantsAuto(tab)) return false;
  const auto focused = autoWatchers(viewersFocused(tab.id));
  const auto holders = autoWatchers(services_.holders ? services_.holders(tab.id) : std::vector<ViewerId>{});
  const bool agentHeld = services_.agentHeldTabIds && services_.agentHeldTabIds().count(tab.id) > 0;
  return AutoTabRule::acts(focused, holders, agentHeld, false);
}

AutoModeReason VideoDelivery::autoReason(const Tab& tab) const {
  const auto focused = autoWatchers(viewersFocused(tab.id));
  const auto holders = autoWatchers(services_.holders ? services_.holders(tab.id) : std::vector<ViewerId>{});
  const bool agentHeld = services_.agentHeldTabIds && services_.agentHeldTabIds().count(tab.id) > 0;
  return AutoModeReason::reading(focused, holders, agentHeld, core_.trials.autoAsSmooth);
}

std::optional<int64_t> VideoDelivery::applyAutoBudget(int64_t budget, Tab& tab) {
  const bool same = tab.state.with([&](Tab::State& s) {
    if (s.appliedBitrate == budget) return true;
    s.appliedBitrate = budget;
    return false;
  });
  const auto asked = askEncoder(budget, tab);
  if (asked.isNew && tab.video) tab.video->setBitrate(asked.asked);
  if (same) return std::nullopt;
  return budget;
}

VideoDelivery::Asked VideoDelivery::askEncoder(int64_t budget, Tab& tab) {
  const auto focused = viewersFocused(tab.id);
  // The goodput question is asked in every case: it lets a stale cap relax.
  bool known = core_.channel->goodputCap(focused, ladderedBudget(tab)).has_value();
  if (core_.trials.fixesBlindStart) known = core_.channel->provenGoodputCap(focused).has_value();
  const int64_t target =
      known ? static_cast<int64_t>(std::llround(static_cast<double>(budget) * autoKnownShare)) : budget;
  auto ask = tab.askAuto(target, HostClock::now());
  if (ask.line) core_.log(*ask.line);
  return {ask.asked, ask.isNew};
}

}  // namespace corvane
