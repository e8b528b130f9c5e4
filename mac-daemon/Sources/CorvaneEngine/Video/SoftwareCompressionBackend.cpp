// H.264 through the native x264 API and HEVC through the native x265 API, behind
// the compression-session interface. Pictures arrive as BGRA and are converted
// to 4:2:0 with libswscale. Settings match a real-time session: no reordering,
// no lookahead, no keyframes by count, time or scene cut (only on request),
// average bitrate with a data-rate limit (VBV), length-prefixed NAL units and
// parameter sets kept out of the picture data. A quantiser cap is a ceiling on
// the quantiser, not a floor on size: the session encodes at a constant quality
// no coarser than the cap, and the data-rate limit still wins over it, so a link
// too narrow for that quality gets smaller pictures rather than a queue. x264
// then moves its quality finer than the cap while its pictures leave the bitrate
// unspent, so a wide link carries a sharper picture rather than idling; x265,
// which follows a live rate but not a live quality, spends the bitrate under a
// cap from the start, no finer than x264 may go.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

extern "C" {
#include <malloc.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
#include <x264.h>
#include <x265.h>
}

#include "CorvaneCore/Codec/H264Vui.h"
#include "CorvaneCore/Files.h"
#include "CorvaneEngine/Video/CompressionBackend.h"

