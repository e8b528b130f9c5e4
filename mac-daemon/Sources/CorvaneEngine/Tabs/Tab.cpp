#include "CorvaneEngine/Tabs/Tab.h"

#include <chrono>
#include <cmath>

#include "CorvaneCore/Codec/VideoCodec.h"
#include "CorvaneEngine/Windows/WindowAdapter.h"

namespace corvane {

namespace {

// Halves away from zero, as every size the tab reports.
int64_t tabRounded(double v) { return static_cast<int64_t>(std::llround(v)); }

double tabSecondsBetween(HostClock::time_point from, HostClock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

Tab::Tab(Fixed fixed) : Tab(std::move(fixed), State{}) {}

Tab::Tab(Fixed fixed, State initial)
    : id(fixed.id),
      slot(fixed.slot),
      parking(std::move(fixed.parking)),
      virtualUnavailable(fixed.virtualUnavailable),
      info(std::move(fixed.info)),
      adapter(std::move(fixed.adapter)),
      capturer(std::move(fixed.capturer)),
      isPrompt(fixed.isPrompt),
      promptKind(fixed.promptKind),
      basePid(fixed.basePid),
      isAbout(fixed.isAbout),
      lights(std::move(fixed.lights)),
      encoder(std::move(fixed.encoder)),
      video(std::move(fixed.video)),
      still(std::move(fixed.still)),
      state(std::move(initial)) {}

// ---- Read-only views ----------------------------------------------------------

bool Tab::hasCurrentFrame() const {
  const auto frame = lastFrame.read([](const std::optional<PixelBox>& f) {
    return f && *f ? std::optional<std::pair<int64_t, int64_t>>({f->width(), f->height()}) : std::nullopt;
  });
  if (!frame) return false;
  return state.read([&](const State& s) { return frame->first == s.fullWidth && frame->second == s.fullHeight; });
}

bool Tab::keptFrameMayBeStale() const {
  return state.read([](const State& s) { return s.keptFrameStale; });
}

void Tab::markKeptFrameStale() {
  state.with([](State& s) { s.keptFrameStale = true; });
}

void Tab::keepFrame(const PixelBox& picture) {
  lastFrame.set(picture);
  state.with([](State& s) { s.keptFrameStale = false; });
}

bool Tab::isActive() const {
  return state.read([](const State& s) { return s.isActive; });
}

bool Tab::isStarted() const {
  return state.read([](const State& s) { return s.started; });
}

std::pair<int64_t, int64_t> Tab::nominalSize(const State& s) {
  if (s.fullWidth > 0 && s.nominalWidth != s.fullWidth)
    return {s.nominalWidth,
            tabRounded(static_cast<double>(s.nominalWidth) * static_cast<double>(s.fullHeight) /
                       static_cast<double>(s.fullWidth))};
  return {s.fullWidth, s.fullHeight};
}

std::pair<int64_t, int64_t> Tab::budgetSize(const State& s) {
  // A scale of 0 or less would blow the size up to nothing sensible: only a
  // real reduction counts.
  if (s.capturedScale < 1 && s.capturedScale > 0)
    return {tabRounded(static_cast<double>(s.fullWidth) / s.capturedScale),
            tabRounded(static_cast<double>(s.fullHeight) / s.capturedScale)};
  return {s.fullWidth, s.fullHeight};
}

std::pair<int64_t, int64_t> Tab::nominalSize() const {
  return state.read([](const State& s) { return nominalSize(s); });
}

std::pair<int64_t, int64_t> Tab::budgetSize() const {
  return state.read([](const State& s) { return budgetSize(s); });
}

TabInfo Tab::summary() const {
  TabInfo t;
  t.id = id;
  t.app = info ? info->app : std::string(noWindowApp);
  const auto live = liveTitle.get();
  t.title = live ? *live : (info ? info->title : std::string());
  state.read([&](const State& s) {
    const auto [w, h] = nominalSize(s);
    t.width = w;
    t.height = h;
    t.scale = s.scale;
    t.zoom = s.zoomSteps;
    t.fixed = s.fixed;
  });
  t.windowId = info ? info->id : 0;
  t.adapted = adapter != nullptr;
  if (adapter) {
    const auto shape = adapter->shape();
    if (shape.minimumWidth && std::isfinite(*shape.minimumWidth)) t.minWidth = tabRounded(*shape.minimumWidth);
    t.fixedWidth = shape.widthFixed;
  }
  t.bundleId = info ? info->bundleId : std::nullopt;
  t.virtualUnavailable = virtualUnavailable;
  t.prompt = isPrompt;
  t.promptKind = promptKind;
  t.basePid = basePid;
  if (info) t.pid = info->pid;
  t.isAbout = isAbout;
  if (lights) t.closeAt = TabInfo::Point{lights->closeAt.x, lights->closeAt.y};
  return t;
}

std::optional<ResolutionSnapshot> Tab::resolutionReading() const {
  return state.read([&](const State& s) -> std::optional<ResolutionSnapshot> {
    if (!s.lastResolution) return std::nullopt;
    return ResolutionSnapshot{id, s.resolution.scale(), s.lastResolution->demand, s.lastResolution->peak};
  });
}

// ---- Frames and freezing --------------------------------------------------------

bool Tab::missesFrame(const CaptureBuffer& buffer) {
  // The frame is boxed only when a frozen tab keeps it: the unfrozen path,
  // taken for every captured frame, copies nothing.
  return state.with([&](State& s) {
    if (!s.frozen) return false;
    s.missedWhileFrozen = true;
    if (s.holdsBackFrame) frozenFrame.set(PixelBox(buffer));
    return true;
  });
}

std::optional<Tab::Thawed> Tab::unfreeze(HostClock::time_point now) {
  return state.with([&](State& s) -> std::optional<Thawed> {
    if (!s.frozen) return std::nullopt;
    s.frozen = false;
    Thawed t;
    t.heldFrame = frozenFrame.exchange(std::nullopt);
    t.missedWhileFrozen = s.missedWhileFrozen;
    t.frozenFor = s.frozenSince ? now - *s.frozenSince : HostClock::duration::zero();
    return t;
  });
}

// ---- Video and keyframes ---------------------------------------------------------

bool Tab::refreshVideo(std::optional<VideoEncoder::Refresh> still, std::string_view reason) {
  keyframeCauses.with([&](KeyframeCauses& c) { c = c.requesting(reason); });
  if (video) video->requestKeyframe();
  if (!hasCurrentFrame()) return false;
  const auto frame = latestFrame();
  if (!frame || !*frame) return false;
  if (video) video->encode(frame->picture(), still, std::nullopt);
  refreshEncodes.with([](int64_t& n) { n += 1; });
  return true;
}

void Tab::resetVideo() {
  state.with([](State& s) { s.appliedMaxQP.reset(); });
  keyframeCauses.with([](KeyframeCauses& c) { c = c.forgettingSession(); });
  if (video) video->reset();
}

std::vector<std::string> Tab::noteEncoded(const EncodedVideoFrame& frame) {
  const auto bytes = static_cast<int64_t>(frame.data.size());
  encodedTally.with([&](EncodedTally& t) { t = std::move(t).noting(bytes, frame.isKeyframe); });
  const std::string_view codec = frame.codec == VideoCodec::hevc ? "hevc" : "h264";
  return keyframeCauses.with([&](KeyframeCauses& c) {
    auto [next, reasons] = c.emitting(frame.width, frame.height, codec, frame.isKeyframe);
    c = std::move(next);
    return std::move(reasons);
  });
}

Tab::ResizeStep Tab::captureResize(ResizeTrace::Size size, double atMs) {
  return resizeTrace.with([&](std::optional<ResizeTrace>& trace) -> ResizeStep {
    if (!trace) return {};
    auto next = trace->capturing(size, atMs);
    if (next && next->capturedAtMs && next->sentAtMs) {
      trace.reset();
      return {next->line(), std::nullopt};
    }
    trace = std::move(next);
    return {std::nullopt, trace ? std::optional<double>(trace->startedAtMs) : std::nullopt};
  });
}

// ---- Thumbnails, gallery tiles and title ----------------------------------------

bool Tab::galleryTileDue(double every, HostClock::time_point now) {
  return lastGalleryTile.with([&](std::optional<HostClock::time_point>& last) {
    if (last && tabSecondsBetween(*last, now) < every) return false;
    last = now;
    return true;
  });
}

TrailingThrottle::Decision Tab::offerPlainThumbnail(HostClock::time_point at) {
  return plainThumbnail.with([&](TrailingThrottle& t) {
    auto [next, decision] = t.offering(at);
    t = next;
    return decision;
  });
}

void Tab::firePlainThumbnail(HostClock::time_point at) {
  plainThumbnail.with([&](TrailingThrottle& t) {
    t.lastAt = at;
    t.isPending = false;
  });
}

bool Tab::noteTitle(const std::string& title) {
  if (title.empty()) return false;
  return liveTitle.with([&](std::optional<std::string>& live) {
    static const std::string none;
    const std::string& current = live ? *live : (info ? info->title : none);
    if (title == current) return false;
    live = title;
    return true;
  });
}

// ---- Resolution ladder ------------------------------------------------------------

ResolutionLadder::Pace Tab::pace(const State& s) {
  return s.autoRun.runs ? ResolutionLadder::Pace::automatic() : ResolutionLadder::Pace::smooth();
}

std::optional<double> Tab::observeResolution(double ratio, HostClock::time_point at) {
  return state.with([&](State& s) -> std::optional<double> {
    const auto next = s.resolution.observing(ratio, true, at, pace(s));
    s.lastResolution = State::Reading{ResolutionDemand{ratio, true, std::nullopt, ratio}, std::nullopt};
    const bool moved = next.index() != s.resolution.index();
    s.resolution = next;
    return moved ? std::optional<double>(next.scale()) : std::nullopt;
  });
}

void Tab::noteDemand(const EncodedVideoFrame& frame, HostClock::time_point at) {
  const auto bytes = static_cast<int64_t>(frame.data.size());
  state.with([&](State& s) { s.demand = std::move(s.demand).noting(bytes, frame.isKeyframe, at, s.capturedScale); });
}

std::optional<Tab::ResolutionChange> Tab::observeResolution(int64_t budgetBps, int64_t nominal,
                                                            HostClock::time_point at) {
  return state.with([&](State& s) -> std::optional<ResolutionChange> {
    const auto encoded = s.demand.bitsPerSecond(at);
    const auto peak = s.demand.fullScalePeak(at);
    const auto reading = ResolutionDemand::reading(encoded, budgetBps, nominal, s.resolution, peak);
    // While the ladder is raised for a resting screen, a reading without a
    // measured rate must not pull it back down.
    if (s.autoRun.rise.motionIndex && !reading.encodedBps) return std::nullopt;
    const auto next = s.resolution.observing(reading.ratio, reading.mayRise, at, pace(s));
    s.lastResolution = State::Reading{reading, s.demand.fullScalePeak(at)};
    const bool moved = next.index() != s.resolution.index();
    s.resolution = next;
    if (!moved) return std::nullopt;
    return ResolutionChange{next.scale(), reading};
  });
}

bool Tab::resetResolution() {
  return state.with([](State& s) {
    const bool wasShrunk = s.resolution.index() > 0;
    s.resolution = ResolutionLadder(0, std::nullopt, std::nullopt);
    return wasShrunk;
  });
}

// ---- Automatic quality -------------------------------------------------------------

bool Tab::noteAuto(bool runs) {
  return state.with([&](State& s) {
    if (runs == s.autoRun.runs) return false;
    AutoRun fresh;
    fresh.runs = runs;
    fresh.landing = s.autoRun.landing;
    s.autoRun = std::move(fresh);
    return true;
  });
}

Tab::AutoAsk Tab::askAuto(int64_t budgetBps, HostClock::time_point at) {
  return state.with([&](State& s) {
    AutoRun& a = s.autoRun;
    AutoAsk out;
    out.asked = a.obedience.bitrate(budgetBps, autoMinimumBps);
    out.isNew = !a.asked || *a.asked != out.asked;
    a.asked = out.asked;
    if (!a.loggedAt || tabSecondsBetween(*a.loggedAt, at) >= autoLogSpacing) {
      a.loggedAt = at;
      out.line = EncoderObedience::line(id, a.obedience.factor, out.asked);
    }
    return out;
  });
}

void Tab::noteAutoEncoded(const EncodedVideoFrame& frame, bool isRest, HostClock::time_point at) {
  const auto bytes = static_cast<int64_t>(frame.data.size());
  state.with([&](State& s) {
    AutoRun& a = s.autoRun;
    a.obedience = std::move(a.obedience).noting(bytes, frame.isKeyframe, a.asked.value_or(0), at);
    a.rest = a.rest.noting(bytes, frame.isKeyframe, isRest ? a.restQP : std::nullopt,
                           AutoStillRefresh::Size{frame.width, frame.height});
  });
}

std::optional<double> Tab::raiseForRest() {
  return state.with([](State& s) -> std::optional<double> {
    if (s.autoRun.rise.motionIndex || s.resolution.index() <= 0) return std::nullopt;
    s.autoRun.rise.motionIndex = s.resolution.index();
    s.resolution = ResolutionLadder(0, std::nullopt, std::nullopt);
    return s.resolution.scale();
  });
}

std::optional<double> Tab::landForMotion(const EncodedVideoFrame& frame, int64_t budgetBps,
                                         HostClock::time_point at) {
  const auto bytes = static_cast<int64_t>(frame.data.size());
  return state.with([&](State& s) -> std::optional<double> {
    AutoRun& a = s.autoRun;
    if (s.resolution.index() > 0) {
      a.rise.motionIndex.reset();
      return std::nullopt;
    }
    auto landed = a.rise.landing(bytes, frame.isKeyframe, budgetBps);
    if (!landed) return std::nullopt;
    a.rise.motionIndex.reset();
    a.landing.since = at;
    a.landingSkipped = 0;
    s.resolution = *landed;
    return s.resolution.scale();
  });
}

std::pair<LandingHold::Verdict, int64_t> Tab::judgeLanding(const EncodedVideoFrame& frame, HostClock::time_point at) {
  return state.with([&](State& s) {
    AutoRun& a = s.autoRun;
    auto [verdict, next] = a.landing.judging(frame.isKeyframe, at);
    a.landing = next;
    if (verdict == LandingHold::Verdict::skip) a.landingSkipped += 1;
    return std::pair{verdict, a.landingSkipped};
  });
}

std::optional<AutoStillRefresh::Encoding> Tab::chooseAutoRest(std::optional<int64_t> provenCapBps, int64_t presetQP) {
  return state.with([&](State& s) -> std::optional<AutoStillRefresh::Encoding> {
    AutoRun& a = s.autoRun;
    const auto fit = AutoStillRefresh::choose(provenCapBps, true, true, a.rest, presetQP);
    const auto encoding = AutoStillRefresh::encoding(fit);
    if (encoding) {
      a.restQP = encoding->qp;
    } else {
      a.rest = a.rest.notingPostponed();
    }
    return encoding;
  });
}

}  // namespace corvane
