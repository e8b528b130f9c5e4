#pragma once
// The picture size a stream's sequence parameter set announces (after its
// cropping window), read from the H.264 or HEVC parameter sets of a videoConfig
// frame, so that a format knows its dimensions before any picture is decoded.
#include <cstdint>
#include <optional>
#include <vector>

#include "TethraKit/Video/PlayoutClock.h"

namespace tethra {

struct ParameterSetSize {
  static constexpr int64_t largestSide = 16'384;
  // Nothing when no sequence parameter set reads or a side is below 1 or above 16,384.
  static std::optional<VideoPixelSize> of(const std::vector<std::vector<uint8_t>>& parameterSets, bool hevc);
};

}  // namespace tethra
