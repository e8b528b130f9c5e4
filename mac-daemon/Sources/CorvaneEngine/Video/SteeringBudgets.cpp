// Which viewers count for a tab, what they ask together, and the tab's
// budgets: pure readings of the roster, the governor and the tab, one lock at
// a time.
#include <algorithm>
#include <cmath>
#include <map>

#include "CorvaneCore/Adapt/VideoBudget.h"
#include "CorvaneEngine/Sessions/DisplayWaker.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Video/VideoDelivery.h"

namespace corvane {

namespace {

int64_t budgetsRounded(double v) { return static_cast<int64_t>(std::llround(v)); }

}  // namespace

std::vector<ViewerId> VideoDelivery::viewersFocused(int64_t tabId) const {
  auto focused = core_.viewerState.read([&](const std::map<ViewerId, Viewer>& roster) {
    std::vector<ViewerId> ids;
    for (const auto& [id, v] : roster)
      if (v.focusedTab == tabId) ids.push_back(id);
    return ids;
  });
  if (!focused.empty()) return focused;
  if (auto driver = core_.activeViewer.get()) return {*driver};
  return {};
}

StreamLimits VideoDelivery::limits(const std::vector<ViewerId>& among) const {
  const auto all = core_.viewerState.read([&](const std::map<ViewerId, Viewer>& roster) {
    std::vector<StreamLimits> out;
    for (ViewerId id : among)
      if (auto it = roster.find(id); it != roster.end()) out.push_back(it->second.limits);
    return out;
  });
  return StreamLimits::mostRestrictive(all);
}

namespace {

StreamQuality budgetsQualityOf(const EngineCore& core, const std::vector<ViewerId>& among) {
  const auto all = core.viewerState.read([&](const std::map<ViewerId, Viewer>& roster) {
    std::vector<StreamQuality> out;
    for (ViewerId id : among)
      if (auto it = roster.find(id); it != roster.end()) out.push_back(it->second.quality);
    return out;
  });
  return StreamQuality::mostDemanding(all);
}

}  // namespace

StreamQuality VideoDelivery::quality(const Tab& tab) const { return budgetsQualityOf(core_, viewersFocused(tab.id)); }

StreamPriority VideoDelivery::priority(const Tab& tab) const { return limits(viewersFocused(tab.id)).priority; }

int64_t VideoDelivery::effectiveFps(const std::vector<ViewerId>& viewers) const {
  const int64_t ceiling = core_.config.fps;
  const int64_t declared = core_.channel->maxFps(viewers).value_or(ceiling);
  const int64_t e = std::min(declared, ceiling);
  const auto asked = limits(viewers).maxFps;
  return asked && *asked < e ? *asked : e;
}

std::optional<int64_t> VideoDelivery::fpsCap(const std::vector<ViewerId>& viewers) const {
  // A fast stream keeps its frame rate and loses quality instead; a smooth one
  // loses size instead.
  if (budgetsQualityOf(core_, viewers) == StreamQuality::fast) return std::nullopt;
  if (limits(viewers).priority == StreamPriority::smooth) return std::nullopt;
  std::optional<int64_t> cap;
  if (const auto laddered = governor.policy().ladder.fpsCap()) cap = *laddered;
  // Frames that the encoder cannot make smaller meet the budget by being fewer.
  if (const auto fits = rateFit.read([](const RateFitState& r) { return r.fit.cap; }); fits && (!cap || *fits < *cap))
    cap = fits;
  return cap;
}

int64_t VideoDelivery::captureFps(const std::vector<ViewerId>& viewers) const {
  const int64_t effective = effectiveFps(viewers);
  const auto cap = fpsCap(viewers);
  return cap && *cap < effective ? *cap : effective;
}

double VideoDelivery::qualityFactor(StreamQuality quality) {
  switch (quality) {
    case StreamQuality::sharp: return 1.5;
    case StreamQuality::fast: return 0.6;
    case StreamQuality::automatic:
    case StreamQuality::balanced: break;
  }
  return 1.0;
}

int64_t VideoDelivery::presetQP(StreamQuality quality) {
  switch (quality) {
    case StreamQuality::sharp: return 26;
    case StreamQuality::fast: return 51;
    case StreamQuality::automatic:
    case StreamQuality::balanced: break;
  }
  return 32;
}

std::string_view VideoDelivery::qualityName(StreamQuality quality) {
  switch (quality) {
    case StreamQuality::automatic: return "auto";
    case StreamQuality::sharp: return "sharp";
    case StreamQuality::balanced: return "balanced";
    case StreamQuality::fast: return "fast";
  }
  return "auto";
}

int64_t VideoDelivery::nominalBudget(const Tab& tab) const {
  // The full-scale size: a shrunk capture is budgeted as if it were whole.
  const auto [width, height] = tab.budgetSize();
  const auto focused = viewersFocused(tab.id);
  const auto asked = limits(focused).maxBitrate();
  const int64_t ceiling = asked ? std::min(*asked, budgetCeiling) : budgetCeiling;
  const int64_t fps = effectiveFps(focused);
  return VideoBudget::bitrate(width, height, fps, core_.config.bitrate, qualityFactor(quality(tab)), budgetFloor,
                              ceiling);
}

int64_t VideoDelivery::ladderedBudget(const Tab& tab) const {
  const int64_t nominal = nominalBudget(tab);
  const double factor = governor.policy().ladder.factor();
  return std::max(budgetsRounded(static_cast<double>(nominal) * factor), budgetFloor);
}

std::optional<int64_t> VideoDelivery::goodputCap(const Tab& tab) const {
  return core_.channel->goodputCap(viewersFocused(tab.id), ladderedBudget(tab));
}

int64_t VideoDelivery::cappedBudget(const Tab& tab) const {
  const auto focused = viewersFocused(tab.id);
  const int64_t laddered = ladderedBudget(tab);
  const auto cap = core_.channel->goodputCap(focused, laddered);
  return cap ? std::max(std::min(*cap, laddered), budgetFloor) : laddered;
}

int64_t VideoDelivery::resolutionBudget(const Tab& tab) const {
  const auto focused = viewersFocused(tab.id);
  const int64_t laddered = ladderedBudget(tab);
  // Asked in every case: asking lets the estimators relax a stale cap.
  auto cap = core_.channel->goodputCap(focused, laddered);
  if (core_.trials.fixesBlindStart) cap = core_.channel->provenGoodputCap(focused);
  return cap ? std::max(std::min(*cap, laddered), budgetFloor) : laddered;
}

int64_t VideoDelivery::captureTarget(Tab& tab) const {
  const auto viewerLimits = limits(viewersFocused(tab.id));
  const auto [nominalWidth, scale] = tab.state.with([](Tab::State& s) {
    const double ladder = s.resolution.scale();
    s.requestedScale = ladder;
    return std::pair<int64_t, double>(s.nominalWidth, ladder);
  });
  return DisplayWaker::captureTarget(nominalWidth, viewerLimits, scale);
}

}  // namespace corvane
