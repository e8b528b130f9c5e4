// The encoding step of the tab in scene and its helpers: the governor's
// decision, queue-gate episodes, held-frame notes, budget-line pacing, the
// idle ladder, the governor's reset, refresh requests, and the viewer
// server's drained and resumed reports.
//
// One lock spans a whole step: the core's `admission`. Everything done under
// it only queues (encoder calls, serial jobs, its log lines, written after the
// lock is released) or takes short box locks one at a time, and nothing under
// it calls back into the step, so a drained report
// that arrives on the server's thread waits for the step and never deadlocks.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>

#include "CorvaneCore/Adapt/StalledViewerNote.h"
#include "CorvaneCore/Measure/BlindViewer.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Video/VideoDelivery.h"

namespace corvane {

namespace {

double pictureRoadSeconds(HostClock::time_point from, HostClock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

std::string pictureRoadStalledSuffix(const ViewerChannel& channel) {
  const auto notes = channel.stalledNotes();
  return StalledViewerNote::suffix(notes);
}

bool pictureRoadAnyStalled(const ViewerChannel& channel, const std::vector<ViewerId>& viewers) {
  return std::any_of(viewers.begin(), viewers.end(), [&](ViewerId v) { return channel.isStalled(v); });
}

}  // namespace

void VideoDelivery::joinPictureRoad() {
  std::weak_ptr<VideoDelivery> weak = weak_from_this();
  core_.hooks.encodeHeldFrame = [weak] {
    if (auto self = weak.lock()) self->encodeHeldFrame();
  };
  core_.hooks.viewerResumed = [weak](ViewerId viewer) {
    if (auto self = weak.lock()) self->viewerResumed(viewer);
  };
}

// ---- The encoding step -------------------------------------------------------------------

void VideoDelivery::encodeVideo(const CaptureBuffer& buffer, const std::shared_ptr<Tab>& tab) {
  if (!tab || !buffer) return;
  // Lines of the step are written once the lock is released.
  EngineCore::HeldLines held(core_);
  std::lock_guard admit(core_.admission);
  const auto& channel = *core_.channel;

  // 1-2. Pressure and the budget the decision weighs.
  const auto focused = viewersFocused(tab->id);
  const VideoPressure pressure = channel.videoPressure(focused);
  int64_t bitrate = ladderedBudget(*tab);
  if (const auto cap = core_.channel->goodputCap(viewersFocused(tab->id), ladderedBudget(*tab)))
    bitrate = std::max(std::min(*cap, bitrate), budgetFloor);

  // 3-4. The decision stores the ladder that the budget then reads.
  const auto decision = governorDecision(pressure, bitrate);
  const auto applied = applyBudget(*tab);
  followResolution(*tab);

  auto applyCeiling = [&] {
    const auto qp = maxQP(*tab, quality(*tab));
    tab->state.with([&](Tab::State& s) { s.appliedMaxQP = qp; });
    if (tab->video) tab->video->setMaxQP(qp);
  };

  if (decision.factorChange) {
    // 5. The ladder moved.
    applyCeiling();
    const int64_t budget = applied ? *applied : cappedBudget(*tab);
    const double f = *decision.factorChange;
    core_.log("bitrate → " + std::to_string(budget / 1000) + " kbps (" +
              (decision.restored ? "restaurado ao degrau" : "degrau") + " " +
              std::to_string(static_cast<int64_t>(f * 100)) + " % · " + std::to_string(pressure.inFlight) +
              " em voo · rtt " + std::to_string(pressure.rttMs) + " ms · " + pressure.reason + ")" +
              pictureRoadStalledSuffix(channel));
    followFpsCap(tab);
  } else if (applied && shouldLogPacing(*applied)) {
    // 6. A new budget without a ladder move; the ceiling follows only with its line.
    applyCeiling();
    core_.log("teto → " + std::to_string(*applied / 1000) + " kbps (goodput · rtt " +
              std::to_string(pressure.rttMs) + "/base " + std::to_string(pressure.baselineMs) + " ms)" +
              pictureRoadStalledSuffix(channel));
  }

  if (decision.admits) {
    // 7. Admitted: the gate's episode ends and the picture goes to the encoder.
    closeGateEpisode(*tab);
    flow.with([](FlowMeter& f) { f.encoded += 1; });
    heldFrames.with([&](HeldFrameBook& b) { b = b.admitting(tab->id, buffer.id()); });
    tab->state.with([](Tab::State& s) { s.holdsFrame = false; });
    if (tab->video) {
      // The rate control plans with the rate pictures really come at.
      tab->video->setFps(captureFps(focused));
      tab->video->encode(buffer.picture(), std::nullopt, std::nullopt);
    }
    return;
  }

  // 8. Held back; it stays the tab's last picture for a later refresh.
  flow.with([](FlowMeter& f) { f.held += 1; });
  const auto cause = HoldCause::of(pressure.inFlight);
  heldFrames.with([&](HeldFrameBook& b) { b = b.refusing(tab->id, buffer.id(), cause); });
  if (pressure.gate.kind == QueueGate::age && pressure.queue().holds(bitrate))
    noteGateHeld(std::llround(pressure.gate.reference * 1000.0), tab->id);
  tab->state.with([](Tab::State& s) { s.holdsFrame = true; });
}

StreamPolicy::Decision VideoDelivery::governorDecision(const VideoPressure& pressure, int64_t bitrate) {
  const std::optional<QueueState> queue = pressure.queue();
  // Before the first acknowledgement nothing is known of the link: the ladder
  // must not step on the silence, only admission is decided.
  if (core_.trials.fixesBlindStart && BlindHold::holds(pressure.reason))
    return governor.holding(pressure.inFlight, queue, bitrate);
  return governor.decide(pressure.inFlight, pressure.rttPressured, queue, bitrate, HostClock::now());
}

void VideoDelivery::noteGateHeld(int64_t referenceMs, int64_t tabId) {
  flow.with([](FlowMeter& f) { f.gateHeld += 1; });
  const auto now = HostClock::now();
  gateEpisode.with([&](std::optional<QueueGateEpisode>& e) {
    if (e && e->tab == tabId)
      e = e->holding();
    else
      e = QueueGateEpisode(tabId, now, referenceMs, 1);  // another tab's episode ends without a line
  });
}

void VideoDelivery::closeGateEpisode(const Tab& tab) {
  const auto taken = gateEpisode.with([&](std::optional<QueueGateEpisode>& e) -> std::optional<QueueGateEpisode> {
    if (!e || e->tab != tab.id) return std::nullopt;
    return std::exchange(e, std::nullopt);
  });
  if (!taken) return;
  const bool stalled = pictureRoadAnyStalled(*core_.channel, viewersFocused(tab.id));
  core_.log(taken->line(HostClock::now(), stalled));
}

bool VideoDelivery::gateHolds(const Tab& tab) {
  const auto pressure = core_.channel->videoPressure(viewersFocused(tab.id));
  if (pressure.gate.kind == QueueGate::legacy) return false;
  int64_t bitrate = ladderedBudget(tab);
  if (const auto cap = core_.channel->goodputCap(viewersFocused(tab.id), bitrate))
    bitrate = std::max(std::min(*cap, bitrate), budgetFloor);
  return pressure.queue().holds(bitrate);
}

void VideoDelivery::noteHeldFrame(const Tab& tab, HeldFrameStep step) {
  const auto frame = tab.latestFrame();
  if (!frame || !*frame) return;
  const uint64_t id = frame->id();
  heldFrames.with([&](HeldFrameBook& b) {
    b = step == HeldFrameStep::admitting ? b.admitting(tab.id, id) : b.marking(tab.id, id);
  });
}

bool VideoDelivery::shouldLogPacing(int64_t bitrate) {
  const auto now = HostClock::now();
  return pacingLog.with([&](std::optional<PacingMark>& last) {
    if (last && pictureRoadSeconds(last->at, now) < PictureRoad::pacingSpacing &&
        std::llabs(last->bitrate - bitrate) * 10 < last->bitrate)
      return false;
    last = PacingMark{bitrate, now};
    return true;
  });
}

// ---- The idle ladder ------------------------------------------------------------------------

void VideoDelivery::observeIdleLadder(const FlowMeter& counts) {
  std::vector<std::shared_ptr<Tab>> active;
  if (services_.tabs)
    for (auto& t : services_.tabs())
      if (t && t->isActive()) active.push_back(std::move(t));
  if (active.empty()) return;

  // A step in progress wins: this second's tick is skipped, not made up.
  EngineCore::HeldLines held(core_);
  std::unique_lock admit(core_.admission, std::try_to_lock);
  if (!admit.owns_lock()) return;

  const auto& t = active.front();
  const auto focused = viewersFocused(t->id);
  const auto pressure = core_.channel->videoPressure(focused);
  const bool stalled = pictureRoadAnyStalled(*core_.channel, focused);
  IdleLadderTick tick;
  tick.activeTabs = static_cast<int64_t>(active.size());
  tick.decisions = counts.encoded + counts.held;
  tick.inFlight = pressure.inFlight;
  tick.unacked = pressure.unacked;
  tick.rttPressured = pressure.rttPressured;
  tick.rttMs = pressure.rttMs;
  tick.baselineMs = pressure.baselineMs;
  tick.hasStalledViewer = stalled;
  if (!tick.observesClean()) return;

  const auto decision = governor.decide(0, false, std::nullopt, 0, HostClock::now());
  if (!decision.factorChange) return;
  const auto qp = maxQP(*t, quality(*t));
  t->state.with([&](Tab::State& s) { s.appliedMaxQP = qp; });
  if (t->video) t->video->setMaxQP(qp);
  // The encoder's bitrate itself follows at the next encoding step.
  core_.log(IdleLadderTick::line(cappedBudget(*t) / 1000, *decision.factorChange, decision.restored, pressure.rttMs));
  followFpsCap(t);
}

// ---- Reset and refresh ---------------------------------------------------------------------

void VideoDelivery::resetGovernor() {
  core_.channel->resetGoodput();
  resetFpsCap();
  const int64_t oldIndex = governor.reset();
  if (oldIndex > 0) core_.log("governador zerado · a próxima sessão começa em 100 %");
  if (!services_.tabs) return;
  for (const auto& t : services_.tabs()) {
    if (!t) continue;
    const bool wasShrunk = t->state.with([](Tab::State& s) {
      const bool shrunk = s.resolution.index() >= 1;
      s.resolution = ResolutionLadder(0, std::nullopt, std::nullopt);
      return shrunk;
    });
    if (wasShrunk) core_.log("aba " + std::to_string(t->id) + ": resolução de volta a 100 % para a próxima sessão");
  }
}

void VideoDelivery::refreshActiveVideo(std::string_view reason, std::shared_ptr<Tab> tab) {
  if (!tab && services_.tabs)
    for (auto& t : services_.tabs())
      if (t && t->isActive()) {
        tab = std::move(t);
        break;
      }
  if (!tab) return;
  const auto now = HostClock::now();

  // A keyframe already on its way answers this request too.
  if (core_.channel->keyframeInTransit(viewersFocused(tab->id), now)) {
    const bool logs = lastMergeLog.with([&](std::optional<HostClock::time_point>& last) {
      if (last && pictureRoadSeconds(*last, now) < PictureRoad::mergeLogSpacing) return false;
      last = now;
      return true;
    });
    if (logs) core_.log("keyframe fundido (" + std::string(reason) + ") · IDR em trânsito");
    return;
  }

  if (tab->hasCurrentFrame() && !tab->keptFrameMayBeStale() && gateHolds(*tab)) {
    // The gate would hold the picture: the keyframe rides on the next admitted one.
    tab->keyframeCauses.with([&](KeyframeCauses& c) { c = c.requesting(reason); });
    if (tab->video) tab->video->requestKeyframe();
    tab->state.with([](Tab::State& s) { s.holdsFrame = true; });
    noteHeldFrame(*tab, HeldFrameStep::marking);
    return;
  }

  // A joining device may come after a time when nobody watched, and the
  // pictures the window drew then were not kept: the stored one can be stale.
  // So it is for any request while the kept picture may be stale (one was let
  // go, or a device brought the tab forward): a device that typed, left and
  // came back to look must see what it typed.
  if (reason == PictureRoad::joinCause || tab->keptFrameMayBeStale()) {
    refreshFromCapture(tab, std::string(reason));
    return;
  }
  if (tab->refreshVideo(std::nullopt, reason)) {
    noteHeldFrame(*tab, HeldFrameStep::admitting);
    return;
  }
  // No picture of the current size to re-encode: a one-off capture brings one.
  captureFreshFrame(tab, std::string(reason));
}

// ---- The viewer server's reports -------------------------------------------------------------

void VideoDelivery::encodeHeldFrame() {
  if (!services_.tabs) return;
  for (const auto& t : services_.tabs()) {
    if (!t) continue;
    const bool waits = t->state.read([](const Tab::State& s) { return s.isActive && s.holdsFrame; });
    if (!waits) continue;
    const auto frame = t->latestFrame();
    if (frame && *frame) encodeVideo(*frame, t);
  }
}

void VideoDelivery::viewerResumed(ViewerId viewer) {
  const auto tab = focusedTab(viewer);
  if (!tab) return;
  const auto focused = viewersFocused(tab->id);
  if (std::find(focused.begin(), focused.end(), viewer) == focused.end()) return;
  const auto name = core_.channel->deviceName(viewer);
  core_.log("espectador " + name.value_or("?") + " voltou depois de 3 s sem ack · IDR para religar a cadeia");
  refreshActiveVideo(PictureRoad::resumeCause, tab);
}

}  // namespace corvane
