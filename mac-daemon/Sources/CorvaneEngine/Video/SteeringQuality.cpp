// A tab's encoder and capture follow its budget: the bitrate given to the
// encoder, the quantiser ceiling and codec, the capture scale that follows the
// budget for smooth viewers, the re-application of the capture, and the
// timeline of each resize for the log.
#include <cmath>
#include <utility>

#include "CorvaneCore/Adapt/CaptureWidth.h"
#include "CorvaneCore/Adapt/KeyframeCauses.h"
#include "CorvaneCore/GlobalQueue.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Tabs/TabListing.h"
#include "CorvaneEngine/Video/VideoDelivery.h"

namespace corvane {

namespace {

int64_t steeringPercent(double v) { return static_cast<int64_t>(std::llround(v * 100.0)); }

// The host's monotonic media clock, in milliseconds.
double steeringNowMs() { return HostClock::seconds(HostClock::now().time_since_epoch()) * 1000.0; }

}  // namespace

std::optional<int64_t> VideoDelivery::applyBudget(Tab& tab) {
  const int64_t budget = cappedBudget(tab);
  const bool changed = tab.noteAuto(runsAuto(tab));
  if (changed) {
    core_.log(autoReason(tab).line(tab.id));
    applyQuality(tab);
  }
  if (runsAuto(tab)) return applyAutoBudget(budget, tab);
  const bool same = tab.state.with([&](Tab::State& s) {
    if (s.appliedBitrate == budget) return true;
    s.appliedBitrate = budget;
    return false;
  });
  if (same) return std::nullopt;
  if (tab.video) tab.video->setBitrate(budget);
  return budget;
}

std::optional<int64_t> VideoDelivery::maxQP(const Tab& tab, StreamQuality quality) const {
  // The automatic mode leaves the quantiser free.
  if (runsAuto(tab)) return std::nullopt;
  switch (quality) {
    case StreamQuality::sharp: return 26;
    case StreamQuality::balanced: return 32;
    case StreamQuality::fast: return std::nullopt;
    case StreamQuality::automatic: break;
  }
  if (governor.policy().ladder.factor() < 0.75) return std::nullopt;
  if (goodputCap(tab)) return std::nullopt;
  return 32;
}

void VideoDelivery::applyQuality(Tab& tab) {
  const auto q = quality(tab);
  const int64_t budget = cappedBudget(tab);
  const auto focused = viewersFocused(tab.id);
  const bool hevc = core_.channel->allDecodeHEVC(focused);
  tab.state.with([&](Tab::State& s) { s.appliedBitrate = budget; });
  const int64_t asked = runsAuto(tab) ? askEncoder(budget, tab).asked : budget;
  if (tab.video) tab.video->setBitrate(asked);
  const auto qp = maxQP(tab, q);
  const auto [width, height] = tab.state.with([&](Tab::State& s) {
    s.appliedMaxQP = qp;
    return std::pair<int64_t, int64_t>(s.fullWidth, s.fullHeight);
  });
  if (tab.video) {
    tab.video->setMaxQP(qp);
    tab.video->setCodec(hevc ? VideoCodec::hevc : VideoCodec::h264);
  }
  const auto combined = limits(focused);
  const bool limited = combined.maxKbps || combined.maxFps || combined.resolution != 1.0;
  core_.log("aba " + std::to_string(tab.id) + ": " + std::to_string(width) + "x" + std::to_string(height) + " · " +
            (hevc ? "hevc" : "h264") + " · " + std::string(qualityName(q)) + " · orçamento " +
            std::to_string(budget / 1000) + " kbps · QP ≤ " + (qp ? std::to_string(*qp) : std::string("livre")) +
            (limited ? " · " + combined.summary() : std::string()) + " · prioridade " +
            std::string(combined.priority.raw()));
}

void VideoDelivery::followResolution(Tab& tab) {
  // Balanced and sharp viewers keep the size and give up frame rate instead.
  if (priority(tab) != StreamPriority::smooth) return;
  if (core_.trials.fixesLinkAlarm) {
    followDemandResolution(tab);
    return;
  }
  const int64_t nominal = nominalBudget(tab);
  const double ratio =
      static_cast<double>(resolutionBudget(tab)) / static_cast<double>(nominal < 2 ? int64_t{1} : nominal);
  const auto scale = tab.observeResolution(ratio, HostClock::now());
  if (!scale) return;
  core_.log("resolução → " + std::to_string(steeringPercent(*scale)) + " % (bitrate efetivo a " +
            std::to_string(steeringPercent(ratio)) + " % do orçamento)");
  if (services_.tab) queueReapplyCapture(services_.tab(tab.id));
}

void VideoDelivery::followDemandResolution(Tab& tab) {
  const int64_t budget = resolutionBudget(tab);
  const int64_t nominal = nominalBudget(tab);
  const auto change = tab.observeResolution(budget, nominal, HostClock::now());
  if (!change) return;
  core_.log("resolução → " + std::to_string(steeringPercent(change->scale)) + " % (" + change->demand.text() + ")");
  if (services_.tab) queueReapplyCapture(services_.tab(tab.id));
}

void VideoDelivery::queueReapplyCapture(const std::shared_ptr<Tab>& tab) {
  if (!tab) return;
  std::weak_ptr<VideoDelivery> weak = weak_from_this();
  std::weak_ptr<Tab> weakTab = tab;
  core_.serial.enqueue([weak, weakTab]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    auto tab = weakTab.lock();
    if (!self || !tab) co_return;
    co_await self->reapplyCapture(std::move(tab));
  });
}

