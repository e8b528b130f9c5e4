// The client's side of its video: the intake built with the client (its
// renderer asks the Mac for keyframes through the client, acknowledgements go
// out on the adopted link from any thread, held ones from the kit's flush
// thread), the one-second telemetry clock and the report of each window.
#include <boost/asio/post.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Policies/WindowShots.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Tabs/ImageCodec.h"
#include "TethraKit/Video/AckFlushQueue.h"
#include "TethraKit/Video/FrameReading.h"
#include "TethraKit/Video/VideoIntake.h"

namespace tethra {

std::shared_ptr<VideoIntake> MirrorClient::makeVideoIntake() {
  auto renderer = VideoRenderer::make();
  renderer->onKeyframeNeeded = keyframeHook();
  // Under the virtual clock every timer must sit on the context the driver runs.
  const auto flushes = corvane::HostClock::isVirtual() ? boost::asio::any_io_executor(main_.get_executor())
                                                       : AckFlushQueue::executor();
  VideoIntake::Hooks hooks;
  std::weak_ptr<MirrorClient> weak = weak_from_this();
  hooks.sendText = [weak](std::string text) {
    auto self = weak.lock();
    if (!self) return;
    if (auto link = self->socketLink()) link->sendText(std::move(text), [](std::optional<LinkError>) {});
  };
  hooks.log = [tag = tag_](std::string_view line) { ViewerLog::log("[" + tag + "] " + std::string(line)); };
  // Behind the host messages handed over before it, as the receive loop hands them.
  hooks.onMain = [weak](std::function<void()> job) {
    if (auto self = weak.lock()) self->runOnMain([job = std::move(job)](MirrorClient&) { job(); });
  };
  hooks.after = [flushes](corvane::HostClock::duration d, std::function<void()> job) {
    (void)corvane::schedule(flushes, d, std::move(job));
  };
  hooks.lastTypedAt = [weak]() -> std::optional<corvane::HostClock::time_point> {
    auto self = weak.lock();
    return self ? self->lastTypedAt_.get() : std::nullopt;
  };
  auto intake = VideoIntake::make(std::move(renderer), std::move(hooks));
  intake->activeTab = [weak] {
    auto self = weak.lock();
    return self ? self->activeTabId_.get() : int64_t(-1);
  };
  intake->onArrival = [weak](const VideoIntake::Arrival& a) {
    auto self = weak.lock();
    if (!self) return;
    self->setIsConnected(true);
    self->isConnecting_ = false;
    self->videoSize_ = a.size;
    if (!self->displayFrameArrived_.get() && self->activeTabId_.get() == 0) self->displayFrameArrived_ = true;
    if (a.rttMs && self->latencyMs_.get() != a.rttMs) self->latencyMs_ = a.rttMs;
    if (self->fps_.get() != self->intake_->readouts().fps) self->fps_ = self->intake_->readouts().fps;
  };
  intake->takeAwaited = [weak] {
    VideoIntake::Awaited awaited;
    auto self = weak.lock();
    if (!self) return awaited;
    awaited.activeFrame = self->isAwaitingActiveFrame_.get();
    self->activeFrameArrived();
    if (self->isAwaitingFirstFrame_.get()) {
      self->isAwaitingFirstFrame_ = false;
      self->stopBounceOfActiveApp();
      awaited.first = VideoIntake::FirstFrame{self->metaAt_.get(), self->pendingMetaViewport_.get(),
                                              self->openedAt_.get()};
      self->openedAt_ = std::nullopt;
    }
    return awaited;
  };
  return intake;
}

// ---- stills, thumbnails and window shots --------------------------------------

void MirrorClient::handleImage(std::span<const uint8_t> bytes, std::optional<int> tab, corvane::FrameKind kind) {
  KitImage image = ImageCodec::standard().decode(bytes);
  if (!image) return;  // a picture that does not decode is dropped without a line
  runOnMain([image = std::move(image), tab, kind](MirrorClient& c) {
    c.setIsConnected(true);
    c.isConnecting_ = false;
    if (kind == corvane::FrameKind::full) {
      // Stills follow the active tab; video follows the expected one.
      if (tab && !FrameReading::carries(*tab, c.activeTabId_.get())) return;
      c.frame_ = image;
      c.intake_->activeFrameArrived();
      return;
    }
    if (!tab) return;
    c.thumbnails_.mutate([&](mct::ImagesById& t) { t[c.thumbnailTab(*tab)] = image; });
  });
}

int64_t MirrorClient::thumbnailTab(int tabByte) const {
  std::vector<int64_t> ids;
  for (const auto& t : tabs_.get()) ids.push_back(t.id);
  for (const auto& w : agentWindows_.get()) ids.push_back(w.tab);
  return FrameReading::thumbnailTab(tabByte, ids, hostBuild(hostVersion_.get()));
}

void MirrorClient::handleWindowShot(std::span<const uint8_t> payload) {
  auto shot = corvane::WindowShotPayload::decode(payload);
  if (!shot) return;
  KitImage image = ImageCodec::standard().decode(shot->jpeg);
  runOnMain([id = int64_t(shot->windowId), seq = int64_t(shot->seq), bytes = int64_t(shot->jpeg.size()),
             image = std::move(image)](MirrorClient& c) {
    // Every shot is acknowledged, a stale one and one that did not decode too.
    c.send(boost::json::object{{"type", "window_shot_ack"}, {"windowId", id}, {"seq", seq}});
    if (seq != c.windowShotSeq_.get()) return;
    if (image) c.windowShots_.mutate([&](mct::ImagesById& shots) { shots[id] = image; });
    else c.failedShots_.mutate([&](IdSet& failed) { failed.insert(id); });
    c.log("visão · foto " + std::to_string(id) + " · " + std::to_string(bytes / 1024) + " kB");
  });
}

// ---- playing ------------------------------------------------------------------

std::optional<VideoPixelSize> MirrorClient::frameSize() const {
  if (hasVideo()) return videoSize_.get();
  if (const auto& still = frame_.get()) return VideoPixelSize{double(still->width), double(still->height)};
  return std::nullopt;
}

StreamReadout MirrorClient::readout() const {
  const auto& r = intake_->readouts();
  return StreamReadout{{videoSize_.get().width, videoSize_.get().height}, streamWidth_.get(), r.fps, r.videoKbps,
                       latencyMs_.get()};
}

void MirrorClient::syncAckMode() { intake_->setBigFramesNow(runsAuto()); }

void MirrorClient::resumeVideo() { intake_->renderer()->resume(); }

void MirrorClient::noteTyped() { lastTypedAt_.set(corvane::HostClock::now()); }

void MirrorClient::tickVideoTelemetry() {
  const bool quiet = videoPaused_.get() || activeTabId_.get() == -1;
  if (auto window = intake_->renderer()->tickTelemetry(corvane::HostClock::wallNow(), quiet)) reportVideo(*window);
}

void MirrorClient::reportVideo(const VideoWindow& window) {
  const auto heat = DeviceHeat::current();
  intake_->renderer()->loadPerformance([tag = tag_, window, heat](std::optional<LayerReading> reading) {
    ViewerLog::log("[" + tag + "] " + window.line(reading, heat));
  });
}

void MirrorClient::endVideoOfLink(bool linkLost) {
  if (auto window = intake_->renderer()->interruptTelemetry(corvane::HostClock::wallNow())) reportVideo(*window);
  if (linkLost) return;
  intake_->readouts().throughput = ThroughputMeter{};
  intake_->readouts().videoKbps = 0;
}

void MirrorClient::logArrivals() {
  const auto arrivals = intake_->takeArrivals();
  if (arrivals.frames > 0) log(arrivals.line());
}

}  // namespace tethra