namespace corvane {
namespace {

// Speed presets for mirroring on few cores.
constexpr const char* kX264Preset = "veryfast";
constexpr const char* kX265Preset = "ultrafast";
constexpr int kMaxQP = 51;
// x265 takes a live encoder's maximum rate in units of fps / window kbit/s;
// windows are as long as it takes to make a unit at most this many, so that a
// rounded maximum stays close to the rate (a window is then at most a tenth of
// a second).
constexpr int kX265UnitKbps = 10;
// Worker threads of one session: a few slices share a picture, so a watched
// tab costs a few threads' buffers, not one per core.
constexpr int kThreads = 4;

// A closed encoder's buffers go back to the system, not to the allocator's
// free lists, so a tab nobody watches holds no encoder memory.
void encoderMemoryBack() { malloc_trim(0); }

// The constant quality a quantiser cap stands for, or none when it lifts the cap.
std::optional<int> qualityOfCap(int64_t qp) {
  if (qp >= kMaxQP) return std::nullopt;
  return static_cast<int>(std::max<int64_t>(qp, 1));
}

// How far finer than its cap a capped x264 session may go, and how often it
// weighs its pictures against the bitrate: a quantiser step is about 12 % of
// size, so a few steps a second follow a link without swinging.
constexpr int kFinestBelowCap = 18;
constexpr double kUnspentBelow = 0.8;
constexpr double kOverAbove = 1.0;

int kbps(int64_t bitsPerSecond) {
  return static_cast<int>(std::clamp<int64_t>(bitsPerSecond / 1000, 1, INT_MAX));
}

// The colour of every picture, as both streams' VUI says it: BT.709
// primaries, transfer and matrix in the limited (video) range, what a decoder
// assumes of a picture of a window's size; the conversion below makes it.
constexpr int kColourPrimaries = 1;  // BT.709, in the codes both standards share
constexpr int kTransfer = 1;
constexpr int kMatrix = 1;
constexpr int kSwsMatrix = SWS_CS_ITU709;
constexpr bool kFullRange = false;
constexpr int kVideoFormatUnspecified = 5;

// BGRA to planar 4:2:0 of an even size; an odd last column or row is left out,
// since 4:2:0 cannot carry it.
class Converter {
 public:
  Converter(int width, int height) : w_(width), h_(height) {
    sws_ = sws_getContext(w_, h_, AV_PIX_FMT_BGRA, w_, h_, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
    // The screen's RGB into the matrix and range the VUI says.
    if (sws_ && sws_setColorspaceDetails(sws_, sws_getCoefficients(SWS_CS_DEFAULT), 0,
                                         sws_getCoefficients(kSwsMatrix), kFullRange ? 1 : 0, 0, 1 << 16,
                                         1 << 16) < 0) {
      sws_freeContext(sws_);
      sws_ = nullptr;
    }
    planes_.resize(static_cast<std::size_t>(w_) * h_ * 3 / 2);
  }
  ~Converter() { sws_freeContext(sws_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return sws_ != nullptr; }
  uint8_t* plane(int i) {
    std::size_t luma = static_cast<std::size_t>(w_) * h_;
    return planes_.data() + (i == 0 ? 0 : i == 1 ? luma : luma + luma / 4);
  }
  int stride(int i) const { return i == 0 ? w_ : w_ / 2; }
  void convert(const PixelBuffer& p) {
    const uint8_t* src[1] = {p.pixels.get()};
    const int srcStride[1] = {static_cast<int>(p.stride)};
    uint8_t* dst[3] = {plane(0), plane(1), plane(2)};
    const int dstStride[3] = {stride(0), stride(1), stride(2)};
    sws_scale(sws_, src, srcStride, 0, h_, dst, dstStride);
  }

 private:
  int w_, h_;
  SwsContext* sws_ = nullptr;
  std::vector<uint8_t> planes_;
};

bool fits(const PixelBuffer& p, int64_t width, int64_t height) {
  return p.pixels && p.width == width && p.height == height && p.stride >= static_cast<std::size_t>(width) * 4 &&
         p.stride <= static_cast<std::size_t>(INT_MAX);
}

// ---- x264 ----

class X264Session final : public CompressionSession {
 public:
  X264Session(int64_t width, int64_t height) : width_(width), height_(height), ew_(int(width & ~1)), eh_(int(height & ~1)) {
    x264_param_default_preset(&param_, kX264Preset, "zerolatency");
    param_.i_log_level = X264_LOG_NONE;
    param_.i_csp = X264_CSP_I420;
    param_.i_width = ew_;
    param_.i_height = eh_;
    param_.b_repeat_headers = 0;
    param_.b_annexb = 0;
    param_.b_aud = 0;
    param_.i_scenecut_threshold = 0;
    param_.b_intra_refresh = 0;
    param_.i_bframe = 0;
    param_.rc.i_lookahead = 0;
    param_.i_sync_lookahead = 0;
    param_.rc.b_mb_tree = 0;
    param_.i_threads = kThreads;
    param_.b_sliced_threads = 1;
    // Constant frame rate: x264 holds a picture back for variable-rate input.
    // It then writes that rate into its SPS as a fixed one, which the stream
    // does not keep (pictures come only when the window changes): the SPS goes
    // out without that timing.
    param_.b_vfr_input = 0;
    param_.vui.i_vidformat = kVideoFormatUnspecified;
    param_.vui.b_fullrange = kFullRange ? 1 : 0;
    param_.vui.i_colorprim = kColourPrimaries;
    param_.vui.i_transfer = kTransfer;
    param_.vui.i_colmatrix = kMatrix;
    // x264 changes the target bitrate of a live encoder only in its constant-
    // bitrate form (maximum rate equal to the average), so the data-rate limit
    // is expressed through the buffer: at most `average x seconds + buffer`
    // bits in any window of `seconds`.
    param_.rc.i_rc_method = X264_RC_ABR;
    param_.rc.i_qp_max = kMaxQP;
  }
  ~X264Session() override { close(); }

  bool valid() const { return ew_ >= 2 && eh_ >= 2; }

  int32_t setProperties(const CompressionProperties& p) override {
    std::lock_guard lock(m_);
    if (invalid_) return CompressionStatus::invalidSession;
    param_.i_bframe = p.allowFrameReordering ? param_.i_bframe : 0;
    param_.i_keyint_max = p.maxKeyFrameInterval >= X264_KEYINT_MAX_INFINITE
                              ? X264_KEYINT_MAX_INFINITE
                              : static_cast<int>(std::max<int64_t>(1, p.maxKeyFrameInterval));
    param_.i_keyint_min = 1;
    param_.b_cabac = p.cabac ? 1 : 0;
    applyFps(p.expectedFrameRate);
    openingQP_ = p.openingKeyframeQP;
    averageBps_ = p.averageBitRate;
    limitBytes_ = p.dataRateLimitBytes;
    limitSeconds_ = p.dataRateLimitSeconds;
    applyRate();
    if (x264_param_apply_profile(&param_, "high") < 0) return CompressionStatus::propertyNotSupported;
    return reconfigure();
  }
  int32_t setAverageBitRate(int64_t bps) override {
    return live([&] {
      averageBps_ = bps;
      return CompressionStatus::ok;
    });
  }
  int32_t setDataRateLimits(int64_t bytes, double seconds) override {
    return live([&] {
      limitBytes_ = bytes;
      limitSeconds_ = seconds;
      return CompressionStatus::ok;
    });
  }
  // x264 picks its rate control when it opens: a live encoder moves its
  // constant quality, but going between a capped and a free quantiser is
  // refused and needs a new session.
  int32_t setMaxAllowedFrameQP(int64_t qp) override {
    return live([&] {
      const auto quality = qualityOfCap(qp);
      if (enc_ && quality.has_value() != quality_.has_value()) return CompressionStatus::propertyNotSupported;
      // A new cap starts again at the cap; the same one keeps the quality reached.
      if (quality != quality_) rateFactor_ = quality ? *quality : 0;
      quality_ = quality;
      applyQuality();
      return CompressionStatus::ok;
    });
  }
  // x264 plans each picture as one interval of the rate it was opened with
  // and cannot change that rate live; at another rate the bitrate it is given
  // is scaled so that each picture gets the share it would at the new rate.
  int32_t setExpectedFrameRate(int64_t fps) override {
    return live([&] {
      applyFps(fps);
      return CompressionStatus::ok;
    });
  }
  int32_t prepareToEncodeFrames() override {
    std::lock_guard lock(m_);
    return open();
  }

  int32_t encodeFrame(const PixelBuffer& picture, HostClock::time_point, int64_t, bool forceKeyFrame,
                      Completion done) override {
    int32_t status = CompressionStatus::ok;
    std::optional<EncodedSample> sample;
    {
      std::lock_guard lock(m_);
      if (invalid_) return CompressionStatus::invalidSession;
      if (!fits(picture, width_, height_)) return CompressionStatus::parameterError;
      if (int32_t st = open(); st != CompressionStatus::ok) return st;
      x264_picture_t out;
      x264_nal_t* nals = nullptr;
      int count = 0;
      auto encode = [&](std::optional<int64_t> qp) {
        converter_->convert(picture);
        x264_picture_t in;
        x264_picture_init(&in);
        in.img.i_csp = X264_CSP_I420;
        in.img.i_plane = 3;
        for (int i = 0; i < 3; ++i) {
          in.img.plane[i] = converter_->plane(i);
          in.img.i_stride[i] = converter_->stride(i);
        }
        in.i_type = forceKeyFrame ? X264_TYPE_IDR : X264_TYPE_AUTO;
        if (qp) in.i_qpplus1 = static_cast<int>(*qp) + 1;
        in.i_pts = frameIndex_++;
        return x264_encoder_encode(enc_, &nals, &count, &in, &out);
      };
      const bool opening = frameIndex_ == 0 && openingQP_ && !quality_;
      int size = encode(opening ? openingQP_ : std::nullopt);
      // x264 does not hold a picture at a forced quantiser to its buffer, and
      // forgets what such a picture overdraws, so the second it opens could
      // pass the limit: an opening picture larger than the buffer holds is
      // encoded again, at the rate alone, by a fresh encoder.
      if (opening && size > openingRoomBytes()) {
        close();
        frameIndex_ = 0;
        if (int32_t st = open(); st != CompressionStatus::ok) return st;
        size = encode(std::nullopt);
      }
      if (size < 0) {
        status = CompressionStatus::encodeFailed;
      } else if (size > 0 && count > 0) {
        EncodedSample s;
        // x264 keeps the payloads of one picture back to back.
        s.data.assign(nals[0].p_payload, nals[0].p_payload + size);
        s.notSync = out.b_keyframe == 0;
        // The format description's sets matter only to keyframes.
        if (!*s.notSync) {
          for (const auto& ps : parameterSets_) s.parameterSets.emplace_back(ps);
        }
        s.nalHeaderLength = 4;
        s.width = ew_;
        s.height = eh_;
        if (*s.notSync) followBitrate(size);
        sample = std::move(s);
      }
    }
    done(status, std::move(sample));
    return CompressionStatus::ok;
  }

  void invalidate() override {
    std::lock_guard lock(m_);
    invalid_ = true;
    close();
  }

 private:
  // Under a cap, each half second of P-frames is weighed against the bitrate:
  // pictures that left a fifth of it unspent move the quality finer (at most
  // `kFinestBelowCap` below the cap), pictures over it move it back toward the
  // cap. Keyframes are asked for and bounded by the data-rate limit; they do
  // not count.
  void followBitrate(int bytes) {
    if (!quality_ || !enc_) return;
    spentBytes_ += bytes;
    spentFrames_ += 1;
    if (spentFrames_ * 2 < fps_ || spentFrames_ < 4) return;
    const double paced = static_cast<double>(averageBps_) / 8.0 * static_cast<double>(spentFrames_) /
                         static_cast<double>(fps_);
    const double ratio = paced > 0 ? static_cast<double>(spentBytes_) / paced : 1.0;
    spentBytes_ = 0;
    spentFrames_ = 0;
    double next = rateFactor_;
    if (ratio < kUnspentBelow) next -= ratio < 0.4 ? 3 : ratio < 0.6 ? 2 : 1;
    if (ratio > kOverAbove) next += 1;
    next = std::clamp(next, static_cast<double>(std::max(1, *quality_ - kFinestBelowCap)),
                      static_cast<double>(*quality_));
    if (next == rateFactor_) return;
    rateFactor_ = next;
    param_.rc.f_rf_constant = static_cast<float>(rateFactor_);
    reconfigure();
  }

  // One change of settings, then the rate and a live encoder follow it.
  template <class Change>
  int32_t live(Change&& change) {
    std::lock_guard lock(m_);
    if (invalid_) return CompressionStatus::invalidSession;
    if (int32_t st = change(); st != CompressionStatus::ok) return st;
    applyRate();
    return reconfigure();
  }
  void applyFps(int64_t fps) {
    fps_ = std::clamp<int64_t>(fps, 1, INT_MAX);
    if (enc_) return;
    param_.i_fps_num = static_cast<uint32_t>(fps_);
    param_.i_fps_den = 1;
    param_.i_timebase_num = 1;
    param_.i_timebase_den = param_.i_fps_num;
  }
  void applyQuality() {
    param_.rc.i_qp_max = kMaxQP;
    if (quality_) {
      param_.rc.i_rc_method = X264_RC_CRF;
      param_.rc.f_rf_constant = static_cast<float>(rateFactor_);
    } else {
      param_.rc.i_rc_method = X264_RC_ABR;
    }
  }
  void applyRate() {
    double seconds = limitSeconds_ > 0 ? limitSeconds_ : 1.0;
    // The rate the encoder counts in: bits per its own picture interval.
    const double scale = static_cast<double>(param_.i_fps_num) / static_cast<double>(fps_);
    int rate = kbps(static_cast<int64_t>(std::min(static_cast<double>(averageBps_) * scale, 2.0e12)));
    double spare = static_cast<double>(limitBytes_) * 8.0 - static_cast<double>(averageBps_) * seconds;
    int oneFrame = static_cast<int>(rate / static_cast<int>(param_.i_fps_num)) + 1;
    param_.rc.i_bitrate = rate;
    param_.rc.i_vbv_max_bitrate = rate;
    param_.rc.i_vbv_buffer_size = std::max(oneFrame, kbps(static_cast<int64_t>(std::min(spare, 2.0e12))));
  }
  // The bytes x264's buffer holds for the first picture: the share of it that
  // starts full.
  int openingRoomBytes() const {
    return static_cast<int>(static_cast<double>(param_.rc.i_vbv_buffer_size) * 1000.0 *
                            static_cast<double>(param_.rc.f_vbv_buffer_init) / 8.0);
  }
  int32_t reconfigure() {
    if (!enc_) return CompressionStatus::ok;
    return x264_encoder_reconfig(enc_, &param_) < 0 ? CompressionStatus::propertyNotSupported : CompressionStatus::ok;
  }
  int32_t open() {
    if (invalid_) return CompressionStatus::invalidSession;
    if (enc_) return CompressionStatus::ok;
    converter_ = std::make_unique<Converter>(ew_, eh_);
    if (!converter_->ok()) return CompressionStatus::allocationFailed;
    enc_ = x264_encoder_open(&param_);
    if (!enc_) return CompressionStatus::encoderNotFound;
    x264_nal_t* nals = nullptr;
    int count = 0;
    if (x264_encoder_headers(enc_, &nals, &count) < 0) return CompressionStatus::encodeFailed;
    parameterSets_.clear();
    for (int i = 0; i < count; ++i) {
      if (nals[i].i_type != NAL_SPS && nals[i].i_type != NAL_PPS) continue;
      if (nals[i].i_payload <= 4) continue;
      std::vector<uint8_t> set(nals[i].p_payload + 4, nals[i].p_payload + nals[i].i_payload);
      // A set that does not read (none of x264's settings here writes one) goes out as it is.
      if (nals[i].i_type == NAL_SPS) {
        if (auto untimed = H264Vui::withoutTiming(set)) set = std::move(*untimed);
      }
      parameterSets_.push_back(std::move(set));
    }
    return CompressionStatus::ok;
  }
  void close() {
    const bool open = enc_ != nullptr;
    if (enc_) x264_encoder_close(enc_);
    enc_ = nullptr;
    converter_.reset();
    if (open) encoderMemoryBack();
  }

  std::mutex m_;
  const int64_t width_, height_;
  const int ew_, eh_;
  x264_param_t param_{};
  x264_t* enc_ = nullptr;
  std::unique_ptr<Converter> converter_;
  std::vector<std::vector<uint8_t>> parameterSets_;
  int64_t frameIndex_ = 0;
  std::optional<int64_t> openingQP_;
  int64_t fps_ = 30;
  int64_t averageBps_ = 1'000'000;
  int64_t limitBytes_ = 187'500;
  double limitSeconds_ = 1.0;
  std::optional<int> quality_;
  double rateFactor_ = 0;  // the constant quality under a cap: the cap or finer
  int64_t spentBytes_ = 0;
  int64_t spentFrames_ = 0;
  bool invalid_ = false;
};

// ---- x265 ----

// x265's own threads. Its pool workers lower their priority by ten as they
// start, and they and its frame threads then move onto every processor of
// their memory node, out of the processors the host was given: on a busy
// machine the encoder then runs behind everything else, wherever the host is
// pinned. This puts them back on the processors and at the priority of the
// thread that opened the encoder (the priority where the system lets a process
// raise its threads' own). A new thread takes its creator's name, so the
// opening thread carries a mark while x265 starts them, and they are found by it.
class X265Threads {
 public:
  // The threads that `open` starts on the calling thread.
  template <class Open>
  static auto starting(X265Threads& threads, Open&& open) {
    static std::mutex opening;  // one mark at a time
    std::lock_guard lock(opening);
    char name[16] = {};
    ::prctl(PR_GET_NAME, name);
    ::prctl(PR_SET_NAME, kMark);
    auto opened = open();
    ::prctl(PR_SET_NAME, name);
    threads.own_ = ownPlace();
    // A listing that fails part-way finds none of them: they then run where x265 puts them, slower
    // on a busy machine but as right, and the encoder opens as it would anyway.
    std::error_code ec;
    for (const auto& task : Files::folderItems("/proc/self/task", ec)) {
      std::string comm;
      std::getline(std::ifstream(task.path() / "comm"), comm);
      if (comm != kMark) continue;
      threads.tids_.push_back(static_cast<pid_t>(std::stol(task.path().filename().string())));
      // Named apart, so that the next encoder's opening does not count it.
      std::ofstream(task.path() / "comm") << "x265";
    }
    return opened;
  }

  // Brings back every thread that has moved or lowered itself since. x265
  // does so once, as each thread starts, so a few calls early in the session
  // are enough.
  void settle() const {
    for (pid_t tid : tids_) {
      cpu_set_t now;
      CPU_ZERO(&now);
      if (::sched_getaffinity(tid, sizeof now, &now) == 0 && !CPU_EQUAL(&now, &own_.cpus)) {
        ::sched_setaffinity(tid, sizeof own_.cpus, &own_.cpus);
      }
      errno = 0;
      const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
      if (errno == 0 && nice != own_.nice) ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), own_.nice);
    }
  }

