// Viewers that keep sharpness give up frame rate under pressure: the capture
// rate of the streamed tab follows the ladder's cap, changed at most once
// every three seconds; a change that comes too soon waits in one deferred task.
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
  core_.log("aba " + std::to_string(tab->id) + ": cadência → " + (cap ? std::to_string(*cap) + " fps" : std::string("cheia")) + " (degrau " +
            std::to_string(std::llround(factor * 100.0)) + " %)");
  queueReapplyCapture(tab);
}

void VideoDelivery::resetFpsCap() {
  fpsCapState.with([](FpsCapState& s) {
    s.pending.cancel();
    s = FpsCapState{};
  });
}

}  // namespace corvane
