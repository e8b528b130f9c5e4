#include "CorvaneCore/Codec/H264Vui.h"

#include "CorvaneCore/Codec/RbspBits.h"

namespace corvane::H264Vui {
namespace {

constexpr int timingBits = 32 + 32 + 1;  // num_units_in_tick, time_scale, fixed_frame_rate_flag

// The fields, and where timing_info_present_flag sits in the RBSP.
struct Read {
  Fields fields;
  std::size_t timingFlagAt = 0;
};

std::optional<Read> read(RbspBits& b) {
  Read out;
  Fields& v = out.fields;
  if (!readHead(b)) return std::nullopt;
  v.present = b.u(1) != 0;
  if (v.present) {
    if (b.u(1) && b.u(8) == 255) b.skip(32);  // aspect_ratio_idc, extended SAR
    if (b.u(1)) b.skip(1);                    // overscan
    v.signalType = b.u(1) != 0;
    if (v.signalType) {
      v.videoFormat = uint32_t(b.u(3));
      v.fullRange = b.u(1) != 0;
      v.colourDescription = b.u(1) != 0;
      if (v.colourDescription) {
        v.primaries = uint32_t(b.u(8));
        v.transfer = uint32_t(b.u(8));
        v.matrix = uint32_t(b.u(8));
      }
    }
    if (b.u(1)) {  // chroma sample location
      b.ue();
      b.ue();
    }
    out.timingFlagAt = b.position();
    v.timing = b.u(1) != 0;
    if (v.timing) {
      v.unitsInTick = uint32_t(b.u(32));
      v.timeScale = uint32_t(b.u(32));
      v.fixedFrameRate = b.u(1) != 0;
    }
  }
  if (!b.ok()) return std::nullopt;
  return out;
}

bool bitAt(const std::vector<uint8_t>& bytes, std::size_t i) { return (bytes[i / 8] >> (7 - i % 8)) & 1; }

}  // namespace

std::optional<Head> readHead(RbspBits& b) {
  Head h;
  const uint64_t profile = b.u(8);
  b.skip(16);  // constraint flags, level
  b.ue();      // seq_parameter_set_id
  switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135:
      h.chroma = b.ue();
      if (h.chroma == 3) h.separatePlanes = b.u(1) != 0;
      b.ue();     // bit depths
      b.ue();
      b.skip(1);  // qpprime_y_zero_transform_bypass_flag
      if (b.u(1)) {  // scaling matrices
        for (int i = 0; i < (h.chroma == 3 ? 12 : 8) && b.ok(); ++i) {
          if (!b.u(1)) continue;
          int64_t last = 8, next = 8;
          for (int j = 0; j < (i < 6 ? 16 : 64) && b.ok(); ++j) {
            if (next != 0) next = (last + b.se() + 256) % 256;
            last = next == 0 ? last : next;
          }
        }
      }
      break;
    default: break;
  }
  b.ue();  // log2_max_frame_num_minus4
  const uint64_t pocType = b.ue();
  if (pocType == 0) {
    b.ue();
  } else if (pocType == 1) {
    b.skip(1);
    b.se();
    b.se();
    const uint64_t n = b.ue();
    if (n > 255) return std::nullopt;
    for (uint64_t i = 0; i < n && b.ok(); ++i) b.se();
  }
  b.ue();     // max_num_ref_frames
  b.skip(1);  // gaps_in_frame_num_value_allowed_flag
  h.widthMbs = b.ue() + 1;
  h.heightUnits = b.ue() + 1;
  h.frameMbsOnly = b.u(1) != 0;
  if (!h.frameMbsOnly) b.skip(1);  // mb_adaptive_frame_field_flag
  b.skip(1);                       // direct_8x8_inference_flag
  if (b.u(1))
    for (auto& c : h.crop) c = b.ue();
  if (h.chroma > 3) return std::nullopt;
  return h;
}

std::optional<Fields> of(std::span<const uint8_t> sps) {
  if (sps.size() < 2 || (sps[0] & 0x1F) != 7) return std::nullopt;
  RbspBits b(sps.subspan(1));
  const auto r = read(b);
  if (!r) return std::nullopt;
  return r->fields;
}

std::optional<std::vector<uint8_t>> withoutTiming(std::span<const uint8_t> sps) {
  if (sps.size() < 2 || (sps[0] & 0x1F) != 7) return std::nullopt;
  RbspBits b(sps.subspan(1));
  const auto r = read(b);
  if (!r) return std::nullopt;
  if (!r->fields.timing) return std::vector<uint8_t>(sps.begin(), sps.end());
  const auto& rbsp = b.rbsp();
  // The payload ends before its stop bit: the last bit set.
  std::size_t end = rbsp.size() * 8;
  while (end > 0 && !bitAt(rbsp, end - 1)) --end;
  const std::size_t resume = r->timingFlagAt + 1 + timingBits;
  if (end == 0 || end - 1 < resume) return std::nullopt;
  std::vector<uint8_t> out;
  std::size_t written = 0;
  auto put = [&](bool bit) {
    if (written % 8 == 0) out.push_back(0);
    if (bit) out.back() |= uint8_t(0x80 >> (written % 8));
    ++written;
  };
  for (std::size_t i = 0; i < r->timingFlagAt; ++i) put(bitAt(rbsp, i));
  put(false);  // timing_info_present_flag
  for (std::size_t i = resume; i < end - 1; ++i) put(bitAt(rbsp, i));
  put(true);  // rbsp_stop_one_bit, then zeros to the byte's end
  std::vector<uint8_t> nal{sps[0]};
  const auto body = RbspBits::escaped(out);
  nal.insert(nal.end(), body.begin(), body.end());
  return nal;
}

}  // namespace corvane::H264Vui
