#include "CorvaneCore/Adapt/BitrateLadder.h"

#include <algorithm>

namespace corvane {

namespace {
int64_t clampIndex(int64_t i) { return std::clamp<int64_t>(i, 0, BitrateLadder::lastIndex); }
double since(HostClock::time_point now, HostClock::time_point then) { return HostClock::seconds(now - then); }
}  // namespace

BitrateLadder::BitrateLadder(int64_t maximum, int64_t index, std::optional<time_point> pressureSince,
                             std::optional<time_point> cleanSince, std::optional<Restore> restore)
    : maximum_(maximum), index_(clampIndex(index)), pressureSince_(pressureSince), cleanSince_(cleanSince),
      restore_(restore) {}

std::optional<int> BitrateLadder::fpsCap() const {
  double f = factor();
  if (f <= thirdRateBelow) return 20;
  if (f <= halfRateBelow) return 30;
  return std::nullopt;
}

BitrateLadder::Restore BitrateLadder::openEpisode(time_point at) const {
  if (restore_) {
    time_point ref = restore_->restoredAt.value_or(restore_->openedAt);
    if (since(at, ref) < spikeWindow) return *restore_;
  }
  return Restore{index_, index_, at, std::nullopt, false};
}

BitrateLadder BitrateLadder::observing(bool pressure, time_point at) const {
  if (pressure) return observingPressure(at);
  return observingClean(at).settlingRestore(at);
}

BitrateLadder BitrateLadder::observingPressure(time_point at) const {
  time_point start = pressureSince_.value_or(at);
  double held = since(at, start);
  Restore episode = openEpisode(at);
  if (held >= spikeTolerance && !episode.failed && episode.restoredAt && since(at, *episode.restoredAt) < restoreGuard) {
    Restore failed = episode;
    failed.failed = true;
    return BitrateLadder(maximum_, std::max(index_, episode.low), start, std::nullopt, failed);
  }
  if (index_ <= lastIndex - 1 && held >= stepDownAfter) {
    return BitrateLadder(maximum_, index_ + 1, at, std::nullopt, episode);
  }
  return BitrateLadder(maximum_, index_, start, held < spikeTolerance ? cleanSince_ : std::nullopt, episode);
}

BitrateLadder BitrateLadder::observingClean(time_point at) const {
  time_point cleanStart = cleanSince_.value_or(at);
  if (restore_ && !restore_->failed && !restore_->restoredAt && restore_->index < index_ &&
      since(at, cleanStart) >= restoreAfter) {
    Restore restored{restore_->index, index_, restore_->openedAt, at, false};
    return BitrateLadder(maximum_, restore_->index, std::nullopt, at, restored);
  }
  if (index_ > 0 && since(at, cleanStart) >= stepUpAfter) {
    return BitrateLadder(maximum_, index_ - 1, std::nullopt, at, restore_);
  }
  return BitrateLadder(maximum_, index_, std::nullopt, cleanStart, restore_);
}

BitrateLadder BitrateLadder::settlingRestore(time_point at) const {
  if (!restore_) return *this;
  BitrateLadder out = *this;
  if (restore_->failed || !restore_->restoredAt) {
    if (!(restore_->index < index_)) out.restore_.reset();
  } else if (since(at, *restore_->restoredAt) >= restoreGuard) {
    out.restore_.reset();
  }
  return out;
}

}  // namespace corvane
