#include "TethraKit/Video/VideoFrameDecoder.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace tethra {

namespace {

// The scaler's coefficients for the matrix a stream's VUI names; a stream that
// names none (as the host's did before it said its colour) is BT.601.
int swsMatrix(AVColorSpace space) {
  switch (space) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    default: return SWS_CS_DEFAULT;
  }
}

}  // namespace

struct VideoFrameDecoder::Impl {
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwsContext* scaler = nullptr;
  std::vector<uint8_t> pendingSets;
  std::vector<uint8_t> spare;
  bool hevc = false;
  bool failed = false;
  int64_t decoded = 0;
  std::string error;

  ~Impl() { reset(); }
  // Sets the scaler to convert from the matrix and range the stream says its
  // pictures are in; a scaler already set so is left be.
  void followColour(const AVFrame& f) {
    const int* matrix = sws_getCoefficients(swsMatrix(f.colorspace));
    const int range = f.color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    int* from = nullptr;
    int* to = nullptr;
    int fromRange = 0, toRange = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(scaler, &from, &fromRange, &to, &toRange, &brightness, &contrast, &saturation) < 0 ||
        !from || !to) {
      error = "no conversion from the stream's colour";
      return;
    }
    if (fromRange == range && std::equal(matrix, matrix + 4, from)) return;
    if (sws_setColorspaceDetails(scaler, matrix, range, to, toRange, brightness, contrast, saturation) < 0)
      error = "no conversion from the stream's colour";
  }
  void reset() {
    if (scaler) sws_freeContext(scaler);
    scaler = nullptr;
    if (frame) av_frame_free(&frame);
    if (packet) av_packet_free(&packet);
    if (codec) avcodec_free_context(&codec);
  }
};

VideoFrameDecoder::VideoFrameDecoder() : impl_(std::make_unique<Impl>()) {}
VideoFrameDecoder::~VideoFrameDecoder() = default;

bool VideoFrameDecoder::isConfigured() const { return impl_->codec != nullptr; }
int64_t VideoFrameDecoder::picturesDecoded() const { return impl_->decoded; }
const std::string& VideoFrameDecoder::lastError() const { return impl_->error; }
bool VideoFrameDecoder::lastDecodeFailed() const { return impl_->failed; }
void VideoFrameDecoder::reuse(std::vector<uint8_t> buffer) { impl_->spare = std::move(buffer); }

std::optional<std::vector<uint8_t>> VideoFrameDecoder::annexB(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  out.reserve(in.size() + 16);
  std::size_t at = 0;
  while (at < in.size()) {
    if (in.size() - at < 4) return std::nullopt;
    const std::size_t length = (std::size_t(in[at]) << 24) | (std::size_t(in[at + 1]) << 16) |
                               (std::size_t(in[at + 2]) << 8) | std::size_t(in[at + 3]);
    at += 4;
    if (length > in.size() - at) return std::nullopt;
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), in.begin() + std::ptrdiff_t(at), in.begin() + std::ptrdiff_t(at + length));
    at += length;
  }
  return out;
}

bool VideoFrameDecoder::configure(const std::vector<std::vector<uint8_t>>& parameterSets, bool hevc) {
  auto& d = *impl_;
  if (!d.codec || d.hevc != hevc) {
    d.reset();
    const AVCodec* codec = avcodec_find_decoder(hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    if (!codec) {
      d.error = "no decoder for the stream's codec";
      return false;
    }
    d.codec = avcodec_alloc_context3(codec);
    d.codec->thread_count = 1;
    d.codec->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(d.codec, codec, nullptr) < 0) {
      d.error = "the decoder did not open";
      d.reset();
      return false;
    }
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    d.hevc = hevc;
  }
  d.pendingSets.clear();
  for (const auto& set : parameterSets) {
    d.pendingSets.insert(d.pendingSets.end(), {0, 0, 0, 1});
    d.pendingSets.insert(d.pendingSets.end(), set.begin(), set.end());
  }
  return true;
}

std::optional<DecodedPicture> VideoFrameDecoder::decode(const std::vector<uint8_t>& accessUnit, bool convert,
                                                       PixelLayout layout) {
  auto& d = *impl_;
  d.failed = false;
  if (!d.codec) return std::nullopt;
  auto units = annexB(accessUnit);
  if (!units) {
    d.failed = true;
    d.error = "an access unit with a broken NAL length";
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(d.pendingSets.size() + units->size() + AV_INPUT_BUFFER_PADDING_SIZE);
  bytes.insert(bytes.end(), d.pendingSets.begin(), d.pendingSets.end());
  d.pendingSets.clear();
  bytes.insert(bytes.end(), units->begin(), units->end());
  const std::size_t size = bytes.size();
  bytes.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  d.packet->data = bytes.data();
  d.packet->size = int(size);
  int sent = avcodec_send_packet(d.codec, d.packet);
  d.packet->data = nullptr;
  d.packet->size = 0;
  if (sent < 0) {
    d.failed = true;
    d.error = "the decoder refused an access unit";
    return std::nullopt;
  }
  std::optional<DecodedPicture> picture;
  while (avcodec_receive_frame(d.codec, d.frame) == 0) {
    ++d.decoded;
    if (convert) {
      DecodedPicture p;
      p.width = d.frame->width;
      p.height = d.frame->height;
      // The scaler's vector code writes whole blocks, past the end of a row
      // whose width is not a multiple of its block: it draws into rows padded
      // to 64 bytes, with a spare row, and the picture is copied out tight.
      const int64_t channels = layout == PixelLayout::rgba ? 4 : 3;
      const int64_t tight = p.width * channels;
      const int64_t padded = (tight + 63) / 64 * 64;
      d.scaler = sws_getCachedContext(d.scaler, d.frame->width, d.frame->height, AVPixelFormat(d.frame->format),
                                      d.frame->width, d.frame->height,
                                      layout == PixelLayout::rgba ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr,
                                      nullptr);
      auto& out = layout == PixelLayout::rgba ? p.rgba : p.rgb;
      if (d.scaler) d.followColour(*d.frame);
      if (!d.scaler) {
        d.error = "no conversion to RGB";
      } else if (padded == tight) {
        // Rows already whole blocks: drawn in place, with the spare row at the end cut off after.
        out = std::move(d.spare);
        d.spare = {};
        out.resize(std::size_t(tight * (p.height + 1)));
        uint8_t* dst[1] = {out.data()};
        int stride[1] = {int(tight)};
        sws_scale(d.scaler, d.frame->data, d.frame->linesize, 0, d.frame->height, dst, stride);
        out.resize(std::size_t(tight * p.height));
        picture = std::move(p);
      } else {
        std::vector<uint8_t> rows(std::size_t(padded * (p.height + 1)));
        uint8_t* dst[1] = {rows.data()};
        int stride[1] = {int(padded)};
        sws_scale(d.scaler, d.frame->data, d.frame->linesize, 0, d.frame->height, dst, stride);
        out.resize(std::size_t(tight * p.height));
        for (int64_t y = 0; y < p.height; ++y)
          std::copy_n(rows.begin() + y * padded, tight, out.begin() + y * tight);
        picture = std::move(p);
      }
    }
    av_frame_unref(d.frame);
  }
  return picture;
}

}  // namespace tethra