boost::asio::awaitable<void> VideoDelivery::reapplyCapture() {
  if (!services_.tabs) co_return;
  for (auto& tab : services_.tabs()) {
    if (tab && tab->isActive()) {
      co_await reapplyCapture(tab);
      co_return;
    }
  }
}

boost::asio::awaitable<void> VideoDelivery::reapplyCapture(std::shared_ptr<Tab> tab) {
  if (!tab || !tab->capturer) co_return;
  const auto ready = tab->state.read([](const Tab::State& s) {
    return s.isActive && s.started ? std::optional<std::pair<int64_t, int64_t>>({s.fullWidth, s.fullHeight})
                                   : std::nullopt;
  });
  if (!ready || capturePaused.get()) co_return;
  const auto old = *ready;
  beginResizeTrace(*tab, old.first, old.second);

  if (core_.trials.warmsResize && tab->video) {
    // A session of the new size is readied while the capture changes.
    const int64_t w = captureTarget(*tab);
    const auto bounds = tab->capturer->displayBounds();
    const int64_t h = CaptureSize::height(bounds.width, bounds.height, w);
    if (std::pair<int64_t, int64_t>(w, h) != old) tab->video->prepare(w, h);
  }
  const int64_t width = captureTarget(*tab);
  const int64_t fps = captureFps(viewersFocused(tab->id));

  std::weak_ptr<VideoDelivery> weak = weak_from_this();
  const auto result = co_await tab->capturer->reconfigure(static_cast<int>(width), static_cast<int>(fps));
  auto self = weak.lock();
  if (!self) co_return;
  if (!result) {
    tab->resizeTrace.set(std::nullopt);
    core_.log("erro ao reaplicar a captura: " + result.failure().description());
    co_return;
  }
  const int64_t cw = result.value().width;
  const int64_t ch = result.value().height;
  noteResizeCaptured(tab, cw, ch);
  tab->noteCaptured(cw, ch);
  applyQuality(*tab);
  if (std::pair<int64_t, int64_t>(cw, ch) != old) {
    tab->keyframeCauses.with([](KeyframeCauses& c) { c = c.requesting(KeyframeCauses::sizeChange); });
    if (tab->video) tab->video->requestKeyframe();
  }
  // The status names the capture just re-applied, at the size it now has, and is told every time.
  const auto source = description(*tab);
  statusTab.set(tab->id);
  core_.status.with([&](EngineStatus& s) {
    s.source = source;
    s.streamWidth = cw;
    s.streamHeight = ch;
  });
  core_.emitStatus();
  core_.log("aba " + std::to_string(tab->id) + ": captura reaplicada " + std::to_string(cw) + "x" +
            std::to_string(ch) + " @ " + std::to_string(captureFps(viewersFocused(tab->id))) + " fps");
}

// ---- Resize timeline ----------------------------------------------------------------