  // The processors the calling thread may run on: the ones x265's threads get.
  static int processors() {
    const Place p = ownPlace();
    return std::max(1, CPU_COUNT(&p.cpus));
  }

 private:
  static constexpr const char* kMark = "x265-opening";
  struct Place {
    cpu_set_t cpus;
    int nice = 0;
  };
  static Place ownPlace() {
    Place p;
    CPU_ZERO(&p.cpus);
    if (::sched_getaffinity(0, sizeof p.cpus, &p.cpus) != 0) CPU_ZERO(&p.cpus);
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    p.nice = errno == 0 ? nice : 0;
    return p;
  }

  Place own_{};
  std::vector<pid_t> tids_;
};

// x265 3.5 steers a running encoder to a new rate only through its zone
// reconfiguration (after x265_encoder_reconfig it reports the new numbers and
// its rate control goes on at the old ones), and that path is narrow: the
// encoder must be opened for it (a zone slot, a window of frames, no reset of
// the rate history), and the encode of the first frame of every window waits
// for exactly one zone call made for that frame (without one it waits for ever;
// a second call waits for a window that never comes). So this owner opens the
// encoder itself and makes that one call on each frame that starts a window;
// its rate setter only remembers the rate for the next call. Nothing else
// reaches the zone calls.
//
// A window's rate is a constant bitrate (the maximum equal to the average, as
// x265's zones plan for) over a buffer x265 cannot set after the open, though it
// grows it to one frame of a maximum it is given and keeps it. A buffer of about
// one frame of the rate is what x265 cannot steer: it then forgives a frame's
// overdraft at the next one and plans each frame to fill the whole buffer, so
// its frames drift far from the rate (a third under it on the shaped link's
// scene, half again over it on other moving pictures). So a rate that outgrows
// the buffer asks for a larger one (a picture at the limit's rate), which the
// next window grows by carrying, for that one window, the maximum whose frame
// it is.
//
// x265 plans each frame of a window as one interval of the frame rate it was
// opened with, and a zone cannot change that rate. At another frame rate the
// rates it is given are scaled by the opening rate over the new one, so that
// each frame gets the share of a second it has at the new rate; the buffer, in
// bits, stays what it is.
class X265Encoder {
 public:
  // An encoder with `settings` (copied) at `kbps`, with a buffer of at least
  // `bufferKbits`; none when x265 refuses.
  static std::unique_ptr<X265Encoder> open(const x265_param& settings, int kbps, int bufferKbits) {
    std::unique_ptr<X265Encoder> e(new X265Encoder(settings));
    if (!e->open_ || !e->ask_) return nullptr;
    e->bufferKbits_ = std::max({bufferKbits, e->maxOf(kbps) / e->fps_, 1});
    e->setRate(kbps, e->bufferKbits_);
    x265_param& p = *e->open_;
    p.rc.rateControlMode = X265_RC_ABR;
    p.rc.bitrate = e->ask_->rc.bitrate;
    p.rc.vbvMaxBitrate = e->maxOf(kbps);
    p.rc.vbvBufferSize = e->bufferKbits_;
    p.rc.zonefileCount = 1;
    p.rc.zones = x265_zone_alloc(1, 1);
    if (!p.rc.zones) return nullptr;
    // x265 reads the slot's parameters as a whole set: these settings, with no zones of their own.
    if (!p.rc.zones[0].zoneParam) return nullptr;
    std::memcpy(p.rc.zones[0].zoneParam, e->ask_, sizeof(x265_param));
    p.rc.zones[0].startFrame = 0;
    p.rc.zones[0].relativeComplexity = nullptr;
    p.reconfigWindowSize = static_cast<uint32_t>(e->window_);
    p.bResetZoneConfig = 0;
    e->enc_ = X265Threads::starting(e->threads_, [&] { return x265_encoder_open(&p); });
    if (!e->enc_) return nullptr;
    e->threads_.settle();
    return e;
  }
  ~X265Encoder() {
    if (enc_) {
      endOnIntra();
      x265_encoder_close(enc_);
    }
    // Only once the encoder is closed: it was opened with these zones.
    if (open_) x265_param_free(open_);
    if (ask_) x265_param_free(ask_);
  }
  X265Encoder(const X265Encoder&) = delete;
  X265Encoder& operator=(const X265Encoder&) = delete;

