#include "CorvaneCore/Measure/GoodputChange.h"

#include <cmath>

namespace corvane {

namespace {

std::string kbps(int64_t bps) { return std::to_string(bps / 1000); }

}  // namespace

std::string_view GoodputCause::raw() const {
  switch (value) {
    case start: return "partida";
    case measured: return "medido";
    case floor: return "chão";
    case rollback: return "revertido";
    case restore: return "restauração";
    case warmRise: return "aquecimento";
    case relax: return "relaxa";
    case release: return "solto";
    case provenRise: return "provado";
  }
  return "partida";
}

std::optional<GoodputCause> GoodputCause::fromRaw(std::string_view raw) {
  for (auto c : allCases)
    if (GoodputCause(c).raw() == raw) return GoodputCause(c);
  return std::nullopt;
}

// ---- GoodputChange ----

GoodputChange GoodputChange::start(const GoodputEstimator& fresh, const GoodputEstimator* replacing) {
  return GoodputChange{GoodputCause::start, replacing ? replacing->cap : std::nullopt, fresh.cap, std::nullopt};
}

GoodputCause GoodputChange::loweringCause(const GoodputEstimator& before, const GoodputEstimator& after) {
  const bool failedNow = after.restore && after.restore->failed;
  const bool failedBefore = before.restore && before.restore->failed;
  if (failedNow && !failedBefore) return GoodputCause::rollback;
  if (after.cap == GoodputEstimator::floor) return GoodputCause::floor;
  return GoodputCause::measured;
}

std::optional<GoodputChange> GoodputChange::afterAck(const GoodputEstimator& before, const GoodputEstimator& after,
                                                     GoodputEstimator::time_point at) {
  if (after.lastPressureAt == at && before.lastPressureAt != at) {
    return GoodputChange{loweringCause(before, after), before.cap, after.cap, after.measuredGoodput(at)};
  }
  const bool restoredNow = after.restore && after.restore->restoredAt == at;
  const bool restoredBefore = before.restore && before.restore->restoredAt;
  if (restoredNow && !restoredBefore) {
    return GoodputChange{GoodputCause::restore, before.cap, after.cap, std::nullopt};
  }
  return std::nullopt;
}

std::optional<GoodputChange> GoodputChange::afterRelax(const GoodputEstimator& before,
                                                       const GoodputEstimator& after) {
  const GoodputCause rise = before.warming ? GoodputCause::warmRise : GoodputCause::relax;
  if (!before.cap && !after.cap) return std::nullopt;
  if (!before.cap) return GoodputChange{rise, std::nullopt, after.cap, std::nullopt};
  if (!after.cap) return GoodputChange{GoodputCause::release, before.cap, std::nullopt, std::nullopt};
  if (*before.cap == *after.cap) return std::nullopt;
  return GoodputChange{rise, before.cap, after.cap, std::nullopt};
}

// ---- GoodputChangeTally ----

GoodputChangeTally GoodputChangeTally::noting(const GoodputChange& change) const {
  GoodputChangeTally next = *this;
  if (!next.segments.empty() && next.segments.back().cause == change.cause) {
    Segment& last = next.segments.back();
    last.count += 1;
    last.toBps = change.toBps;
    if (change.goodputBps) last.goodputBps = change.goodputBps;
    return next;
  }
  if (next.segments.size() >= segmentLimit) return next;
  next.segments.push_back(Segment{change.cause, 1, change.fromBps, change.toBps, change.goodputBps});
  return next;
}

std::string GoodputChangeTally::Segment::text() const {
  std::string out(cause.raw());
  if (count >= 2) out += " " + std::to_string(count) + "×";
  out += " ";
  if (!fromBps && !toBps) {
    out += "sem teto";
  } else if (!fromBps) {
    out += "sem teto → " + kbps(*toBps) + " kbps";
  } else if (!toBps) {
    out += kbps(*fromBps) + " kbps → sem teto";
  } else {
    out += kbps(*fromBps) + " → " + kbps(*toBps) + " kbps";
  }
  if (goodputBps) out += " (goodput " + kbps(*goodputBps) + " kbps)";
  return out;
}

std::optional<std::string> GoodputChangeTally::line(std::string_view device) const {
  if (segments.empty()) return std::nullopt;
  std::string out = "teto do enlace: ";
  out += device;
  for (const auto& s : segments) out += " · " + s.text();
  return out;
}

// ---- FlowLogPacing ----

bool FlowLogPacing::isRoutine(GoodputCause cause) {
  for (auto c : routineCapCauses)
    if (cause == c) return true;
  return false;
}

bool FlowLogPacing::capChangeIsDue(const GoodputChangeTally& tally, std::optional<HostClock::time_point> lastLoggedAt,
                                   HostClock::time_point now) {
  if (tally.isEmpty()) return false;
  for (const auto& s : tally.segments)
    if (!isRoutine(s.cause)) return true;
  if (!lastLoggedAt) return true;
  return HostClock::seconds(now - *lastLoggedAt) >= routineCapInterval;
}

// ---- GoodputSnapshot ----

GoodputSnapshot::GoodputSnapshot(std::string device, std::optional<int64_t> cap, std::optional<int64_t> peak,
                                 bool warming, std::string restore, std::optional<int64_t> pressureAgoMs)
    : device(std::move(device)), cap(cap), peak(peak), warming(warming), restore(std::move(restore)),
      pressureAgoMs(pressureAgoMs) {}

GoodputSnapshot::GoodputSnapshot(std::string device, const GoodputEstimator& e, GoodputEstimator::time_point at)
    : device(std::move(device)), cap(e.cap), peak(e.peak), warming(e.warming) {
  if (!e.restore) {
    restore = "—";
  } else if (e.restore->failed) {
    restore = "falhou";
  } else if (!e.restore->restoredAt) {
    restore = "aberta";
  } else {
    restore = "provada";
  }
  if (e.lastPressureAt) {
    pressureAgoMs = static_cast<int64_t>(std::round(HostClock::seconds(at - *e.lastPressureAt) * 1000.0));
  }
}

std::optional<std::string> GoodputSnapshot::pacingKey() const {
  if (!cap) return std::nullopt;
  return std::string("teto|") + (warming ? "sim" : "não") + "|" + restore;
}

std::string GoodputSnapshot::line() const {
  std::string out = "enlace: " + device + " · teto " + (cap ? kbps(*cap) + " kbps" : std::string("livre"));
  out += " · pico " + (peak ? kbps(*peak) + " kbps" : std::string("—"));
  if (!warming && peak) {
    const auto room = static_cast<int64_t>(static_cast<double>(*peak) * GoodputEstimator::restoreHeadroom);
    out += " · sem prova sobe até " + kbps(room) + " kbps";
  }
  out += std::string(" · aquecendo ") + (warming ? "sim" : "não");
  out += " · restauração " + restore;
  out += " · pressão " + (pressureAgoMs ? "há " + std::to_string(*pressureAgoMs) + " ms" : std::string("—"));
  return out;
}

}  // namespace corvane
