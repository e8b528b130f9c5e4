#pragma once
// H.264 parameter sets for a stream of a given size, written bit by bit (a
// baseline sequence parameter set with no cropping, and a picture parameter
// set), so the view tests can configure a renderer without an encoder; and
// decoded pictures of one colour to hand its layer.
#include <cstdint>
#include <vector>

#include "TethraKit/Video/VideoFrameDecoder.h"

namespace uitest {

class BitWriter {
 public:
  void bit(bool b) {
    if (used_ == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= uint8_t(0x80 >> used_);
    used_ = (used_ + 1) % 8;
  }
  void bits(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bit((value >> i) & 1);
  }
  // Unsigned exponential-Golomb.
  void ue(uint32_t v) {
    const uint32_t x = v + 1;
    int n = 0;
    while ((x >> n) > 1) ++n;
    bits(0, n);
    bits(x, n + 1);
  }
  std::vector<uint8_t> finish() {
    bit(true);  // the stop bit; the rest of the byte stays zero
    return bytes_;
  }

 private:
  std::vector<uint8_t> bytes_;
  int used_ = 0;
};

// `width` and `height` are multiples of 16.
inline std::vector<std::vector<uint8_t>> h264Sets(uint32_t width, uint32_t height) {
  BitWriter sps;
  sps.bits(0x67, 8);    // NAL header: sequence parameter set
  sps.bits(66, 8);      // baseline profile
  sps.bits(0xC0, 8);    // constraint flags
  sps.bits(30, 8);      // level 3.0
  sps.ue(0);            // seq_parameter_set_id
  sps.ue(0);            // log2_max_frame_num_minus4
  sps.ue(2);            // pic_order_cnt_type
  sps.ue(1);            // max_num_ref_frames
  sps.bit(false);       // gaps_in_frame_num_value_allowed_flag
  sps.ue(width / 16 - 1);
  sps.ue(height / 16 - 1);
  sps.bit(true);        // frame_mbs_only_flag
  sps.bit(true);        // direct_8x8_inference_flag
  sps.bit(false);       // frame_cropping_flag
  sps.bit(false);       // vui_parameters_present_flag
  return {sps.finish(), {0x68, 0xCE, 0x38, 0x80}};
}

// A decoded picture of `width` × `height` in one opaque colour.
inline tethra::DecodedPicture solidPicture(int64_t width, int64_t height, uint8_t red, uint8_t green, uint8_t blue) {
  tethra::DecodedPicture p;
  p.width = width;
  p.height = height;
  p.rgba.resize(std::size_t(width * height * 4));
  for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
    p.rgba[i] = red;
    p.rgba[i + 1] = green;
    p.rgba[i + 2] = blue;
    p.rgba[i + 3] = 255;
  }
  return p;
}

}  // namespace uitest