  // The rate from the next window on, in kbit/s (the average and the maximum),
  // over a buffer of at least `bufferKbits`: a smaller one grows at that window.
  void setRate(int kbps, int bufferKbits) {
    kbps_ = counted(kbps);
    ask_->rc.bitrate = kbps_;
    ask_->rc.vbvMaxBitrate = maxUnits(kbps_);
    wantKbits_ = std::clamp(bufferKbits, 1, kMaxKbps);
  }
  // The most bits any span of `seconds` carries once the encoder runs at `kbps`
  // with a buffer of at least `bufferKbits`: the maximum over the span and the
  // buffer, and the growing window's surplus where the buffer must grow.
  double mostBits(int kbps, int bufferKbits, double seconds) const {
    const double max = maxOf(counted(kbps));  // in x265's count: bits a frame times the opening rate
    double buffer = std::max(bufferKbits_, maxOf(counted(kbps)) / fps_);  // x265's own growth
    double surplus = 0;
    if (bufferKbits > buffer) {
      const int grown = grownMax(bufferKbits);
      buffer = grown / fps_;
      surplus = std::max(0.0, static_cast<double>(grown) - max) * window_ / fps_;
    }
    return (max * framesPerSecond_ / fps_ * seconds + buffer + surplus) * 1000.0;
  }
  // The frame rate the rates set from now on are per second of; the next
  // `setRate` carries it to x265.
  void setFrameRate(int64_t fps) { framesPerSecond_ = static_cast<int>(std::clamp<int64_t>(fps, 1, 1'000'000)); }
  // The buffer (kbit) the encoder runs with.
  int bufferKbits() const { return bufferKbits_; }

