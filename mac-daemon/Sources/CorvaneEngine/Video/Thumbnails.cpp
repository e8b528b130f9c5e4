// Tabs out of scene reach the devices as thumbnails, and the windows the
// assistant holds as live tiles of the gallery a device may open: which
// pictures are made, how wide, how often and for whom, and the capture cadence
// of the assistant's out-of-scene windows while the gallery is open.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <utility>

#include "CorvaneCore/Link/Frames.h"
#include "CorvaneEngine/Capture/JpegEncoder.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Geometry/WindowZoom.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Video/VideoDelivery.h"

namespace corvane {

bool VideoDelivery::galleryIsOpen() const { return services_.galleryIsOpen && services_.galleryIsOpen(); }

std::set<int64_t> VideoDelivery::agentHeldTabIds() const {
  return services_.agentHeldTabIds ? services_.agentHeldTabIds() : std::set<int64_t>{};
}

void VideoDelivery::countThumbnail(std::size_t bytes, bool isGallery, std::size_t receivers) {
  thumbnailTally.with([&](ThumbnailTally& t) {
    t = t.noting(static_cast<int64_t>(bytes), isGallery, static_cast<int64_t>(receivers));
  });
}

void VideoDelivery::broadcastThumbnail(const std::vector<uint8_t>& jpeg, const Tab& tab, bool isGallery) {
  auto& channel = *core_.channel;
  channel.broadcastFrame(jpeg, tab.id, FrameKind::thumbnail, false);
  countThumbnail(jpeg.size(), isGallery, channel.authedIDs().size());
}

std::optional<VideoDelivery::GalleryAudience> VideoDelivery::galleryAudience(const Tab& tab) const {
  if (!core_.trials.galleryOnlyToWatchers || !galleryIsOpen() || !agentHeldTabIds().contains(tab.id))
    return std::nullopt;
  // The assistant's own link never watches her gallery, whatever it asked.
  const auto watchers = core_.viewerState.with([](const std::map<ViewerId, Viewer>& roster) {
    std::set<ViewerId> out;
    for (const auto& [id, v] : roster)
      if (v.wantsGallery && !v.isAgent()) out.insert(id);
    return out;
  });
  GalleryAudience audience;
  for (ViewerId id : core_.channel->authedIDs())
    (watchers.contains(id) ? audience.gallery : audience.others).push_back(id);
  return audience;
}

void VideoDelivery::galleryChanged(ViewerId viewer, bool on) {
  core_.withViewer(viewer, [&](Viewer& v) { v.wantsGallery = on; });
  core_.channel->send(viewer, sm::AgentWindows{services_.agentWindowInfos ? services_.agentWindowInfos()
                                                                          : std::vector<AgentWindowInfo>{}});
  galleryCadenceChanged();
  if (!on || !services_.tabs) return;
  // Catch-up tiles: the held windows as they are now.
  const auto held = agentHeldTabIds();
  const bool onlyWatchers = core_.trials.galleryOnlyToWatchers;
  for (const auto& tab : services_.tabs()) {
    if (!held.contains(tab->id) || !tab->encoder) continue;
    const auto picture = tab->latestFrame();
    if (!picture) continue;
    const auto jpeg = tab->encoder->encode(*picture, core_.config.jpegQuality, galleryTileWidth);
    if (!jpeg) continue;
    if (onlyWatchers) {
      core_.channel->sendFrame(*jpeg, tab->id, FrameKind::thumbnail, {viewer});
      countThumbnail(jpeg->size(), true, 1);
    } else {
      broadcastThumbnail(*jpeg, *tab, true);
    }
  }
}

void VideoDelivery::galleryCadenceChanged() { galleryCadenceChanged(agentHeldTabIds()); }

void VideoDelivery::galleryCadenceChanged(std::set<int64_t> held) {
  std::weak_ptr<VideoDelivery> weak = weak_from_this();
  core_.serial.enqueue([weak, held = std::move(held)]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (!self || !self->services_.tabs) co_return;
    for (const auto& tab : self->services_.tabs()) {
      if (!held.contains(tab->id) || tab->isActive() || !tab->capturer) continue;
      const bool inGallery = self->galleryIsOpen() && self->agentHeldTabIds().contains(tab->id);
      const auto width = inGallery ? WindowZoom::galleryWidth : WindowZoom::restWidth;
      const auto fps = inGallery ? WindowZoom::galleryFps : WindowZoom::restFps;
      const auto result = co_await tab->capturer->reconfigure(static_cast<int>(width), static_cast<int>(fps));
      if (!result.ok())
        self->core_.log("erro ao ajustar a miniatura da aba " + std::to_string(tab->id) + ": " +
                        result.failure().description());
    }
  });
}

