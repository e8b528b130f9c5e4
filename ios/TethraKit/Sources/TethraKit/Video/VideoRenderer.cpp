#include "TethraKit/Video/VideoRenderer.h"

#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Video/DecodingDisplayLayer.h"

namespace tethra {

using corvane::HostClock;

std::shared_ptr<VideoRenderer> VideoRenderer::make(std::shared_ptr<SampleDisplayLayer> layer, LogLine logLine) {
  if (!layer) layer = std::make_shared<DecodingDisplayLayer>();
  auto r = std::make_shared<VideoRenderer>(std::move(layer), std::move(logLine));
  // The layer outlives no renderer it reports to: the notice holds the renderer weakly.
  r->layer_->onDecodeFailure([weak = std::weak_ptr<VideoRenderer>(r)] {
    if (auto self = weak.lock()) {
      std::lock_guard lock(self->lock_);
      self->state_.telemetry.recordDecodeFailure();
    }
  });
  return r;
}

VideoRenderer::VideoRenderer(std::shared_ptr<SampleDisplayLayer> layer, LogLine logLine)
    : layer_(std::move(layer)), logLine_(std::move(logLine)) {}

void VideoRenderer::log(std::string_view line) const {
  if (logLine_) logLine_(line);
  else ViewerLog::log(line);
}

int64_t VideoRenderer::mediaMs(Time t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

int64_t VideoRenderer::slackMs(int64_t nowMs, uint32_t sentAtMs) {
  return static_cast<int64_t>(static_cast<uint64_t>(nowMs) - static_cast<uint64_t>(sentAtMs));
}

bool VideoRenderer::smoothResize() const {
  std::lock_guard lock(lock_);
  return state_.smoothResize;
}
void VideoRenderer::setSmoothResize(bool on) {
  std::lock_guard lock(lock_);
  state_.smoothResize = on;
}
VideoPixelSize VideoRenderer::size() const {
  std::lock_guard lock(lock_);
  return state_.size;
}
int64_t VideoRenderer::playoutDelayMs() const {
  std::lock_guard lock(lock_);
  return state_.playout.delayMs();
}

void VideoRenderer::flushLayer() {
  layer_->flush();
  std::lock_guard lock(lock_);
  state_.telemetry.recordFlush(HostClock::wallNow());
}

std::optional<VideoPixelSize> VideoRenderer::configure(const std::vector<std::vector<uint8_t>>& sets, bool hevc) {
  if (sets.size() < (hevc ? 3u : 2u)) return std::nullopt;
  auto format = layer_->makeFormat(sets, hevc);
  if (!format || format->size.width < 1 || format->size.height < 1) return std::nullopt;
  ResizeFlushRule::Decision decision;
  VideoPixelSize old;
  {
    std::lock_guard lock(lock_);
    old = state_.size;
    const bool sizeChanged = format->size != state_.size;
    const bool codecChanged = hevc != state_.hevc;
    decision = ResizeFlushRule::decide(state_.format != nullptr, state_.smoothResize, sizeChanged, codecChanged);
    state_.format = format;
    state_.size = format->size;
    state_.hevc = hevc;
    state_.needsKeyframe = true;
  }
  if (decision.flush) flushLayer();
  if (decision.logs) log(ResizeFlushRule::logLine(old, format->size, decision.flush));
  return format->size;
}

bool VideoRenderer::enqueue(std::vector<uint8_t> frame, bool isKeyframe, std::optional<uint32_t> sentAtMs,
                            bool immediate) {
  const Time now = HostClock::now();
  const int64_t nowMs = mediaMs(now);
  // The telemetry dates its events on the calendar, which moves on while the device sleeps.
  const VideoTelemetry::Time date = HostClock::wallNow();
  int64_t waitMs = 0;
  std::shared_ptr<const SampleFormat> format;
  {
    std::unique_lock lock(lock_);
    if (isKeyframe) state_.needsKeyframe = false;
    if (sentAtMs) {
      auto recorded = state_.playout.recording(slackMs(nowMs, *sentAtMs));
      state_.playout = std::move(recorded.clock);
      waitMs = immediate ? 0 : recorded.waitMs;
    }
    if (state_.needsKeyframe || !state_.format) {
      state_.telemetry.recordDrop(VideoDrop::keyframe, date);
      lock.unlock();
      keyframeNeeded();
      return false;
    }
    format = state_.format;
  }
  if (frame.empty()) {
    noteDrop(VideoDrop::sample);
    return false;
  }
  if (layer_->requiresFlushToResumeDecoding()) {
    flushLayer();
    if (isKeyframe) {
      log("vídeo · o decodificador pediu flush · retomado num quadro-chave");
    } else {
      {
        std::lock_guard lock(lock_);
        state_.needsKeyframe = true;
        state_.telemetry.recordDrop(VideoDrop::flush, date);
      }
      log("vídeo · o decodificador pediu flush · esperando quadro-chave");
      keyframeNeeded();
      return false;
    }
  }
  VideoSample sample{std::move(format), std::move(frame), now + std::chrono::milliseconds(waitMs), waitMs <= 0,
                     isKeyframe, now};
  layer_->enqueue(std::move(sample));
  if (layer_->status() == SampleDisplayLayer::Status::failed) {
    log("vídeo · o decodificador falhou (" + layer_->error().value_or("sem erro") + ") · pedindo quadro-chave");
    flushLayer();
    {
      std::lock_guard lock(lock_);
      state_.needsKeyframe = true;
      state_.telemetry.recordDrop(VideoDrop::failed, date);
    }
    keyframeNeeded();
    return false;
  }
  std::lock_guard lock(lock_);
  state_.telemetry.recordFrame(waitMs, date, double(nowMs + waitMs));
  return true;
}

void VideoRenderer::keyframeNeeded() {
  {
    std::lock_guard lock(lock_);
    auto next = state_.throttle.requesting(HostClock::now());
    if (!next) return;
    state_.throttle = *next;
  }
  if (onKeyframeNeeded) onKeyframeNeeded();
}

void VideoRenderer::reset() {
  {
    std::lock_guard lock(lock_);
    state_.format.reset();
    state_.size = {};
    state_.needsKeyframe = true;
  }
  flushLayer();
}

void VideoRenderer::resume() {
  const bool failed = layer_->status() == SampleDisplayLayer::Status::failed;
  if (!failed && !layer_->requiresFlushToResumeDecoding()) return;
  log(std::string("vídeo · de volta à frente com o decodificador ") + (failed ? "falho" : "pedindo flush") +
      " · pedindo quadro-chave");
  flushLayer();
  {
    std::lock_guard lock(lock_);
    state_.needsKeyframe = true;
  }
  keyframeNeeded();
}

void VideoRenderer::noteReceived(int64_t bytes, bool video) {
  std::lock_guard lock(lock_);
  state_.telemetry.recordReceived(bytes, video);
}
void VideoRenderer::noteReceiveHop(double ms) {
  std::lock_guard lock(lock_);
  state_.telemetry.recordHop(ms);
}
void VideoRenderer::noteAck(bool held) {
  std::lock_guard lock(lock_);
  state_.telemetry.recordAck(held, HostClock::wallNow());
}
void VideoRenderer::noteCoalescedAck() {
  std::lock_guard lock(lock_);
  state_.telemetry.recordCoalescedAck(HostClock::wallNow());
}
void VideoRenderer::noteDrop(VideoDrop reason) {
  std::lock_guard lock(lock_);
  state_.telemetry.recordDrop(reason, HostClock::wallNow());
}

bool VideoRenderer::noticesForeignTab() {
  std::lock_guard lock(lock_);
  return state_.telemetry.noticeTabDrop(HostClock::wallNow());
}

std::optional<VideoWindow> VideoRenderer::tickTelemetry(VideoTelemetry::Time at, bool quiet) {
  std::optional<SealedVideoWindow> sealed;
  {
    std::lock_guard lock(lock_);
    sealed = state_.telemetry.sealedTick(at, quiet, state_.playout.delayMs(), state_.size);
  }
  if (!sealed) return std::nullopt;
  return sealed->window();
}

std::optional<VideoWindow> VideoRenderer::interruptTelemetry(VideoTelemetry::Time at) {
  std::optional<SealedVideoWindow> sealed;
  {
    std::lock_guard lock(lock_);
    sealed = state_.telemetry.sealedInterruption(at, state_.playout.delayMs(), state_.size);
  }
  if (!sealed) return std::nullopt;
  return sealed->window();
}

void VideoRenderer::loadPerformance(std::function<void(std::optional<LayerReading>)> done) {
  layer_->loadPerformance([weak = weak_from_this(), done = std::move(done)](std::optional<VideoPerformance> p) {
    auto self = weak.lock();
    if (!self || !p) {
      done(std::nullopt);
      return;
    }
    std::optional<VideoPerformance> previous;
    {
      std::lock_guard lock(self->lock_);
      previous = self->state_.performance;
      self->state_.performance = *p;
    }
    done(LayerReading(*p, previous));
  });
}

}  // namespace tethra