  int headers(x265_nal** nals, uint32_t* count) { return x265_encoder_headers(enc_, nals, count); }

  // One picture in. A failed encode ends the encoder's use: x265 may not have
  // counted the picture, and a window it then starts out of step with this
  // count would wait for ever.
  int encode(x265_picture& in, x265_picture& out, x265_nal** nals, uint32_t* count) {
    if (broken_) return -1;
    if (frames_ % window_ == 0) {
      zone_.startFrame = static_cast<int>(frames_);
      const bool grow = wantKbits_ > bufferKbits_;
      // x265 copies the call's values: the maximum goes back for the next window.
      if (grow) ask_->rc.vbvMaxBitrate = grownUnits(wantKbits_);
      const int st = x265_encoder_reconfig_zone(enc_, &zone_);
      if (grow) {
        bufferKbits_ = grownMax(wantKbits_) / fps_;
        ask_->rc.vbvMaxBitrate = maxUnits(kbps_);
      }
      if (st < 0) {
        broken_ = true;
        return -1;
      }
    }
    frames_ += 1;
    const int got = x265_encoder_encode(enc_, nals, count, &in, &out);
    if (got < 0) broken_ = true;
    lastIntra_ = got > 0 && (out.sliceType == X265_TYPE_IDR || out.sliceType == X265_TYPE_I);
    // By the first picture's end every thread has started; a second later, to be sure.
    if (frames_ == 1 || frames_ == fps_) threads_.settle();
    return got;
  }

 private:
  static constexpr int kMaxKbps = 2'000'000;  // x265's own bound

  // A rate of `kbps` at the present frame rate, as x265 counts it: per second
  // of frames at the opening rate.
  int counted(int kbps) const {
    const int64_t scaled = (static_cast<int64_t>(kbps) * fps_ + framesPerSecond_ / 2) / framesPerSecond_;
    return static_cast<int>(std::clamp<int64_t>(scaled, 1, kMaxKbps));
  }

  // x265 takes a zone's maximum times fps / window; rounded up, so that it is
  // never under the average (x265 would then lower the average to it).
  int maxUnits(int kbps) const {
    return static_cast<int>(std::max<int64_t>((static_cast<int64_t>(kbps) * window_ + fps_ - 1) / fps_, 1));
  }
  // The maximum (kbit/s) x265 runs a window at for `units`, and at the average `kbps`.
  int maxOfUnits(int units) const {
    return static_cast<int>(static_cast<double>(units) * (static_cast<double>(fps_) / static_cast<double>(window_)));
  }
  int maxOf(int kbps) const { return maxOfUnits(maxUnits(std::clamp(kbps, 1, kMaxKbps))); }
  // The units of the least maximum that makes x265 grow its buffer to at
  // least `bufferKbits` (one frame of it), and that maximum.
  int grownUnits(int bufferKbits) const {
    const int64_t want = std::min<int64_t>(static_cast<int64_t>(bufferKbits) * fps_, kMaxKbps);
    int units = maxUnits(static_cast<int>(want));
    while (maxOfUnits(units) / fps_ < bufferKbits && maxOfUnits(units) < kMaxKbps) ++units;
    return units;
  }
  int grownMax(int bufferKbits) const { return maxOfUnits(grownUnits(bufferKbits)); }

  // x265 3.5 gives every row of the frame encoder's filter its offset state
  // at the open, whatever the settings, and frees it at the close only when
  // the last picture it started had the offset on. The settings turn it on
  // for intra pictures alone (see X265Session), so an encoder that last
  // started a predicted picture would keep that state (about 4 KB a row of
  // coding units, some 300 KB for a tall window) for the life of the host,
  // at every tab opened. Such an encoder encodes one black intra picture
  // more, which nobody receives, just before its close.
  void endOnIntra() {
    if (frames_ == 0 || broken_ || lastIntra_) return;
    const int w = open_->sourceWidth, h = open_->sourceHeight;
    const std::size_t luma = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    const std::size_t chroma = static_cast<std::size_t>(w / 2) * static_cast<std::size_t>(h / 2);
    // Zeroed pages from the system: x265 only reads them.
    std::unique_ptr<uint8_t, decltype(&std::free)> planes(static_cast<uint8_t*>(std::calloc(luma + 2 * chroma, 1)),
                                                         &std::free);
    if (!planes) return;
    x265_picture in;
    x265_picture out;
    x265_picture_init(open_, &in);
    x265_picture_init(open_, &out);
    in.colorSpace = X265_CSP_I420;
    in.bitDepth = 8;
    in.planes[0] = planes.get();
    in.planes[1] = planes.get() + luma;
    in.planes[2] = planes.get() + luma + chroma;
    in.stride[0] = w;
    in.stride[1] = in.stride[2] = w / 2;
    in.sliceType = X265_TYPE_I;
    x265_nal* nals = nullptr;
    uint32_t count = 0;
    encode(in, out, &nals, &count);
  }

