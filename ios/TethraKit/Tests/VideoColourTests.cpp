// The colours of the Mac's windows through the host's encoders and the kit's
// decoder: the kit converts from the matrix and range each stream says, so
// the stand-in's buttons come back as the Mac drew them on both codecs (the
// host's say BT.709), and from another encoder's stream that says BT.709.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
#include <x264.h>
}

#include "CorvaneEngine/Video/CompressionBackend.h"
#include "CorvaneEngine/Video/VideoEncoder.h"
#include "TethraKit/Video/VideoFrameDecoder.h"

namespace videocolourtest {

struct Rgb {
  int r, g, b;
};

// The stand-in's green zoom button and its close button's red, side by side
// over the whole picture (each half wider than a macroblock or coding tree).
constexpr Rgb kGreen{40, 200, 64};
constexpr Rgb kRed{255, 94, 87};
constexpr int kWidth = 640;
constexpr int kHeight = 360;

corvane::PixelBuffer halves() {
  auto p = corvane::PixelBuffer::make(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const Rgb c = x < kWidth / 2 ? kGreen : kRed;
      uint8_t* d = p.mutableBytes() + std::size_t(y) * p.stride + std::size_t(x) * 4;
      d[0] = uint8_t(c.b), d[1] = uint8_t(c.g), d[2] = uint8_t(c.r), d[3] = 255;
    }
  return p;
}

// The first picture of a session of `codec`, as the host sends it.
std::optional<corvane::EncodedSample> firstPicture(corvane::VideoCodec codec) {
  auto created = corvane::makeSoftwareCompressionBackend()->create(kWidth, kHeight, codec);
  if (!created.session) return std::nullopt;
  auto& session = *created.session;
  corvane::VideoEncoder::SessionSpec spec;
  spec.key = {kWidth, kHeight, codec};
  spec.bitrate = 4'000'000;
  spec.fps = 30;
  if (session.setProperties(corvane::VideoEncoder::properties(spec)) != 0) return std::nullopt;
  session.prepareToEncodeFrames();
  std::optional<corvane::EncodedSample> out;
  session.encodeFrame(halves(), corvane::HostClock::now(), 30, true,
                      [&](int32_t, std::optional<corvane::EncodedSample> sample) { out = std::move(sample); });
  session.invalidate();
  return out;
}

// Within `off` of `want` in each channel at the centre row's column `x`.
void expectNear(const std::vector<uint8_t>& px, std::size_t channels, int x, Rgb want, int off) {
  const uint8_t* got = &px[(std::size_t(kHeight / 2) * kWidth + std::size_t(x)) * channels];
  EXPECT_LE(std::abs(got[0] - want.r), off) << "red " << int(got[0]) << " for " << want.r;
  EXPECT_LE(std::abs(got[1] - want.g), off) << "green " << int(got[1]) << " for " << want.g;
  EXPECT_LE(std::abs(got[2] - want.b), off) << "blue " << int(got[2]) << " for " << want.b;
}

TEST(VideoColour, TheStandInsButtonColoursComeBackThroughTheKitOnBothCodecs) {
  for (auto codec : {corvane::VideoCodec::h264, corvane::VideoCodec::hevc}) {
    SCOPED_TRACE(std::string(corvane::VideoCodecs::rawValue(codec)));
    auto sample = firstPicture(codec);
    ASSERT_TRUE(sample);
    std::vector<std::vector<uint8_t>> sets;
    for (const auto& s : sample->parameterSets) {
      ASSERT_TRUE(s);
      sets.push_back(*s);
    }
    tethra::VideoFrameDecoder decoder;
    ASSERT_TRUE(decoder.configure(sets, codec == corvane::VideoCodec::hevc));
    for (auto layout : {tethra::PixelLayout::rgb, tethra::PixelLayout::rgba}) {
      const auto picture = decoder.decode(sample->data, true, layout);
      ASSERT_TRUE(picture) << decoder.lastError();
      ASSERT_EQ(picture->width, kWidth);
      const auto& px = layout == tethra::PixelLayout::rgb ? picture->rgb : picture->rgba;
      const std::size_t channels = layout == tethra::PixelLayout::rgb ? 3 : 4;
      expectNear(px, channels, kWidth / 4, kGreen, 1);
      expectNear(px, channels, kWidth * 3 / 4, kRed, 1);
    }
  }
}

// Another encoder's H.264 keyframe of the halves, converted with the BT.709
// matrix into the limited range and saying so: the kit reads it back with
// that matrix, not with BT.601.
TEST(VideoColour, AStreamThatSaysBT709IsReadWithBT709) {
  x264_param_t param;
  ASSERT_EQ(x264_param_default_preset(&param, "veryfast", "zerolatency"), 0);
  param.i_log_level = X264_LOG_NONE;
  param.i_width = kWidth;
  param.i_height = kHeight;
  param.i_csp = X264_CSP_I420;
  param.b_repeat_headers = 1;
  param.b_annexb = 0;
  param.rc.i_rc_method = X264_RC_CQP;
  param.rc.i_qp_constant = 10;
  param.vui.i_colorprim = 1;
  param.vui.i_transfer = 1;
  param.vui.i_colmatrix = 1;
  param.vui.b_fullrange = 0;
  x264_t* enc = x264_encoder_open(&param);
  ASSERT_TRUE(enc);
  x264_picture_t in;
  ASSERT_EQ(x264_picture_alloc(&in, X264_CSP_I420, kWidth, kHeight), 0);
  const auto bgra = halves();
  SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kWidth, kHeight, AV_PIX_FMT_YUV420P, SWS_POINT,
                                   nullptr, nullptr, nullptr);
  ASSERT_TRUE(sws);
  ASSERT_GE(sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_DEFAULT), 0, sws_getCoefficients(SWS_CS_ITU709),
                                     0, 0, 1 << 16, 1 << 16),
            0);
  const uint8_t* src[1] = {bgra.pixels.get()};
  const int srcStride[1] = {int(bgra.stride)};
  sws_scale(sws, src, srcStride, 0, kHeight, in.img.plane, in.img.i_stride);
  sws_freeContext(sws);
  x264_nal_t* nals = nullptr;
  int count = 0;
  x264_picture_t out;
  in.i_type = X264_TYPE_IDR;
  int size = x264_encoder_encode(enc, &nals, &count, &in, &out);
  while (size == 0 && x264_encoder_delayed_frames(enc) > 0) size = x264_encoder_encode(enc, &nals, &count, nullptr, &out);
  ASSERT_GT(size, 0);
  // The SPS and PPS go to the decoder as a videoConfig frame brings them; the rest is the picture.
  std::vector<std::vector<uint8_t>> sets;
  std::vector<uint8_t> picture;
  for (int i = 0; i < count; ++i) {
    const auto* p = nals[i].p_payload;
    if (nals[i].i_type == NAL_SPS || nals[i].i_type == NAL_PPS) {
      sets.emplace_back(p + 4, p + nals[i].i_payload);
    } else if (nals[i].i_type != NAL_SEI) {
      picture.insert(picture.end(), p, p + nals[i].i_payload);
    }
  }
  x264_picture_clean(&in);
  x264_encoder_close(enc);
  tethra::VideoFrameDecoder decoder;
  ASSERT_TRUE(decoder.configure(sets, false));
  const auto decoded = decoder.decode(picture);
  ASSERT_TRUE(decoded) << decoder.lastError();
  expectNear(decoded->rgb, 3, kWidth / 4, kGreen, 1);
  expectNear(decoded->rgb, 3, kWidth * 3 / 4, kRed, 1);
}

}  // namespace videocolourtest
