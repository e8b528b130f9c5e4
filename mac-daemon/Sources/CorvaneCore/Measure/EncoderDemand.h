#pragma once
// What a tab's video encoder really produces: its rate over the last 2 s of delta
// frames, and a staircase of recent peaks brought back to full resolution. From
// them, the budget and the nominal budget, `ResolutionDemand` gives the resolution
// ladder its demand ratio and whether it may step up.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/Adapt/ResolutionLadder.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Measure/TrailingList.h"

namespace corvane {

struct EncoderDemand {
  struct Frame {
    HostClock::time_point at{};
    int64_t bytes = 0;
    bool operator==(const Frame&) const = default;
  };
  struct Peak {
    HostClock::time_point at{};
    double fullScaleBps = 0;
    bool operator==(const Peak&) const = default;
  };

  TrailingList<Frame> frames;  // delta frames of the last 2 s, oldest first
  std::vector<Peak> peaks;     // oldest first, strictly decreasing in value

  static constexpr double window = 2.0;
  static constexpr double minimumCover = 1.0;
  static constexpr double riseMemory = 120.0;
  static constexpr double peakSpacing = 1.0;

  // After one encoded frame; `scale` is the fraction of full width being captured.
  EncoderDemand noting(int64_t bytes, bool keyframe, HostClock::time_point at, double scale) const& {
    EncoderDemand d = *this;
    d.note(bytes, keyframe, at, scale);
    return d;
  }
  EncoderDemand noting(int64_t bytes, bool keyframe, HostClock::time_point at, double scale) && {
    note(bytes, keyframe, at, scale);
    return std::move(*this);
  }
  // Bits per second over the frames recent at `at`; nothing when they span under 1 s.
  std::optional<int64_t> bitsPerSecond(HostClock::time_point at) const;
  // The largest remembered full-scale peak younger than 120 s.
  std::optional<double> fullScalePeak(HostClock::time_point at) const;

  bool operator==(const EncoderDemand&) const = default;

 private:
  void note(int64_t bytes, bool keyframe, HostClock::time_point at, double scale);
  void remember(const Peak& p, HostClock::time_point at);
};

struct ResolutionDemand {
  double ratio = 1;
  bool mayRise = true;
  std::optional<int64_t> encodedBps;
  double budgetRatio = 1;

  static constexpr double bindingShare = 0.85;

  static ResolutionDemand reading(std::optional<int64_t> encodedBps, int64_t budget, int64_t nominal,
                                  const ResolutionLadder& ladder, std::optional<double> fullScalePeak);
  // "bitrate efetivo a 62 % do orçamento · encoder 1234 kbps"
  std::string text() const;

  bool operator==(const ResolutionDemand&) const = default;
};

}  // namespace corvane
