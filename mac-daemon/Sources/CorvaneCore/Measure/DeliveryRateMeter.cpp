#include "CorvaneCore/Measure/DeliveryRateMeter.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

using time_point = HostClock::time_point;

double deliverySecondsBetween(time_point later, time_point earlier) { return HostClock::seconds(later - earlier); }

// A span in seconds as the least whole number of nanoseconds that an age must stay
// below: for integer ages, `age < limit` then means exactly `age in seconds < span`.
// Ages compare as integers on the per-acknowledgement path.
HostClock::duration ageLimit(double seconds) {
  return std::chrono::ceil<HostClock::duration>(std::chrono::duration<double>(seconds));
}

// The measurement of the samples of `list` for which `include` holds, in list order.
template <class Pred>
std::optional<DeliveryRateMeter::Measure> measure(const TrailingList<DeliverySample>& list, Pred include) {
  std::size_t count = 0;
  int64_t total = 0;
  int64_t largest = 0;
  bool allAppLimited = true;
  time_point since{};
  const DeliverySample* last = nullptr;
  for (const auto& s : list) {
    if (!include(s)) continue;
    since = count == 0 ? s.oldestSentAt : std::min(since, s.oldestSentAt);
    ++count;
    total += s.bytes;
    largest = s.largestFrame;
    allAppLimited &= s.isAppLimited;
    last = &s;
  }
  if (count == 0) return std::nullopt;
  const double span = deliverySecondsBetween(last->ackedAt, since);
  if (count == 1 && largest < DeliveryRateMeter::bigFrame) return std::nullopt;
  if (total < DeliveryRateMeter::minimumBytes) return std::nullopt;
  if (!(span > 0)) return std::nullopt;
  const auto bps = static_cast<int64_t>(std::floor(static_cast<double>(total) * 8.0 / span));
  return DeliveryRateMeter::Measure{bps, last->ackedAt, since, allAppLimited};
}

}  // namespace

std::optional<DeliverySample> DeliverySample::from(std::span<const SendLedger::Entry> acked, time_point ackedAt,
                                                   double rtt, const SendLedger& before, const SendLedger& after,
                                                   bool isAppLimited) {
  if (acked.empty()) return std::nullopt;
  DeliverySample s;
  s.oldestSentAt = acked.front().sentAt;
  for (const auto& e : acked) {
    s.oldestSentAt = std::min(s.oldestSentAt, e.sentAt);
    s.bytes += e.bytes;
    s.largestFrame = std::max(s.largestFrame, e.bytes);
  }
  if (s.bytes <= 0) return std::nullopt;
  for (const auto& e : before.entries) s.backlogBefore += e.bytes;
  s.framesBefore = static_cast<int64_t>(before.entries.size());
  s.drainedAfter = after.entries.empty();
  s.ackedAt = ackedAt;
  s.rtt = rtt;
  s.isAppLimited = isAppLimited;
  return s;
}

void DeliveryRateMeter::record(const DeliverySample& sample) {
  const time_point t = sample.ackedAt;
  static const HostClock::duration windowLimit = ageLimit(window);
  static const HostClock::duration tailLimit = ageLimit(recentSpan);
  static const HostClock::duration gapLimit = ageLimit(drainedGap);
  const auto young = [&](time_point stamp) { return t - stamp < windowLimit; };

  // A drained link that then stayed idle for more than `drainedGap` starts a new stretch.
  const bool fresh = stretch.empty() ||
                     (stretch.back().drainedAfter && sample.oldestSentAt - stretch.back().ackedAt >= gapLimit &&
                      deliverySecondsBetween(sample.oldestSentAt, stretch.back().ackedAt) > drainedGap);
  if (fresh) {
    stretch.clear();
  } else {
    stretch.keepIf([&](const DeliverySample& s) { return young(s.ackedAt); });
  }
  stretch.push_back(sample);

  const auto m = measure(stretch, [](const DeliverySample&) { return true; });
  measures.keepIf([&](const Measure& x) { return young(x.at); });
  if (m) measures.push_back(*m);

  const time_point lastAcked = stretch.back().ackedAt;
  const auto tail = measure(stretch, [&](const DeliverySample& s) { return lastAcked - s.ackedAt < tailLimit; });
  latest = tail ? tail : m;

  recent.keepIf([&](const DeliverySample& s) { return young(s.ackedAt); });
  recent.push_back(sample);
}

int64_t DeliveryRateMeter::deliveredRate(double span, time_point at) const {
  if (!(span > 0)) return 0;
  span = std::min(span, window);
  const HostClock::duration limit = ageLimit(span);
  int64_t sum = 0;
  for (const auto& s : recent) {
    const auto age = at - s.ackedAt;
    if (age >= HostClock::duration::zero() && age < limit) sum += s.bytes;
  }
  return static_cast<int64_t>(std::floor(static_cast<double>(sum) * 8.0 / span));
}

std::optional<int64_t> DeliveryRateMeter::lowerBound(time_point at) const {
  std::optional<int64_t> best;
  static const HostClock::duration windowLimit = ageLimit(window);
  for (const auto& m : measures)
    if (at - m.at < windowLimit) best = std::max(best.value_or(m.bitsPerSecond), m.bitsPerSecond);
  return best;
}

}  // namespace corvane