  explicit X265Encoder(const x265_param& settings)
      : fps_(static_cast<int>(std::clamp<uint32_t>(settings.fpsNum / std::max(settings.fpsDenom, 1u), 1, 1'000'000))),
        window_(std::max(1, (fps_ + kX265UnitKbps - 1) / kX265UnitKbps)),
        // x265 plans a frame of a window as this share of its bitrate: one frame's.
        share_(static_cast<std::size_t>(window_), 1.0 / static_cast<double>(fps_)) {
    open_ = x265_param_alloc();
    ask_ = x265_param_alloc();
    if (!open_ || !ask_) return;
    for (x265_param* p : {open_, ask_}) {
      std::memcpy(p, &settings, sizeof(x265_param));
      p->rc.zones = nullptr;
      p->rc.zoneCount = 0;
      p->rc.zonefileCount = 0;
    }
    zone_.zoneParam = ask_;
    zone_.relativeComplexity = share_.data();
  }

  const int fps_;  // the opening frame rate, the one x265 counts in
  int framesPerSecond_ = fps_;  // the frame rate the pictures come at
  const int window_;  // frames from one zone call to the next, at least 1
  std::vector<double> share_;
  x265_param* open_ = nullptr;  // what the encoder was opened with, its zones included
  x265_param* ask_ = nullptr;   // the rate the next window's call carries
  x265_zone zone_{};
  x265_encoder* enc_ = nullptr;
  X265Threads threads_;
  int64_t frames_ = 0;  // pictures given to x265
  int kbps_ = 1;        // the average and maximum of the windows to come, in x265's count
  int bufferKbits_ = 0;  // the buffer x265 runs with
  int wantKbits_ = 0;    // the buffer asked for
  bool broken_ = false;
  bool lastIntra_ = false;  // whether the last picture out was an intra one
};

// x265's pool: a worker for each processor the host may use, up to the
// threads an H.264 session takes.
const char* poolOf(int processors) {
  static constexpr const char* kPools[] = {"1", "2", "3", "4"};
  static_assert(std::size(kPools) == kThreads);
  return kPools[std::clamp(processors, 1, kThreads) - 1];
}

class X265Session final : public CompressionSession {
 public:
  X265Session(int64_t width, int64_t height) : width_(width), height_(height), ew_(int(width & ~1)), eh_(int(height & ~1)) {
    param_ = x265_param_alloc();
    if (!param_) return;
    x265_param_default_preset(param_, kX265Preset, "zerolatency");
    param_->logLevel = X265_LOG_NONE;
    param_->internalCsp = X265_CSP_I420;
    param_->sourceWidth = ew_;
    param_->sourceHeight = eh_;
    param_->bRepeatHeaders = 0;
    param_->bAnnexB = 0;
    param_->bEmitInfoSEI = 0;
    param_->bOpenGOP = 0;
    param_->bframes = 0;
    param_->lookaheadDepth = 0;
    param_->scenecutThreshold = 0;
    param_->frameNumThreads = 1;
    param_->numaPools = poolOf(X265Threads::processors());
    param_->lookaheadThreads = 0;
    // The sample-adaptive offset on intra pictures only, which are few: on
    // every picture it costs about a third more processor time, and off
    // altogether x265 3.5 never frees its per-row offset state (see
    // X265Encoder).
    param_->bEnableSAO = 1;
    param_->selectiveSAO = 1;
    // Coding units of the tree's size only (32x32, split no further): at a
    // wifi budget the preset's 16x16 ones cost over half as much processor
    // time a picture again, in split decisions weighed with the entropy
    // coder's estimates, more than a live stream can wait for. The data-rate
    // limit holds either way.
    param_->minCUSize = 32;
    // Pictures come only when the window changes: no timing in the VUI, which
    // would read as a fixed picture rate.
    param_->bEmitVUITimingInfo = 0;
    param_->vui.bEnableVideoSignalTypePresentFlag = 1;
    param_->vui.videoFormat = kVideoFormatUnspecified;
    param_->vui.bEnableVideoFullRangeFlag = kFullRange ? 1 : 0;
    param_->vui.bEnableColorDescriptionPresentFlag = 1;
    param_->vui.colorPrimaries = kColourPrimaries;
    param_->vui.transferCharacteristics = kTransfer;
    param_->vui.matrixCoeffs = kMatrix;
    param_->rc.rateControlMode = X265_RC_ABR;
    param_->rc.qpMax = kMaxQP;
  }
  ~X265Session() override {
    close();
    if (param_) x265_param_free(param_);
  }

  bool valid() const { return param_ && ew_ >= 8 && eh_ >= 8; }

