// The engine's glue between a tab's capturer and encoder: the callbacks it
// installs on them, what happens to each captured picture before the encoding
// step, and to each encoded picture before it goes to the viewers (keyframe
// causes, the automatic mode's notes and landing hold), the reaction to an
// assistant click, and the system-audio gate.
#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "CorvaneCore/Link/Frames.h"
#include "CorvaneEngine/Capture/JpegEncoder.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Video/StillRefresher.h"
#include "CorvaneEngine/Video/VideoDelivery.h"

namespace corvane {

namespace {

std::string frameIntakeTabPrefix(int64_t tabId) { return "aba " + std::to_string(tabId) + ": "; }

}  // namespace

void VideoDelivery::attachFrames(const std::shared_ptr<Tab>& tab) {
  if (!tab) return;
  // Every callback holds the component and the tab weakly and does nothing
  // once either is gone: the capturer and encoder never keep them alive.
  std::weak_ptr<VideoDelivery> weakSelf = weak_from_this();
  std::weak_ptr<Tab> weakTab = tab;

  if (const auto& video = tab->video) {
    video->onFrame = [weakSelf, weakTab](const EncodedVideoFrame& frame) {
      auto self = weakSelf.lock();
      auto t = weakTab.lock();
      if (!self || !t) return;
      self->noteEncoded(frame, t);
      // A tab that left the scene meanwhile: counted and its causes logged, not sent.
      if (!t->isActive() || !self->sendsWhileLanding(frame, *t)) return;
      self->core_.channel->broadcastVideo(frame, t->id, self->viewersFocused(t->id));
      self->noteResizeSent(frame, *t);
    };
    video->onSessionStart = [weakSelf, weakTab](const VideoEncoder::SessionStart& start) {
      auto self = weakSelf.lock();
      auto t = weakTab.lock();
      if (!self || !t) return;
      // The sessions the software encoders open where a live one would take
      // the settings (reopened to follow a new rate, or opened at a refresh's
      // settings for its first picture) are said; an ordinary session start
      // logs nothing. A reopened session's first picture, a keyframe the tab
      // did not ask for, says why it came.
      if (start.reopened || start.atRefresh)
        self->core_.log(frameIntakeTabPrefix(t->id) + VideoEncoder::sessionLine(start));
      if (start.reopened)
        t->keyframeCauses.with([](KeyframeCauses& c) { c = c.requesting(VideoEncoder::reopenCause); });
      self->noteResizeSession(*t, start.width, start.height, start.readyAtMs, start.wasWarm);
    };
    video->onError = [weakSelf](const std::string& text) {
      if (auto self = weakSelf.lock()) self->core_.log(text);
    };
    video->onDropped = [weakSelf] {
      if (auto self = weakSelf.lock()) self->flow.with([](FlowMeter& f) { f.dropped += 1; });
    };
  }

  const auto& capturer = tab->capturer;
  if (!capturer) return;
  capturer->setOnDirty([weakSelf, weakTab](const std::vector<UnitRect>& rects) {
    auto self = weakSelf.lock();
    auto t = weakTab.lock();
    if (!self || !t) return;
    const auto now = HostClock::now();
    const int64_t seq = t->look.with([&](LookLedger& look) {
      look = std::move(look).noting(rects, now);
      return look.seq;
    });
    self->noteReaction(*t, seq);
  });
  capturer->setOnLog([weakSelf, weakTab](const std::string& text) {
    auto self = weakSelf.lock();
    if (!self) return;
    const auto t = weakTab.lock();
    self->core_.log(frameIntakeTabPrefix(t ? t->id : -1) + text);
  });
  capturer->setOnAudio([weakSelf, weakTab](const std::vector<uint8_t>& data) {
    auto self = weakSelf.lock();
    auto t = weakTab.lock();
    if (!self || !t) return;
    const auto& channel = *self->core_.channel;
    if (!t->isActive() || !channel.hasViewers() || !self->audioEnabled.get() || !self->audioAllowed(*t)) return;
    self->core_.channel->broadcastAudio(data, t->id);
  });
  capturer->setOnFrame([weakSelf, weakTab](const CaptureBuffer& buffer) {
    auto self = weakSelf.lock();
    auto t = weakTab.lock();
    if (!self || !t) return;
    // Without viewers a picture costs nothing, but the one kept from before
    // no longer shows the window; a frozen tab keeps it for its thaw.
    if (!self->core_.channel->hasViewers()) {
      t->markKeptFrameStale();
      return;
    }
    if (t->missesFrame(buffer)) return;

    self->receiveFrame(buffer, t);
  });
}

void VideoDelivery::receiveFrame(const CaptureBuffer& buffer, const std::shared_ptr<Tab>& tab) {
  if (!tab || !buffer) return;
  // 1. Read once: every later branch follows this reading.
  const bool active = tab->isActive();

  // 2. The black-picture watch; in scene, the black-on-return watch may hold
  //    the picture back or put the last good one in its place.
  CaptureBuffer picture = buffer;
  if (active) {
    noteShade(tab, buffer);
    auto judged = pictureOnReturn(tab, buffer);
    if (!judged) return;
    picture = std::move(*judged);
  } else {
    if (!tab->latestFrame())
      core_.log(frameIntakeTabPrefix(tab->id) + "primeiro quadro chegou antes da ativação · guardado");
    noteShade(tab, buffer);
  }

  // 3-4.
  tab->keepFrame(picture);
  const auto codecs = core_.channel->viewerCodecs();

  // 5. Out of scene: a thumbnail.
  if (!active) {
    sendOutOfSceneThumbnail(picture, tab, core_.config.jpegQuality);
    return;
  }

  // 6.
  flow.with([](FlowMeter& f) { f.captured += 1; });
  if (tab->still) tab->still->noteFrame(HostClock::now());

  // 7. Video for the viewers that watch it.
  const auto focused = viewersFocused(tab->id);
  if (codecs.wantsVideo) {
    const auto watching = core_.channel->watchingVideoViewers(focused);
    if (!watching.empty()) {
      const bool wasIdle = tab->state.with([](Tab::State& s) { return std::exchange(s.videoIdle, false); });
      if (wasIdle) {
        tab->keyframeCauses.with([](KeyframeCauses& c) { c = c.requesting(PictureRoad::idleReturnCause); });
        if (tab->video) tab->video->requestKeyframe();
      }
      encodeVideo(picture, tab);
    } else {
      tab->state.with([](Tab::State& s) { s.videoIdle = true; });
    }
  }

  // 8. A held tab in scene is a live tile of the open gallery, at most every half second.
  if (tab->encoder && galleryIsOpen() && agentHeldTabIds().contains(tab->id) &&
      tab->galleryTileDue(galleryTileEvery, HostClock::now())) {
    if (auto tile = tab->encoder->encode(picture, core_.config.jpegQuality, galleryTileWidth))
      sendSceneGalleryTile(*tile, *tab);
  }

  // 9. JPEG stills for the viewers that take them, holders of the tab included.
  if (codecs.wantsJpeg && tab->encoder) {
    std::vector<ViewerId> among = focused;
    if (services_.holders)
      for (ViewerId h : services_.holders(tab->id))
        if (std::find(among.begin(), among.end(), h) == among.end()) among.push_back(h);
    const auto stills = core_.channel->jpegViewers(among);
    if (!stills.empty()) {
      // A failed encoding sends nothing.
      if (auto data = tab->encoder->encode(picture, core_.config.jpegQuality))
        core_.channel->sendFrame(*data, tab->id, FrameKind::full, stills);
    }
  }
}

// ---- Encoded pictures ------------------------------------------------------------------------

void VideoDelivery::noteEncoded(const EncodedVideoFrame& frame, const std::shared_ptr<Tab>& tab) {
  noteResizeEncoded(frame, *tab);
  const auto now = HostClock::now();
  if (core_.trials.fixesLinkAlarm) tab->noteDemand(frame, now);
  const auto reasons = tab->noteEncoded(frame);
  // A keyframe at the stream's own settings (a joining device's, a request's)
  // replaces the sharp resting picture on every screen that shows the tab, and
  // a window at rest sends no new picture that would start another still
  // period: it opens one itself, so the sharp picture follows once more.
  if (frame.isKeyframe && tab->still &&
      std::find(reasons.begin(), reasons.end(), PictureRoad::restCause) == reasons.end())
    tab->still->noteFrame(now);
  fitFrameRate(frame, tab);
  if (runsAuto(*tab)) {
    const bool isRest = std::find(reasons.begin(), reasons.end(), PictureRoad::restCause) != reasons.end();
    tab->noteAutoEncoded(frame, isRest, now);
    landAutoMotion(frame, tab);
  }
  if (!reasons.empty())
    core_.log(KeyframeCauses::line(tab->id, reasons, static_cast<int64_t>(frame.data.size()), frame.width,
                                   frame.height, frame.codec == VideoCodec::hevc ? "hevc" : "h264"));
}

bool VideoDelivery::sendsWhileLanding(const EncodedVideoFrame& frame, Tab& tab) {
  const auto [verdict, skipped] = tab.judgeLanding(frame, HostClock::now());
  switch (verdict) {
    case LandingHold::Verdict::send:
      return true;
    case LandingHold::Verdict::skip:
      return false;
    case LandingHold::Verdict::expired:
      break;
  }
  // The landing waited too long for a keyframe: ask for one, and this frame
  // stays unsent too.
  core_.log(LandingHold::line(tab.id, skipped));
  tab.keyframeCauses.with([](KeyframeCauses& c) { c = c.requesting(PictureRoad::landedCause); });
  if (tab.video) tab.video->requestKeyframe();
  return false;
}

void VideoDelivery::noteReaction(const Tab& tab, int64_t seq) {
  const auto watch = clickWatch.with([&](std::map<int64_t, ClickWatch>& watches) -> std::optional<ClickWatch> {
    auto it = watches.find(tab.id);
    // Only a change after the click landed counts as its reaction.
    if (it == watches.end() || it->second.seq >= seq) return std::nullopt;
    auto taken = it->second;
    watches.erase(it);
    return taken;
  });
  if (!watch) return;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(HostClock::now() - watch->landedAt).count();
  const std::string app = tab.info ? tab.info->app : std::string(Tab::noWindowApp);
  core_.log("clique da Rodazi em '" + app + "' · a tela mudou " + std::to_string(ms) + " ms depois do pouso");
}

bool VideoDelivery::audioAllowed(const Tab& tab) {
  const auto focused = viewersFocused(tab.id);
  std::optional<int64_t> cap = core_.channel->goodputCap(focused, ladderedBudget(tab));
  if (core_.trials.fixesBlindStart) cap = core_.channel->provenGoodputCap(focused);
  const double factor = governor.policy().ladder.factor();

  enum class Change { none, resumed, capped, floor };
  struct Verdict {
    bool allowed = false;
    Change change = Change::none;
  };
  const auto verdict = audioSuspended.with([&](bool& suspended) -> Verdict {
    const bool poor = cap && *cap < (suspended ? PictureRoad::audioBackAt : PictureRoad::audioStopBelow);
    if (factor >= PictureRoad::audioLadderFloor) {
      if (poor == suspended) return {!poor, Change::none};
      suspended = poor;
      return poor ? Verdict{false, Change::capped} : Verdict{true, Change::resumed};
    }
    // On the ladder's floor audio never flows.
    if (suspended) return {false, Change::none};
    suspended = true;
    return {false, poor ? Change::capped : Change::floor};
  });
  switch (verdict.change) {
    case Change::none:
      break;
    case Change::resumed:
      core_.log("áudio retomado");
      break;
    case Change::capped:
      core_.log("áudio suspenso · enlace capado em " + std::to_string(*cap / 1000) + " kbps");
      break;
    case Change::floor:
      core_.log("áudio suspenso · rede no chão da escada");
      break;
  }
  return verdict.allowed;
}

}  // namespace corvane
