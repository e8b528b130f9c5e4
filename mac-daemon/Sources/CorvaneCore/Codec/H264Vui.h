#pragma once
// The colour and timing an H.264 sequence parameter set's video usability
// information says, and the same set with its timing taken out: a stream whose
// pictures come only when something changes has no picture rate to announce,
// and an encoder that writes one (x264 always does, and marks it fixed unless
// it may hold a picture back) gets it removed from its set.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvane {
class RbspBits;
}

namespace corvane::H264Vui {

struct Fields {
  bool present = false;
  bool signalType = false;
  uint32_t videoFormat = 5;  // 5: unspecified
  bool fullRange = false;
  bool colourDescription = false;
  uint32_t primaries = 2, transfer = 2, matrix = 2;  // 2: unspecified
  bool timing = false;
  uint32_t unitsInTick = 0, timeScale = 0;
  bool fixedFrameRate = false;

  bool operator==(const Fields&) const = default;
};

// What an SPS says before its VUI.
struct Head {
  uint64_t chroma = 1;  // chroma_format_idc
  bool separatePlanes = false;
  uint64_t widthMbs = 0;     // picture width in macroblocks
  uint64_t heightUnits = 0;  // picture height in map units
  bool frameMbsOnly = true;
  uint64_t crop[4] = {0, 0, 0, 0};  // left, right, top, bottom, in cropping units
};
// Reads an SPS's payload (after its header byte) up to its
// vui_parameters_present_flag; nothing when its fields are out of range.
std::optional<Head> readHead(RbspBits& bits);

// Of an SPS NAL unit (its header byte first); nothing when it does not read.
std::optional<Fields> of(std::span<const uint8_t> sps);
// The SPS NAL unit without timing in its VUI, everything else as it was; the
// set unchanged when it has none, nothing when it does not read.
std::optional<std::vector<uint8_t>> withoutTiming(std::span<const uint8_t> sps);

}  // namespace corvane::H264Vui