  int32_t setProperties(const CompressionProperties& p) override {
    std::lock_guard lock(m_);
    if (invalid_) return CompressionStatus::invalidSession;
    if (!p.allowFrameReordering) param_->bframes = 0;
    param_->keyframeMax = p.maxKeyFrameInterval >= INT_MAX ? -1 : static_cast<int>(std::max<int64_t>(1, p.maxKeyFrameInterval));
    param_->keyframeMin = 1;
    applyFps(p.expectedFrameRate);
    openingQP_ = p.openingKeyframeQP;
    averageBps_ = p.averageBitRate;
    limitBytes_ = p.dataRateLimitBytes;
    limitSeconds_ = p.dataRateLimitSeconds;
    if (x265_param_apply_profile(param_, "main") < 0) return CompressionStatus::propertyNotSupported;
    return enc_ ? CompressionStatus::propertyNotSupported : CompressionStatus::ok;
  }
  // A live encoder takes the rate from its next window on. It keeps the buffer
  // it opened with, so a rate too low for that buffer to fit under the limit
  // (the limit taken at its present share of the rate) is refused: a new
  // session opens for it.
  int32_t setAverageBitRate(int64_t bps) override {
    std::lock_guard lock(m_);
    if (invalid_) return CompressionStatus::invalidSession;
    if (enc_) {
      const double share = static_cast<double>(bps) / static_cast<double>(std::max<int64_t>(averageBps_, 1));
      if (!holdsLimit(kbps(bps), limitBits() * share)) return CompressionStatus::propertyNotSupported;
    }
    averageBps_ = bps;
    if (enc_) followRate();
    return CompressionStatus::ok;
  }
  int32_t setDataRateLimits(int64_t bytes, double seconds) override {
    std::lock_guard lock(m_);
    if (invalid_) return CompressionStatus::invalidSession;
    limitBytes_ = bytes;
    limitSeconds_ = seconds;
    if (enc_) followRate();
    return CompressionStatus::ok;
  }
  // Under a cap the encoder spends the bitrate at a quality no finer than
  // `kFinestBelowCap` below the cap (the data-rate limit still wins over the
  // cap). That floor is set when x265 opens and stays: a live encoder takes a
  // coarser cap, or the cap lifted, keeping the floor it has (every quality
  // the new cap allows stays within reach, and the bitrate decides the rest);
  // a cap whose floor is finer than the encoder's needs a new session.
  int32_t setMaxAllowedFrameQP(int64_t qp) override {
    std::lock_guard lock(m_);
    if (invalid_) return CompressionStatus::invalidSession;
    const auto quality = qualityOfCap(qp);
    if (enc_) {
      if (quality && floorOf(quality) < param_->rc.qpMin) return CompressionStatus::propertyNotSupported;
      quality_ = quality;
      return CompressionStatus::ok;
    }
    quality_ = quality;
    param_->rc.qpMax = kMaxQP;
    param_->rc.qpMin = floorOf(quality_);
    return CompressionStatus::ok;
  }
  // x265 gives a live encoder a new rate from its next window of pictures on,
  // not at the very next one.
  bool ratesReachNextPicture() const override { return false; }
  // A live encoder takes a new frame rate from its next window on, its rate
  // and limit then spent per second at the new rate.
  int32_t setExpectedFrameRate(int64_t fps) override {
    std::lock_guard lock(m_);
    if (invalid_) return CompressionStatus::invalidSession;
    applyFps(fps);
    if (enc_) {
      enc_->setFrameRate(fps_);
      followRate();
    }
    return CompressionStatus::ok;
  }
  int32_t prepareToEncodeFrames() override {
    std::lock_guard lock(m_);
    return open();
  }

  int32_t encodeFrame(const PixelBuffer& picture, HostClock::time_point, int64_t, bool forceKeyFrame,
                      Completion done) override {
    int32_t status = CompressionStatus::ok;
    std::optional<EncodedSample> sample;
    {
      std::lock_guard lock(m_);
      if (invalid_) return CompressionStatus::invalidSession;
      if (!fits(picture, width_, height_)) return CompressionStatus::parameterError;
      if (int32_t st = open(); st != CompressionStatus::ok) return st;
      x265_picture out;
      x265_nal* nals = nullptr;
      uint32_t count = 0;
      auto encode = [&](std::optional<int> qp) {
        converter_->convert(picture);
        x265_picture in;
        x265_picture_init(param_, &in);
        in.colorSpace = X265_CSP_I420;
        in.bitDepth = 8;
        for (int i = 0; i < 3; ++i) {
          in.planes[i] = converter_->plane(i);
          in.stride[i] = converter_->stride(i);
        }
        in.sliceType = forceKeyFrame ? X265_TYPE_IDR : X265_TYPE_AUTO;
        if (qp) in.forceqp = *qp + 1;
        in.pts = frameIndex_++;
        x265_picture_init(param_, &out);
        return enc_->encode(in, out, &nals, &count);
      };
      // A session opened under a cap opens on a picture at the cap: it is a
      // sharp refresh's own session or a tab opened sharp. x265 holds a cap
      // only as the finest quality it may reach, and its buffer of one
      // picture at the limit's rate would leave that keyframe a picture's
      // share of the second, as blurred as the pictures it replaces.
      std::optional<int> opening;
      if (frameIndex_ == 0) {
        if (quality_) opening = *quality_;
        else if (openingQP_) opening = static_cast<int>(*openingQP_);
      }
      int got = encode(opening);
      // The data-rate limit still wins: a capped opening picture larger than
      // the whole limit is encoded again, at the rate alone, by a fresh encoder.
      if (opening && quality_ && got > 0 && bytesOf(nals, count) > limitBytes_) {
        close();
        frameIndex_ = 0;
        if (int32_t st = open(); st != CompressionStatus::ok) return st;
        got = encode(std::nullopt);
      }
      if (got < 0) {
        status = CompressionStatus::encodeFailed;
      } else if (got > 0 && count > 0) {
        EncodedSample s;
        std::size_t total = 0;
        for (uint32_t i = 0; i < count; ++i) total += nals[i].sizeBytes;
        s.data.reserve(total);
        bool key = false;
        std::vector<std::vector<uint8_t>> sets;
        for (uint32_t i = 0; i < count; ++i) {
          if (isParameterSet(nals[i])) {
            if (nals[i].sizeBytes > 4) sets.emplace_back(nals[i].payload + 4, nals[i].payload + nals[i].sizeBytes);
            continue;
          }
          s.data.insert(s.data.end(), nals[i].payload, nals[i].payload + nals[i].sizeBytes);
          key = key || (nals[i].type >= NAL_UNIT_CODED_SLICE_BLA_W_LP && nals[i].type <= NAL_UNIT_CODED_SLICE_CRA);
        }
        // An encoder opened for live rates repeats its parameter sets before each
        // keyframe: they travel in the format description, as the first ones do.
        if (!sets.empty()) parameterSets_ = std::move(sets);
        s.notSync = !key;
        // The format description's sets matter only to keyframes.
        if (!*s.notSync) {
          for (const auto& ps : parameterSets_) s.parameterSets.emplace_back(ps);
        }
        s.nalHeaderLength = 4;
        s.width = ew_;
        s.height = eh_;
        sample = std::move(s);
      }
    }
    done(status, std::move(sample));
    return CompressionStatus::ok;
  }

