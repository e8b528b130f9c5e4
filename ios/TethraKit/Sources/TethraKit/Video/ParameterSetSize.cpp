#include "TethraKit/Video/ParameterSetSize.h"

#include <span>

namespace tethra {

namespace {

// Bits of a NAL unit's payload with the emulation-prevention bytes taken out.
class Bits {
 public:
  explicit Bits(std::span<const uint8_t> nal) {
    int zeros = 0;
    for (uint8_t b : nal) {
      if (zeros >= 2 && b == 3) {
        zeros = 0;
        continue;
      }
      zeros = b == 0 ? zeros + 1 : 0;
      rbsp_.push_back(b);
    }
  }
  bool ok() const { return ok_; }
  uint64_t u(int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | bit();
    return v;
  }
  // Unsigned exp-Golomb; more than 31 leading zeros is malformed for these fields.
  uint64_t ue() {
    int zeros = 0;
    while (ok_ && bit() == 0)
      if (++zeros > 31) ok_ = false;
    if (!ok_) return 0;
    return ((uint64_t(1) << zeros) - 1) + u(zeros);
  }
  int64_t se() {
    const uint64_t k = ue();
    return (k & 1) ? int64_t((k + 1) / 2) : -int64_t(k / 2);
  }
  void skip(int n) { (void)u(n); }

 private:
  uint64_t bit() {
    if (pos_ >= rbsp_.size() * 8) {
      ok_ = false;
      return 0;
    }
    const uint64_t b = (rbsp_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
    ++pos_;
    return b;
  }
  std::vector<uint8_t> rbsp_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

std::optional<VideoPixelSize> h264Size(std::span<const uint8_t> nal) {
  Bits b(nal.subspan(1));
  const auto profile = b.u(8);
  b.skip(16);  // constraint flags, level
  b.ue();      // seq_parameter_set_id
  uint64_t chroma = 1;
  bool separate = false;
  switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135: {
      chroma = b.ue();
      if (chroma == 3) separate = b.u(1);
      b.ue();
      b.ue();      // bit depths
      b.skip(1);   // qpprime_y_zero_transform_bypass
      if (b.u(1)) {  // scaling matrices
        for (int i = 0; i < (chroma == 3 ? 12 : 8) && b.ok(); ++i) {
          if (!b.u(1)) continue;
          int64_t last = 8, next = 8;
          for (int j = 0; j < (i < 6 ? 16 : 64) && b.ok(); ++j) {
            if (next != 0) next = (last + b.se() + 256) % 256;
            last = next == 0 ? last : next;
          }
        }
      }
      break;
    }
    default: break;
  }
  b.ue();  // log2_max_frame_num_minus4
  const auto pocType = b.ue();
  if (pocType == 0) {
    b.ue();
  } else if (pocType == 1) {
    b.skip(1);
    b.se();
    b.se();
    const auto n = b.ue();
    if (n > 255) return std::nullopt;
    for (uint64_t i = 0; i < n && b.ok(); ++i) b.se();
  }
  b.ue();      // max_num_ref_frames
  b.skip(1);   // gaps_in_frame_num_value_allowed
  const auto widthMbs = b.ue() + 1;
  const auto heightUnits = b.ue() + 1;
  const bool frameMbsOnly = b.u(1);
  if (!frameMbsOnly) b.skip(1);
  b.skip(1);  // direct_8x8_inference
  uint64_t left = 0, right = 0, top = 0, bottom = 0;
  if (b.u(1)) {
    left = b.ue();
    right = b.ue();
    top = b.ue();
    bottom = b.ue();
  }
  if (!b.ok() || chroma > 3) return std::nullopt;
  const uint64_t arrayType = separate ? 0 : chroma;
  const uint64_t subW = (arrayType == 1 || arrayType == 2) ? 2 : 1;
  const uint64_t subH = arrayType == 1 ? 2 : 1;
  const uint64_t fieldFactor = frameMbsOnly ? 1 : 2;
  const uint64_t cropX = arrayType == 0 ? 1 : subW;
  const uint64_t cropY = (arrayType == 0 ? 1 : subH) * fieldFactor;
  const int64_t w = int64_t(widthMbs * 16) - int64_t(cropX * (left + right));
  const int64_t h = int64_t(fieldFactor * heightUnits * 16) - int64_t(cropY * (top + bottom));
  return VideoPixelSize{double(w), double(h)};
}

std::optional<VideoPixelSize> hevcSize(std::span<const uint8_t> nal) {
  if (nal.size() < 2) return std::nullopt;
  Bits b(nal.subspan(2));
  b.skip(4);  // sps_video_parameter_set_id
  const auto subLayers = int(b.u(3));
  b.skip(1);  // temporal_id_nesting
  b.skip(96);  // general profile, tier and level
  std::vector<std::pair<bool, bool>> present;
  for (int i = 0; i < subLayers; ++i) {
    const bool profile = b.u(1);
    const bool level = b.u(1);
    present.emplace_back(profile, level);
  }
  if (subLayers > 0)
    for (int i = subLayers; i < 8; ++i) b.skip(2);
  for (auto [profile, level] : present) {
    if (profile) b.skip(88);
    if (level) b.skip(8);
  }
  b.ue();  // sps_seq_parameter_set_id
  const auto chroma = b.ue();
  if (chroma == 3) b.skip(1);
  const auto w = b.ue();
  const auto h = b.ue();
  uint64_t left = 0, right = 0, top = 0, bottom = 0;
  if (b.u(1)) {
    left = b.ue();
    right = b.ue();
    top = b.ue();
    bottom = b.ue();
  }
  if (!b.ok() || chroma > 3) return std::nullopt;
  const uint64_t subW = (chroma == 1 || chroma == 2) ? 2 : 1;
  const uint64_t subH = chroma == 1 ? 2 : 1;
  return VideoPixelSize{double(int64_t(w) - int64_t(subW * (left + right))),
                        double(int64_t(h) - int64_t(subH * (top + bottom)))};
}

}  // namespace

std::optional<VideoPixelSize> ParameterSetSize::of(const std::vector<std::vector<uint8_t>>& sets, bool hevc) {
  for (const auto& set : sets) {
    if (set.empty()) continue;
    const bool isSps = hevc ? ((set[0] >> 1) & 0x3F) == 33 : (set[0] & 0x1F) == 7;
    if (!isSps) continue;
    auto size = hevc ? hevcSize(set) : h264Size(set);
    if (!size || size->width < 1 || size->height < 1 || size->width > largestSide || size->height > largestSide)
      return std::nullopt;
    return size;
  }
  return std::nullopt;
}

}  // namespace tethra
