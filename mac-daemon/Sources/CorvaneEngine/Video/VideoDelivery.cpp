#include "CorvaneEngine/Video/VideoDelivery.h"

#include <utility>

#include "CorvaneEngine/Tabs/Tab.h"

namespace corvane {

std::shared_ptr<VideoDelivery> VideoDelivery::make(EngineCore& core, Services services) {
  std::shared_ptr<VideoDelivery> delivery(new VideoDelivery(core, std::move(services)));
  delivery->join();
  delivery->joinPictureRoad();
  delivery->joinViewers();
  delivery->joinGallery();
  delivery->joinFlowLog();
  return delivery;
}

VideoDelivery::VideoDelivery(EngineCore& core, Services services)
    : governor(core.config.bitrate),
      thumbnailTally(ThumbnailTally{HostClock::now(), {}, {}}),
      clickWatch(core.clickWatch),
      core_(core),
      services_(std::move(services)) {}

std::shared_ptr<Tab> VideoDelivery::focusedTab(ViewerId viewer) const {
  if (services_.focusedTab) return services_.focusedTab(viewer);
  const auto record = core_.viewer(viewer);
  if (!record || !record->focusedTab || !services_.tab) return nullptr;
  return services_.tab(*record->focusedTab);
}

void VideoDelivery::join() { routeStreamSettings(); }

}  // namespace corvane
