#pragma once
// One closed second of a tab as the resolution ladder judges it: the frame
// counts of the second and a few flags from the judged viewers' readings, with
// whether the second was tight, healthy, carried or neutral, and whether it
// proves the current step too large.
#include <cstdint>
#include <optional>
#include <span>

#include "CorvaneCore/Auto/AutoTabInputs.h"
#include "CorvaneCore/HostClock.h"

namespace corvane {

// The frames of a tab counted during one second.
struct AutoSecondCounts {
  int64_t fresh = 0;            // new frames the capture produced
  int64_t delivered = 0;        // frames that went out
  int64_t heldByAdmission = 0;  // frames the admission held back
  int64_t noData = 0;           // encoder submissions that returned nothing
  int64_t submitted = 0;        // encoder submissions
  bool operator==(const AutoSecondCounts&) const = default;
};

struct AutoLadderSecond {
  using time_point = HostClock::time_point;

  time_point at{};  // end of the second
  int64_t fresh = 0;
  int64_t delivered = 0;
  int64_t heldByAdmission = 0;
  int64_t noData = 0;
  int64_t submitted = 0;
  bool isQpFree = false;
  bool hasLockedPeak = false;  // some judged reading has a peak
  bool isDelayNormal = true;   // every judged reading's delay is normal
  std::optional<double> estimate;  // bits per second, > 0: smallest among the bottleneck links
  double queueAge = 0;             // seconds, ≥ 0
  bool isEstimateSettled = true;
  bool isPaceUnderTheFloor = false;
  bool isDelayOverused = false;
  std::optional<double> capacity;  // bits per second, > 0
  bool hasViewerOutside = false;   // a watching viewer is outside the holding set

  AutoLadderSecond() = default;
  // Negative counts become 0, a queue age that is negative or not finite 0, and an
  // estimate or capacity that is not finite and above 0 absent.
  AutoLadderSecond(time_point at, int64_t fresh, int64_t delivered, int64_t heldByAdmission, int64_t noData,
                   int64_t submitted, bool isQpFree, bool hasLockedPeak, bool isDelayNormal,
                   std::optional<double> estimate, double queueAge, bool isEstimateSettled, bool isPaceUnderTheFloor,
                   bool isDelayOverused, std::optional<double> capacity, bool hasViewerOutside);

  static AutoLadderSecond closing(const AutoSecondCounts& counts, time_point at, bool isQpFree,
                                  std::span<const AutoTabInputs::Viewer> viewers);

  std::optional<double> failureRate() const;  // the larger of estimate and capacity
  bool isMotion() const;
  double cadence() const;
  double noDataShare() const;
  double networkLossShare() const;
  bool isQueueStuck() const;
  bool isTight() const;
  bool provesTheStep() const;
  bool isHealthy() const;
  bool isCarried() const;
  bool isNeutral() const;

  bool operator==(const AutoLadderSecond&) const = default;

 private:
  bool lostCadenceToTheNetwork() const;
};

}  // namespace corvane