namespace {

// A step that completes the trace takes it off the tab and hands back its line.
template <class Step>
std::optional<std::string> steeringTraceStep(Tab& tab, Step&& step) {
  return tab.resizeTrace.with([&](std::optional<ResizeTrace>& trace) -> std::optional<std::string> {
    if (!trace) return std::nullopt;
    trace = step(*trace);
    if (trace->capturedAtMs && trace->sentAtMs) {
      auto line = trace->line();
      trace.reset();
      return line;
    }
    return std::nullopt;
  });
}

}  // namespace

void VideoDelivery::beginResizeTrace(Tab& tab, int64_t fromWidth, int64_t fromHeight) {
  const double now = steeringNowMs();
  const auto previous = tab.resizeTrace.with([&](std::optional<ResizeTrace>& trace) {
    std::optional<std::string> line;
    if (trace && trace->to) line = trace->line();
    trace = ResizeTrace(tab.id, ResizeTrace::Size{fromWidth, fromHeight}, now);
    return line;
  });
  if (previous) core_.log(*previous);
}

void VideoDelivery::noteResizeCaptured(const std::shared_ptr<Tab>& tab, int64_t width, int64_t height) {
  const auto step = tab->captureResize(ResizeTrace::Size{width, height}, steeringNowMs());
  if (step.line) core_.log(*step.line);
  if (!step.pendingSince) return;
  // A resize whose first frame never goes out is still logged, once it is old enough.
  const double started = *step.pendingSince;
  std::weak_ptr<VideoDelivery> weak = weak_from_this();
  std::weak_ptr<Tab> weakTab = tab;
  // The check is long work nobody waits on: it runs at utility priority.
  schedule(GlobalQueue::executor(core_.context, QueuePriority::utility), resizeFlushAfter, [weak, weakTab, started] {
    auto self = weak.lock();
    auto tab = weakTab.lock();
    if (!self || !tab) return;
    const double now = steeringNowMs();
    const auto line = tab->resizeTrace.with([&](std::optional<ResizeTrace>& trace) -> std::optional<std::string> {
      if (!trace || trace->startedAtMs != started || !trace->isExpired(now)) return std::nullopt;
      auto text = trace->line();
      trace.reset();
      return text;
    });
    if (line) self->core_.log(*line);
  });
}

void VideoDelivery::noteResizeSession(Tab& tab, int64_t width, int64_t height, double readyAtMs, bool wasWarm) {
  const auto line = steeringTraceStep(tab, [&](const ResizeTrace& t) {
    return t.notingSession(ResizeTrace::Size{width, height}, readyAtMs, wasWarm);
  });
  if (line) core_.log(*line);
}

void VideoDelivery::noteResizeEncoded(const EncodedVideoFrame& frame, Tab& tab) {
  const double now = steeringNowMs();
  const auto line = steeringTraceStep(tab, [&](const ResizeTrace& t) {
    return t.notingEncoded(ResizeTrace::Size{frame.width, frame.height}, static_cast<int64_t>(frame.data.size()),
                           frame.isKeyframe, now);
  });
  if (line) core_.log(*line);
}

void VideoDelivery::noteResizeSent(const EncodedVideoFrame& frame, Tab& tab) {
  const double now = steeringNowMs();
  const auto line = steeringTraceStep(
      tab, [&](const ResizeTrace& t) { return t.notingSent(ResizeTrace::Size{frame.width, frame.height}, now); });
  if (line) core_.log(*line);
}

std::string VideoDelivery::description(const Tab& tab) const {
  if (tab.id == EngineCore::displayTabId) return std::string(screenSource);
  const std::string app = tab.info ? tab.info->app : std::string(Tab::noWindowApp);
  // Of the tabs the devices' list shows, as a person counts them there.
  auto all = services_.tabs ? services_.tabs() : std::vector<std::shared_ptr<Tab>>{};
  std::erase_if(all, [](const std::shared_ptr<Tab>& t) { return !t || !isListed(*t); });
  int64_t position = 1;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i] && all[i]->id == tab.id) {
      position = static_cast<int64_t>(i) + 1;
      break;
    }
  return app + " · aba " + std::to_string(position) + "/" + std::to_string(all.size());
}

}  // namespace corvane
