#include "CorvaneCore/Measure/AutoLinks.h"

namespace corvane {

void AutoLinks::setAuto(LinkId link, bool on) {
  std::lock_guard lock(mutex_);
  if (on) {
    state_.try_emplace(link);
  } else {
    state_.erase(link);
  }
}

bool AutoLinks::isAuto(LinkId link) const {
  std::lock_guard lock(mutex_);
  return state_.count(link) != 0;
}

void AutoLinks::noteAck(LinkId link, int64_t seq, const SendLedger& before, const SendLedger& after, double rtt,
                        time_point at) {
  std::lock_guard lock(mutex_);
  auto it = state_.find(link);
  if (it == state_.end()) return;
  it->second = std::move(it->second)
                   .acknowledging(static_cast<uint16_t>(seq), before, after, rtt, maxPlausibleRtt_, at);
}

void AutoLinks::noteTransfer(LinkId link, const TransferSample& sample,
                             const std::function<std::optional<TunnelPath>()>& path, time_point at) {
  if (!isAuto(link)) return;
  const std::optional<TunnelPath> current = path ? path() : std::nullopt;
  std::lock_guard lock(mutex_);
  auto it = state_.find(link);
  if (it == state_.end()) return;  // switched off meanwhile: not re-added
  it->second = std::move(it->second).transferring(sample, current, at);
}

void AutoLinks::notePathChange(LinkId link) {
  std::lock_guard lock(mutex_);
  auto it = state_.find(link);
  if (it != state_.end()) it->second = it->second.noting(RatePathChange::newInterface);
}

void AutoLinks::noteNominal(LinkId link, std::optional<int64_t> nominal) {
  std::lock_guard lock(mutex_);
  auto it = state_.find(link);
  if (it != state_.end()) it->second.nominal = nominal;
}

std::unordered_map<AutoLinks::LinkId, RateReading> AutoLinks::readings(std::span<const LinkId> among,
                                                                       time_point at) const {
  std::unordered_map<LinkId, RateReading> out;
  std::lock_guard lock(mutex_);
  for (LinkId link : among) {
    auto it = state_.find(link);
    if (it != state_.end()) out.insert_or_assign(link, it->second.reading(at));
  }
  return out;
}

void AutoLinks::forget(LinkId link) {
  std::lock_guard lock(mutex_);
  state_.erase(link);
}

std::optional<AutoLinkState> AutoLinks::state(LinkId link) const {
  std::lock_guard lock(mutex_);
  auto it = state_.find(link);
  if (it == state_.end()) return std::nullopt;
  return it->second;
}

}  // namespace corvane
