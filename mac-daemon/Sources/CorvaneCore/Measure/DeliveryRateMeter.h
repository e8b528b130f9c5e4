#pragma once
// How fast a link really delivers video: one `DeliverySample` per acknowledgement,
// kept by `DeliveryRateMeter`, which measures the rate over the current stretch
// (the acknowledgements since the link last ran dry and stayed idle), the rate
// delivered over a recent span, and the best measurement of the last 10 s.
// Plain values; `meter = std::move(meter).recording(s)` reuses the meter's storage.
#include <cstdint>
#include <optional>
#include <span>

#include "CorvaneCore/Adapt/SendLedger.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Measure/TrailingList.h"

namespace corvane {

struct DeliverySample {
  int64_t bytes = 0;          // bytes of the frames this acknowledgement confirmed (> 0)
  int64_t largestFrame = 0;   // bytes of the largest of them
  HostClock::time_point oldestSentAt{};
  HostClock::time_point ackedAt{};
  double rtt = 0;             // seconds
  int64_t backlogBefore = 0;  // bytes unacknowledged just before (confirmed frames included)
  int64_t framesBefore = 0;   // frames unacknowledged just before
  bool drainedAfter = false;  // nothing left unacknowledged after it
  bool isAppLimited = false;  // the sender, not the link, bounded the flow

  // Nothing when the acknowledgement confirms no frame or no byte.
  static std::optional<DeliverySample> from(std::span<const SendLedger::Entry> acked, HostClock::time_point ackedAt,
                                            double rtt, const SendLedger& before, const SendLedger& after,
                                            bool isAppLimited);

  bool operator==(const DeliverySample&) const = default;
};

struct DeliveryRateMeter {
  struct Measure {
    int64_t bitsPerSecond = 0;
    HostClock::time_point at{};     // ackedAt of the last sample measured
    HostClock::time_point since{};  // earliest oldestSentAt among the samples measured
    bool isAppLimited = false;      // every sample measured was application-limited
    bool operator==(const Measure&) const = default;
  };

  TrailingList<DeliverySample> stretch;
  TrailingList<DeliverySample> recent;
  TrailingList<Measure> measures;
  std::optional<Measure> latest;

  static constexpr double window = 10.0;
  static constexpr double recentSpan = 2.0;
  static constexpr int64_t minimumBytes = 16'000;
  static constexpr int64_t bigFrame = 32'000;
  static constexpr double drainedGap = 0.1;

  DeliveryRateMeter recording(const DeliverySample& sample) const& {
    DeliveryRateMeter m = *this;
    m.record(sample);
    return m;
  }
  DeliveryRateMeter recording(const DeliverySample& sample) && {
    record(sample);
    return std::move(*this);
  }

  // Bits per second delivered during the `span` seconds before `at` (span cut to 10 s).
  int64_t deliveredRate(double span, HostClock::time_point at) const;
  // The highest measurement of the last 10 s.
  std::optional<int64_t> lowerBound(HostClock::time_point at) const;
  std::optional<int64_t> recentRate() const {
    return latest ? std::optional<int64_t>(latest->bitsPerSecond) : std::nullopt;
  }
  // The meter without its measurement history.
  DeliveryRateMeter clearingFilter() const& {
    DeliveryRateMeter m = *this;
    m.measures.clear();
    return m;
  }
  DeliveryRateMeter clearingFilter() && {
    measures.clear();
    return std::move(*this);
  }

  bool operator==(const DeliveryRateMeter&) const = default;

 private:
  void record(const DeliverySample& sample);
};

}  // namespace corvane
