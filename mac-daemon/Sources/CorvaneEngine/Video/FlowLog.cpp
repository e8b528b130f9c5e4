// The flow log: while any viewer is connected, once a second the per-second
// counters of the video path and the viewer server are taken (swapped for
// zeros under their locks) and written to the host log as the active tab's
// flow line and the paced state lines; the same tick feeds the session paths,
// asks the watching viewers' links for transport samples and tells the on-Mac
// assistant application whether anyone watches video.
#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "CorvaneCore/Adapt/LadderSnapshot.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Video/VideoDelivery.h"

namespace corvane {

std::shared_ptr<Tab> VideoDelivery::activeTab() const {
  if (!services_.tabs) return nullptr;
  for (auto& t : services_.tabs())
    if (t && t->isActive()) return t;
  return nullptr;
}

// ---- Starting and stopping -----------------------------------------------------------------

void VideoDelivery::startFlowLog() {
  std::weak_ptr<VideoDelivery> weak = weak_from_this();
  auto ex = core_.context.get_executor();
  // Each tick schedules the next one while its loop is still the current one.
  auto tick = std::make_shared<std::function<void(uint64_t)>>();
  *tick = [weak, ex, weakTick = std::weak_ptr<std::function<void(uint64_t)>>(tick)](uint64_t generation) {
    auto self = weak.lock();
    auto again = weakTick.lock();
    if (!self || !again) return;
    const bool current = self->flowTask.read([&](const FlowLoop& l) { return l.running && l.generation == generation; });
    if (!current) return;
    self->logFlow();
    self->flowTask.with([&](FlowLoop& l) {
      if (!l.running || l.generation != generation) return;
      l.next = schedule(ex, flowPeriod, [again, generation] { (*again)(generation); });
    });
  };
  const bool wasRunning = flowTask.with([&](FlowLoop& l) {
    const bool was = l.running;
    l.next.cancel();
    l.generation += 1;
    l.running = true;
    const auto generation = l.generation;
    l.next = schedule(ex, flowPeriod, [tick, generation] { (*tick)(generation); });
    return was;
  });
  if (!wasRunning) thumbnailTally.set(ThumbnailTally{HostClock::now(), {}, {}});
}

void VideoDelivery::stopFlowLog() {
  announceMirroring();
  flowTask.with([](FlowLoop& l) {
    l.next.cancel();
    l.next = Scheduled{};
    l.generation += 1;
    l.running = false;
  });
  flow.set(FlowMeter{});
  auto& channel = *core_.channel;
  logGoodputChanges(channel.takeAllGoodputChanges());
  channel.takeAckRtt();
  idleMeasures.set(IdleMeasurePacing{});
  gateEpisode.set(std::nullopt);
  takeFlowExtras();
}

// ---- One tick ------------------------------------------------------------------------------

void VideoDelivery::logFlow() {
  auto& channel = *core_.channel;
  // 1-3.
  FlowMeter meter = flow.exchange(FlowMeter{});
  meter.merging(channel.takeTraffic());
  if (core_.trials.recoversFpsCap) observeIdleLadder(meter);
  announceMirroring();

  // 4-7.
  logThumbnails(HostClock::now());
  const auto measures = takeTabMeasures();
  const auto ackRtt = channel.takeAckRtt();
  logGoodputChanges(channel.takeGoodputChanges());
  const bool quiet = meter.isQuiet();
  logPacedState(quiet);

  // 8. Nothing flowed, or nothing is in scene: what was taken is dropped.
  const auto tab = activeTab();
  if (quiet || !tab) return;

  // 9-10.
  const std::string extras = takeFlowExtras();
  const auto pressure = channel.videoPressure();
  const auto focused = viewersFocused(tab->id);
  const auto cap = channel.goodputCap(focused, ladderedBudget(*tab));
  const double factor = governor.policy().ladder.factor();
  const auto state = tab->state.get();
  FlowMeter::Link link;
  link.factorPercent = std::lround(factor * 100);
  link.rttMs = pressure.rttMs;
  link.baselineMs = pressure.baselineMs;
  link.reason = pressure.reason;
  link.inFlight = pressure.inFlight;
  link.unacked = pressure.unacked;
  link.oldestUnackedMs = pressure.oldestUnackedMs;
  if (cap) link.capKbps = *cap / 1000;
  if (state.capturedScale < 1) link.resolutionPercent = std::lround(state.capturedScale * 100);
  link.unackedBytes = pressure.unackedBytes;
  link.gateReferenceMs = pressure.gateReferenceMs();

  // 11. The cap shows when it is below the rate in force.
  const int64_t fps = captureFps(focused);

  // 12.
  std::vector<DeviceAckRtt> devices;
  for (const auto& [viewer, tally] : ackRtt)
    devices.push_back({core_.deviceName(viewer), tally,
                       std::find(focused.begin(), focused.end(), viewer) != focused.end()});
  core_.log(meter.line(tab->id, state.fullWidth, state.fullHeight, fps, link) + AckRttTally::flowSuffix(devices) +
            extras + StalledViewerNote::suffix(channel.stalledNotes()));

  // 13.
  if (const auto reading = tab->resolutionReading(); reading && reading->scale < 1) core_.log(reading->line());

  // 14. Streamed tabs other than this one that stood idle, each at most every 10 s.
  const auto now = HostClock::now();
  const auto kept = idleMeasures.with([&](IdleMeasurePacing& pacing) {
    auto paced = pacing.pacing(measures, tab->id, now);
    pacing = std::move(paced.next);
    return std::move(paced.kept);
  });
  for (const auto& m : kept) core_.log(m.line(1));

  // 15. Path samples of the viewers watching this tab; transport samples of every watcher.
  const auto watching = channel.watchingVideoViewers(channel.authedIDs());
  const int64_t perViewer = meter.videoBytes / std::max<int64_t>(1, static_cast<int64_t>(watching.size()));
  const auto focusedList = channel.watchingVideoViewers(focused);
  const std::set<ViewerId> focusedWatching(focusedList.begin(), focusedList.end());
  for (ViewerId viewer : watching) {
    if (!focusedWatching.contains(viewer) || !services_.notePathSample) continue;
    const auto p = channel.videoPressure({viewer});
    const bool pressured = p.rttPressured || channel.isStalled(viewer);
    services_.notePathSample(viewer, p.baselineMs, p.rttMs, pressured, perViewer);
  }
  std::weak_ptr<VideoDelivery> weak = weak_from_this();
  for (ViewerId viewer : watching)
    channel.collectTransfer(viewer, [weak, viewer](TransferSample sample) {
      if (auto self = weak.lock()) self->transferArrived(viewer, sample);
    });
}

void VideoDelivery::logThumbnails(HostClock::time_point now) {
  const auto taken = thumbnailTally.with([&](ThumbnailTally& t) -> std::optional<ThumbnailTally> {
    if (!t.isDue(now, ThumbnailTally::interval)) return std::nullopt;
    return std::exchange(t, ThumbnailTally{now, {}, {}});
  });
  if (!taken) return;
  if (auto line = taken->line(now)) core_.log(*line);
}

std::vector<TabMeasure> VideoDelivery::takeTabMeasures() {
  std::vector<TabMeasure> out;
  if (!services_.tabs) return out;
  for (const auto& tab : services_.tabs()) {
    if (!tab) continue;
    TabMeasure m;
    m.tab = tab->id;
    m.encoded = tab->encodedTally.exchange(EncodedTally{});
    bool active = false;
    tab->state.read([&](const Tab::State& s) {
      m.budgetBps = s.appliedBitrate;
      m.maxQP = s.appliedMaxQP;
      active = s.isActive;
    });
    if (tab->capturer) m.capture = tab->capturer->takeStats();
    if (tab->video) m.encoder = tab->video->takeStats();
    // Tabs out of scene are reset all the same.
    if (active) out.push_back(std::move(m));
  }
  return out;
}

std::string VideoDelivery::takeFlowExtras() {
  int64_t refreshed = 0;
  if (services_.tabs)
    for (const auto& tab : services_.tabs())
      if (tab) refreshed += tab->refreshEncodes.exchange(0);
  const auto counts = heldFrames.with([&](HeldFrameBook& book) {
    auto [taken, next] = book.refreshing(std::max<int64_t>(refreshed, 0)).taking();
    book = std::move(next);
    return taken;
  });
  const auto now = HostClock::now();
  const auto previous = extrasTakenAt.exchange(now);
  const double seconds = previous ? std::round(HostClock::seconds(now - *previous)) : 1.0;
  return counts.suffix() + core_.channel->takeWireBytes().suffix(seconds);
}

void VideoDelivery::logGoodputChanges(const std::map<ViewerId, GoodputChangeTally>& changes) {
  for (const auto& [viewer, tally] : changes)
    if (auto line = tally.line(core_.deviceName(viewer))) core_.log(*line);
}

void VideoDelivery::logPacedState(bool isQuiet) {
  logLadderState();
  const bool watched = activeTab() != nullptr;
  const auto now = HostClock::now();
  auto due = [&](std::string_view slot, const std::optional<std::string>& key, double denseFor) {
    return statePacing.with([&](StateLogPacing& pacing) {
      auto [next, isDue] = std::move(pacing).pacing(slot, key ? std::optional<std::string_view>(*key) : std::nullopt,
                                                    watched, denseFor, now);
      pacing = std::move(next);
      return isDue;
    });
  };
  for (const auto& snapshot : core_.channel->goodputSnapshots())
    if (due("enlace " + snapshot.device, snapshot.pacingKey(), 0)) core_.log(snapshot.line());
  if (!isQuiet) return;
  const auto notes = core_.channel->stalledNotes();
  if (due("parado", StalledViewerNote::pacingKey(notes), stalledDenseFor))
    if (auto line = StalledViewerNote::quietLine(notes)) core_.log(*line);
}

void VideoDelivery::logLadderState() {
  const auto tab = activeTab();
  const auto pressure =
      tab ? core_.channel->videoPressure(viewersFocused(tab->id)) : core_.channel->videoPressure();
  const auto ladder = governor.policy().ladder;
  const auto now = HostClock::now();
  const LadderSnapshot snapshot(ladder, pressure.inFlight >= 2 || pressure.rttPressured, pressure.reason, now);
  const auto key = snapshot.pacingKey();
  const bool isDue = statePacing.with([&](StateLogPacing& pacing) {
    auto [next, due] = std::move(pacing).pacing("escada", key ? std::optional<std::string_view>(*key) : std::nullopt,
                                                tab != nullptr, 0, now);
    pacing = std::move(next);
    return due;
  });
  if (isDue) core_.log(snapshot.line());
}

// ---- Transport samples and the mirroring notice ------------------------------------------------

void VideoDelivery::transferArrived(ViewerId viewer, const TransferSample& sample) {
  if (services_.noteTransfer) services_.noteTransfer(viewer, sample);
  if (sample.transport == TransferTransport::quic) {
    // Only tunnel links count toward a device's tunnel traffic.
    const auto record = core_.viewer(viewer);
    if (record && record->deviceId)
      core_.tunnelTrafficByDevice.with([&](std::map<std::string, TunnelTraffic>& traffic) {
        auto& entry = traffic[*record->deviceId];
        entry = entry.adding(sample);
      });
  }
  const std::string name = core_.deviceName(viewer);
  if (auto line = sample.line(name)) core_.log(*line);
  if (auto line = sample.rttLine(name)) core_.log(*line);
}

void VideoDelivery::announceMirroring() {
  std::weak_ptr<VideoDelivery> weak = weak_from_this();
  core_.serial.enqueue([weak]() -> boost::asio::awaitable<void> {
    if (auto self = weak.lock()) self->sendMirroring();
    co_return;
  });
}

void VideoDelivery::sendMirroring() {
  auto& channel = *core_.channel;
  const bool active = !channel.watchingVideoViewers(channel.authedIDs()).empty();
  if (localMirroring.exchange(active) == active) return;
  for (ViewerId local : channel.localIDs()) channel.send(local, sm::LocalMirroring{active});
}

void VideoDelivery::joinFlowLog() {
  std::weak_ptr<VideoDelivery> weak = weak_from_this();
  auto& hooks = core_.hooks;
  hooks.viewersPresent = [weak, before = std::move(hooks.viewersPresent)] {
    if (before) before();
    if (auto self = weak.lock()) self->startFlowLog();
  };
  hooks.viewersAbsent = [weak, before = std::move(hooks.viewersAbsent)] {
    if (before) before();
    if (auto self = weak.lock()) self->stopFlowLog();
  };
  hooks.showStatus = [weak](std::optional<int64_t> preferred) {
    if (auto self = weak.lock()) self->showStatus(preferred);
  };
}

}  // namespace corvane
