// Viewers that keep sharpness give up frame rate under pressure: the capture
// rate of the streamed tab follows the ladder's cap, changed at most once
// every three seconds; a change that comes too soon waits in one deferred task.
// Frames measured not to fit the budget at the rate in force (an encoder at its
// quantiser's end) lower the cap through the same spacing.
#include <cmath>

#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Video/VideoDelivery.h"

namespace corvane {

void VideoDelivery::followFpsCap(const std::shared_ptr<Tab>& tab) {
  if (!tab) return;
  const auto cap = fpsCap(viewersFocused(tab->id));
  const auto now = HostClock::now();
  std::weak_ptr<VideoDelivery> weak = weak_from_this();
  std::weak_ptr<Tab> weakTab = tab;
  const bool applied = fpsCapState.with([&](FpsCapState& s) {
    if (cap == s.cap) return false;
    if (s.changedAt && now - *s.changedAt < fpsCapSpacing) {
      if (s.pending.active()) return false;
      // The change is carried out at the end of the spacing, with the cap as it is then.
      s.pending = schedule(core_.context.get_executor(), fpsCapSpacing - (now - *s.changedAt), [weak, weakTab] {
        auto self = weak.lock();
        auto tab = weakTab.lock();
        if (!self || !tab) return;
        self->fpsCapState.with([](FpsCapState& st) { st.pending = Scheduled{}; });
        self->followFpsCap(tab);
      });
      return false;
    }
    s.cap = cap;
    s.changedAt = now;
    s.pending.cancel();
    s.pending = Scheduled{};
    return true;
  });
  if (!applied) return;
  const double factor = governor.policy().ladder.factor();
  core_.log("cadência → " + (cap ? std::to_string(*cap) + " fps" : std::string("cheia")) + " (degrau " +
            std::to_string(std::llround(factor * 100.0)) + " %)");
  queueReapplyCapture(tab);
}

void VideoDelivery::resetFpsCap() {
  fpsCapState.with([](FpsCapState& s) {
    s.pending.cancel();
    s = FpsCapState{};
  });
  rateFit.with([](RateFitState& r) { r = RateFitState{}; });
}

void VideoDelivery::fitFrameRate(const EncodedVideoFrame& frame, const std::shared_ptr<Tab>& tab) {
  if (!tab || !tab->video) return;
  // The budget last applied to the tab; the encoder's own reading would wait on the encoder's
  // queue, whose callback this runs on.
  const auto applied = tab->state.read([](const Tab::State& s) { return s.appliedBitrate; });
  if (!applied) return;
  const int64_t budget = *applied;
  const int64_t fps = tab->video->fps();
  const int64_t full = effectiveFps(viewersFocused(tab->id));
  const auto now = HostClock::now();
  const auto [before, after] = rateFit.with([&](RateFitState& r) {
    if (r.tabId != tab->id) r = RateFitState{tab->id, {}};
    const auto was = r.fit.cap;
    r.fit = std::move(r.fit).noting(static_cast<int64_t>(frame.data.size()), frame.isKeyframe, budget, fps, full, now);
    return std::pair{was, r.fit.cap};
  });
  if (before == after) return;
  const bool lowered = after && (!before || *after < *before);
  core_.log("aba " + std::to_string(tab->id) + ": quadros de " + std::to_string(fps) + " fps " +
            (lowered ? "acima" : "cabem no") + " orçamento de " + std::to_string(budget / 1000) + " kbps → " +
            (after ? std::to_string(*after) + " fps" : std::string("cadência livre")));
  followFpsCap(tab);
}

}  // namespace corvane
