#pragma once
// One compressed picture as the viewer server sends it.
#include <cstdint>
#include <vector>

#include "CorvaneCore/Codec/VideoCodec.h"

namespace corvane {

struct EncodedVideoFrame {
  // Every NAL unit preceded by its length as a 4-byte big-endian integer.
  std::vector<uint8_t> data;
  bool isKeyframe = false;
  // The codec's parameter sets (VPS/SPS/PPS), without length prefix, in
  // format-description order; filled for keyframes only.
  std::vector<std::vector<uint8_t>> parameterSets;
  int64_t width = 0;
  int64_t height = 0;
  VideoCodec codec = VideoCodec::h264;
};

}  // namespace corvane
