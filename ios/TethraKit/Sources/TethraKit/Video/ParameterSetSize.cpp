#include "TethraKit/Video/ParameterSetSize.h"

#include <span>

#include "CorvaneCore/Codec/H264Vui.h"
#include "CorvaneCore/Codec/RbspBits.h"

namespace tethra {

namespace {

using Bits = corvane::RbspBits;

std::optional<VideoPixelSize> h264Size(std::span<const uint8_t> nal) {
  Bits b(nal.subspan(1));
  const auto head = corvane::H264Vui::readHead(b);
  if (!head || !b.ok()) return std::nullopt;
  const uint64_t chroma = head->chroma;
  const bool separate = head->separatePlanes;
  const uint64_t widthMbs = head->widthMbs, heightUnits = head->heightUnits;
  const bool frameMbsOnly = head->frameMbsOnly;
  const uint64_t left = head->crop[0], right = head->crop[1], top = head->crop[2], bottom = head->crop[3];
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
