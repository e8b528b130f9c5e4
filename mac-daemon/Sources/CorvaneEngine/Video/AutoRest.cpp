// A resting picture sent once more, sharply: the still refresher's action, the
// plain refresh outside the automatic mode, and in the automatic mode the rise
// of a shrunk tab to full scale, the refresh sized from the link, and the
// landing back on the earlier scale at the first frame that shows motion.
// Every refusal asks again a little later. A newly shown tab opens on a
// picture encoded like that refresh.
#include <algorithm>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Video/StillRefresher.h"
#include "CorvaneEngine/Video/VideoDelivery.h"

namespace corvane {

namespace {

// The ceiling of a refresh picture: the viewers' own maximum when they set one.
int64_t autoRestCeiling(const StreamLimits& limits) {
  if (!limits.maxKbps) return VideoEncoder::refreshCeilingLimit;
  return std::min(*limits.maxKbps * 1000, VideoEncoder::refreshCeilingLimit);
}

}  // namespace

void VideoDelivery::landAutoMotion(const EncodedVideoFrame& frame, const std::shared_ptr<Tab>& tab) {
  const int64_t budget = resolutionBudget(*tab);
  const auto scale = tab->landForMotion(frame, budget, HostClock::now());
  if (!scale) return;
  // From here the landing hold keeps frames back until a keyframe.
  core_.log(RestRise::line(tab->id, *scale, static_cast<int64_t>(frame.data.size())));
  queueReapplyCapture(tab);
}

bool VideoDelivery::raiseAutoRest(const std::shared_ptr<Tab>& tab) {
  const auto scale = tab->raiseForRest();
  if (!scale) return false;
  core_.log(RestRise::line(tab->id, *scale, std::nullopt));
  queueReapplyCapture(tab);
  return true;
}

bool VideoDelivery::isCalmForAutoRest(const Tab& tab) {
  const auto focused = viewersFocused(tab.id);
  const auto pressure = core_.channel->videoPressure(focused);
  if (pressure.rttPressured || pressure.inFlight != 0 || pressure.unacked != 0) return false;
  return !core_.channel->keyframeInTransit(focused, HostClock::now());
}

std::optional<AutoStillRefresh::Encoding> VideoDelivery::autoRest(Tab& tab) {
  if (!(governor.policy().ladder.factor() >= PictureRoad::restLadderFloor) || !isCalmForAutoRest(tab))
    return std::nullopt;
  const auto focused = viewersFocused(tab.id);
  // The plain cap is asked even when the proven one is used: asking lets a stale cap relax.
  std::optional<int64_t> cap = core_.channel->goodputCap(focused, ladderedBudget(tab));
  if (core_.trials.fixesBlindStart) cap = core_.channel->provenGoodputCap(focused);
  return tab.chooseAutoRest(cap, presetQP(quality(tab)));
}

bool VideoDelivery::refreshAutoStill(const std::shared_ptr<Tab>& tab) {
  if (isCalmForAutoRest(*tab) && !raiseAutoRest(tab)) {
    if (const auto encoding = autoRest(*tab)) {
      const VideoEncoder::Refresh refresh(encoding->qp, encoding->factor,
                                          autoRestCeiling(limits(viewersFocused(tab->id))));
      const bool refreshed = tab->refreshVideo(refresh, PictureRoad::restCause);
      if (refreshed) noteHeldFrame(*tab, HeldFrameStep::admitting);
      return refreshed;
    }
  }
  // Not calm, just raised (the refresh follows once the capture runs at full
  // scale), or no encoding fits now.
  if (tab->still) tab->still->postpone(PictureRoad::restRetry, HostClock::now());
  return false;
}

bool VideoDelivery::stillRefreshAllowed(const Tab& tab) {
  if (!(governor.policy().ladder.factor() >= PictureRoad::restLadderFloor)) return false;
  const auto focused = viewersFocused(tab.id);
  if (priority(tab) == StreamPriority::smooth) {
    // A smooth stream on a measured link keeps its bitrate for motion.
    std::optional<int64_t> cap = core_.channel->goodputCap(focused, ladderedBudget(tab));
    if (core_.trials.fixesBlindStart) cap = core_.channel->provenGoodputCap(focused);
    if (cap) return false;
  }
  const auto pressure = core_.channel->videoPressure(focused);
  if (pressure.rttPressured || pressure.inFlight != 0 || pressure.unacked != 0) return false;
  return !core_.channel->keyframeInTransit(focused, HostClock::now());
}

bool VideoDelivery::refreshRest(const std::shared_ptr<Tab>& t) {
  if (!t->isActive() || !core_.channel->viewerCodecs().wantsVideo || quality(*t) == StreamQuality::fast) return false;
  // A kept picture older than the window is not sharpened: a one-off capture
  // of the window takes its place first, and that is what is sharpened. (A
  // window at rest sends no picture of its own that would replace it.)
  if (t->keptFrameMayBeStale()) {
    freshenThenRest(t);
    return true;
  }
  if (runsAuto(*t)) return refreshAutoStill(t);
  if (stillRefreshAllowed(*t)) {
    const VideoEncoder::Refresh refresh(PictureRoad::restMaxQP, PictureRoad::restBitrateFactor,
                                        autoRestCeiling(limits(viewersFocused(t->id))));
    const bool refreshed = t->refreshVideo(refresh, PictureRoad::restCause);
    if (refreshed) noteHeldFrame(*t, HeldFrameStep::admitting);
    return refreshed;
  }
  if (t->still) t->still->postpone(PictureRoad::restRetry, HostClock::now());
  return false;
}

void VideoDelivery::freshenThenRest(const std::shared_ptr<Tab>& tab) {
  // One capture at a time: a request meanwhile is answered by the picture on its way.
  const int64_t id = tab->id;
  if (!freshening.with([&](std::set<int64_t>& ids) { return ids.insert(id).second; })) return;
  std::weak_ptr<VideoDelivery> weakSelf = weak_from_this();
  std::weak_ptr<Tab> weakTab = tab;
  auto task = [weakSelf, weakTab, id]() -> boost::asio::awaitable<void> {
    auto self = weakSelf.lock();
    if (!self) co_return;
    auto t = weakTab.lock();
    if (t) co_await self->freshenKeptFrame(t);
    self->freshening.with([&](std::set<int64_t>& ids) { ids.erase(id); });
    if (!t) co_return;
    // A window reshaped again meanwhile waits for its own next rest.
    if (!t->keptFrameMayBeStale()) self->refreshRest(t);
  };
  boost::asio::co_spawn(core_.context, std::move(task), boost::asio::detached);
}

std::function<void()> VideoDelivery::stillRefreshAction(const std::shared_ptr<Tab>& tab) {
  std::weak_ptr<VideoDelivery> weakSelf = weak_from_this();
  std::weak_ptr<Tab> weakTab = tab;
  return [weakSelf, weakTab] {
    auto self = weakSelf.lock();
    auto t = weakTab.lock();
    if (self && t) self->refreshRest(t);
  };
}

void VideoDelivery::startStill(const std::shared_ptr<Tab>& tab, bool opensSharp) {
  if (!tab || !tab->still) return;
  tab->still->start(stillRefreshAction(tab));
  if (tab->latestFrame()) tab->still->noteFrame(HostClock::now());
  if (opensSharp) openSharp(tab);
}

void VideoDelivery::openSharp(const std::shared_ptr<Tab>& tab) {
  // The picture a device opens the tab with is a still to read: when the tab's
  // quality sharpens resting pictures, its first keyframe gets the rest
  // refresh's encoding, within the viewers' own ceiling, rather than a second of blur first.
  if (!tab || !tab->video) return;
  const bool sharpens = quality(*tab) != StreamQuality::fast &&
                        governor.policy().ladder.factor() >= PictureRoad::restLadderFloor;
  if (!sharpens) {
    tab->video->openWithRefresh(std::nullopt);
    return;
  }
  tab->video->openWithRefresh(VideoEncoder::Refresh(PictureRoad::restMaxQP, PictureRoad::restBitrateFactor,
                                                    autoRestCeiling(limits(viewersFocused(tab->id)))));
}

}  // namespace corvane