void VideoDelivery::sendSceneGalleryTile(const std::vector<uint8_t>& jpeg, const Tab& tab) {
  const auto audience = galleryAudience(tab);
  if (!audience) {
    broadcastThumbnail(jpeg, tab, true);
    return;
  }
  if (audience->gallery.empty()) return;
  core_.channel->sendFrame(jpeg, tab.id, FrameKind::thumbnail, audience->gallery);
  countThumbnail(jpeg.size(), true, audience->gallery.size());
}

void VideoDelivery::sendOutOfSceneThumbnail(const CaptureBuffer& picture, const std::shared_ptr<Tab>& tab,
                                            double quality) {
  if (!tab) return;
  const auto audience = galleryAudience(*tab);
  if (audience) {
    if (!audience->gallery.empty() && tab->encoder) {
      if (const auto jpeg = tab->encoder->encode(picture, quality)) {
        core_.channel->sendFrame(*jpeg, tab->id, FrameKind::thumbnail, audience->gallery);
        countThumbnail(jpeg->size(), true, audience->gallery.size());
      }
    }
    offerPlainThumbnail(picture, tab, audience->others);
    return;
  }
  if (!tab->encoder) return;
  const auto jpeg = tab->encoder->encode(picture, quality);
  if (!jpeg) return;
  broadcastThumbnail(*jpeg, *tab, galleryIsOpen() && agentHeldTabIds().contains(tab->id));
}

void VideoDelivery::offerPlainThumbnail(const CaptureBuffer& picture, const std::shared_ptr<Tab>& tab,
                                        const std::vector<ViewerId>& viewers) {
  if (viewers.empty() || !tab) return;
  const auto decision = tab->offerPlainThumbnail(HostClock::now());
  switch (decision.kind) {
    case TrailingThrottle::Decision::now:
      sendPlainThumbnail(picture, *tab, viewers);
      return;
    case TrailingThrottle::Decision::alreadyPending:
      return;
    case TrailingThrottle::Decision::later:
      break;
  }
  // One trailing send: the newest picture to the audience of that moment.
  std::weak_ptr<VideoDelivery> weakSelf = weak_from_this();
  std::weak_ptr<Tab> weakTab = tab;
  const auto delay = std::chrono::duration_cast<HostClock::duration>(std::chrono::duration<double>(decision.delay));
  schedule(core_.context.get_executor(), delay, [weakSelf, weakTab] {
    auto self = weakSelf.lock();
    auto t = weakTab.lock();
    if (!self || !t) return;
    t->firePlainThumbnail(HostClock::now());
    if (t->isActive()) return;
    const auto picture = t->latestFrame();
    if (!picture) return;
    const auto audience = self->galleryAudience(*t);
    self->sendPlainThumbnail(*picture, *t, audience ? audience->others : self->core_.channel->authedIDs());
  });
}

void VideoDelivery::sendPlainThumbnail(const CaptureBuffer& picture, const Tab& tab,
                                       const std::vector<ViewerId>& viewers) {
  if (!tab.encoder) return;
  const auto jpeg = tab.encoder->encode(picture, core_.config.jpegQuality, plainThumbnailWidth);
  if (!jpeg || viewers.empty()) return;
  core_.channel->sendFrame(*jpeg, tab.id, FrameKind::thumbnail, viewers);
  countThumbnail(jpeg->size(), false, viewers.size());
}

void VideoDelivery::sendLastThumbnail(const Tab& tab) {
  const auto picture = tab.latestFrame();
  if (!picture || !tab.encoder) return;
  if (const auto jpeg = tab.encoder->encode(*picture, core_.config.jpegQuality, plainThumbnailWidth))
    broadcastThumbnail(*jpeg, tab, false);
}

boost::asio::awaitable<void> VideoDelivery::spectate(std::shared_ptr<Tab> tab, ViewerId viewer) {
  if (!tab) co_return;
  const std::string app = tab->info ? tab->info->app : std::string(Tab::noWindowApp);
  core_.log(core_.deviceName(viewer) + " assiste a aba '" + app + "' da Rodazi");
  if (services_.setFocus) services_.setFocus(viewer, tab->id);
  if (services_.broadcastSnapshot) services_.broadcastSnapshot();
  if (services_.activate) co_await services_.activate(tab->id);
}

void VideoDelivery::joinGallery() {
  std::weak_ptr<VideoDelivery> weak = weak_from_this();
  core_.route(ClientKind::agentGallery, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::AgentGallery>();
    // Persons only: the assistant has no gallery of her own windows.
    if (!self || !m || self->core_.viewerIsAgent(viewer)) return;
    self->galleryChanged(viewer, m->on);
  });
}

}  // namespace corvane