  void invalidate() override {
    std::lock_guard lock(m_);
    invalid_ = true;
    close();
  }

 private:
  static int64_t bytesOf(const x265_nal* nals, uint32_t count) {
    int64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) total += nals[i].sizeBytes;
    return total;
  }
  static int floorOf(std::optional<int> quality) { return quality ? std::max(0, *quality - kFinestBelowCap) : 0; }
  static bool isParameterSet(const x265_nal& nal) {
    return nal.type == NAL_UNIT_VPS || nal.type == NAL_UNIT_SPS || nal.type == NAL_UNIT_PPS;
  }
  void applyFps(int64_t fps) {
    fps_ = std::clamp<int64_t>(fps, 1, INT_MAX);
    param_->fpsNum = static_cast<uint32_t>(fps_);
    param_->fpsDenom = 1;
  }
  double limitBits() const { return static_cast<double>(limitBytes_) * 8.0; }
  double limitSeconds() const { return limitSeconds_ > 0 ? limitSeconds_ : 1.0; }
  // At most the limit's bits in any window of its seconds: a rate of `kbps`
  // over a buffer of `bufferKbits`. The average, or less where the limit leaves
  // less room above the buffer.
  int rateFor(int bufferKbits) const {
    const double room = (limitBits() - static_cast<double>(bufferKbits) * 1000.0) / limitSeconds();
    return kbps(static_cast<int64_t>(std::clamp(std::min(static_cast<double>(averageBps_), room), 0.0, 2.0e12)));
  }
  // The buffer for a limit of `limitBits`: one picture at the limit's rate,
  // room for a keyframe, and little enough that the rate can fall far (to a
  // tenth, at the encoder's limits) before it outgrows a limit.
  int bufferFor(double limitBits) const {
    return kbps(static_cast<int64_t>(std::min(limitBits / limitSeconds() / static_cast<double>(fps_), 2.0e12)));
  }
  // Whether the live encoder at `kbps`, with the buffer of `limitBits`, stays
  // within `limitBits` in any window of the limit's seconds.
  bool holdsLimit(int kbps, double limitBits) const {
    return enc_->mostBits(kbps, bufferFor(limitBits), limitSeconds()) <= limitBits;
  }
  // The live encoder's next windows run at the average over the limit's
  // buffer, or lower over the buffer it has where the limit leaves less room
  // above it.
  void followRate() {
    const int average = kbps(averageBps_);
    if (holdsLimit(average, limitBits())) return enc_->setRate(average, bufferFor(limitBits()));
    // Less a unit, as x265 rounds the maximum up.
    enc_->setRate(std::max(1, rateFor(enc_->bufferKbits()) - kX265UnitKbps), 0);
  }
  int32_t open() {
    if (invalid_) return CompressionStatus::invalidSession;
    if (enc_) return CompressionStatus::ok;
    converter_ = std::make_unique<Converter>(ew_, eh_);
    if (!converter_->ok()) return CompressionStatus::allocationFailed;
    // A session opened under a cap opens on a keyframe at the cap, so its
    // buffer holds such a keyframe: a 24th of its limit, little enough that
    // the stream's own rate (a quarter of a sharp refresh's) still holds its
    // limit over it when the session follows it live, and never more than the
    // limit leaves over the average.
    int buffer = bufferFor(limitBits());
    if (quality_) {
      const double spare = limitBits() - static_cast<double>(averageBps_) * limitSeconds();
      buffer = std::max(buffer, kbps(static_cast<int64_t>(std::clamp(std::min(spare, limitBits() / 24.0), 0.0, 2.0e12))));
    }
    enc_ = X265Encoder::open(*param_, rateFor(buffer), buffer);
    if (!enc_) return CompressionStatus::encoderNotFound;
    x265_nal* nals = nullptr;
    uint32_t count = 0;
    if (enc_->headers(&nals, &count) < 0) return CompressionStatus::encodeFailed;
    parameterSets_.clear();
    for (uint32_t i = 0; i < count; ++i) {
      if (!isParameterSet(nals[i]) || nals[i].sizeBytes <= 4) continue;
      parameterSets_.emplace_back(nals[i].payload + 4, nals[i].payload + nals[i].sizeBytes);
    }
    return CompressionStatus::ok;
  }
  void close() {
    const bool open = enc_ != nullptr;
    enc_.reset();
    converter_.reset();
    if (open) encoderMemoryBack();
  }

  std::mutex m_;
  const int64_t width_, height_;
  const int ew_, eh_;
  x265_param* param_ = nullptr;  // the settings; the encoder's own copy carries its zones
  std::unique_ptr<X265Encoder> enc_;
  std::unique_ptr<Converter> converter_;
  std::vector<std::vector<uint8_t>> parameterSets_;
  int64_t frameIndex_ = 0;
  std::optional<int64_t> openingQP_;
  int64_t fps_ = 30;
  int64_t averageBps_ = 1'000'000;
  int64_t limitBytes_ = 187'500;
  double limitSeconds_ = 1.0;
  std::optional<int> quality_;
  bool invalid_ = false;
};

class SoftwareBackend final : public CompressionBackend {
 public:
  Created create(int64_t width, int64_t height, VideoCodec codec) override {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
      return {nullptr, CompressionStatus::parameterError};
    }
    if (codec == VideoCodec::hevc) {
      auto s = std::make_shared<X265Session>(width, height);
      if (!s->valid()) return {nullptr, CompressionStatus::parameterError};
      return {s, CompressionStatus::ok};
    }
    auto s = std::make_shared<X264Session>(width, height);
    if (!s->valid()) return {nullptr, CompressionStatus::parameterError};
    return {s, CompressionStatus::ok};
  }
};

}  // namespace

std::shared_ptr<CompressionBackend> makeSoftwareCompressionBackend() { return std::make_shared<SoftwareBackend>(); }

}  // namespace corvane
