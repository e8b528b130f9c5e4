#pragma once
// How to send the sharp still of a resting tab so that it fits what the link carries: at full
// quality, at a coarser quantiser scaled to the link, as a probe after repeated postponements, or
// not yet; and the per-tab memory of earlier refresh sizes that the choice estimates from.
#include <cstdint>
#include <optional>

namespace corvane {

struct StillRefreshSize {
  int64_t bytes = 0;
  int64_t qp = 0;
  bool operator==(const StillRefreshSize&) const = default;
};

struct StillRefreshLink {
  std::optional<int64_t> estimateBitsPerSecond;
  bool isLinkBound = false;
  bool isQueueEmpty = false;
  bool isDelayNormal = false;
  bool operator==(const StillRefreshLink&) const = default;
};

struct StillRefreshMemory {
  std::optional<StillRefreshSize> lastRefresh;
  std::optional<int64_t> openingIdrBytes;
  int64_t postponedInARow = 0;

  static StillRefreshMemory empty() { return {}; }
  StillRefreshMemory notingResolutionChange() const;
  StillRefreshMemory notingOpeningIdr(int64_t bytes) const;
  StillRefreshMemory notingRefresh(const StillRefreshSize& size) const;
  StillRefreshMemory notingPostponed() const;
  bool operator==(const StillRefreshMemory&) const = default;
};

struct StillRefreshFit {
  enum Kind : uint8_t { scaled, probe, full, postpone };
  Kind kind = postpone;
  int64_t qp = 0;       // scaled and probe
  double factor = 0;    // scaled and probe

  static constexpr int64_t fullQP = 20;
  static constexpr double fullFactor = 4;
  static constexpr double budgetSeconds = 0.3;
  static constexpr double qpPerHalving = 6;
  static constexpr double openingFactor = 2.5;
  static constexpr int64_t unknownRefreshBytes = 150'000;
  static constexpr int64_t probeAfter = 3;
  static constexpr double probeSeconds = 1;
  static constexpr int64_t maxQP = 51;

  static StillRefreshFit choose(const StillRefreshLink& link, const StillRefreshMemory& memory, int64_t presetQP);
  static double factorFor(int64_t qp);

  bool operator==(const StillRefreshFit&) const = default;
};

}  // namespace corvane
