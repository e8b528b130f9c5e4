// The encoder over the real x264/x265 sessions, checked by decoding its output
// with libavcodec.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <numeric>
#include <functional>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
}

#include <filesystem>
#include <set>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Codec/H264Vui.h"
#include "CorvaneEngine/Video/CompressionBackend.h"
#include "CorvaneEngine/Video/VideoEncoder.h"
#include "Support/FailingReaddir.h"

using namespace corvane;

namespace {

// Dark background with a white square that moves with `t`.
PixelBuffer movingPicture(int64_t w, int64_t h, int t) {
  auto p = PixelBuffer::make(w, h);
  uint8_t* px = p.mutableBytes();
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      uint8_t* d = px + y * int64_t(p.stride) + x * 4;
      d[0] = uint8_t(40 + (x % 16)), d[1] = 40, d[2] = uint8_t(40 + (y % 16)), d[3] = 255;
    }
  }
  int64_t side = h / 4, x0 = (t * 7) % (w - side), y0 = (t * 3) % (h - side);
  for (int64_t y = y0; y < y0 + side; ++y) std::memset(px + y * int64_t(p.stride) + x0 * 4, 255, size_t(side) * 4);
  return p;
}

PixelBuffer noisePicture(int64_t w, int64_t h, uint32_t seed) {
  auto p = PixelBuffer::make(w, h);
  std::mt19937 rng(seed);
  uint8_t* px = p.mutableBytes();
  for (std::size_t i = 0; i < p.stride * std::size_t(h); ++i) px[i] = uint8_t(rng());
  return p;
}

// Fine grain over grey: every bitrate here buys a different quantiser.
PixelBuffer grainPicture(int64_t w, int64_t h, uint32_t seed) {
  auto p = PixelBuffer::make(w, h);
  std::mt19937 rng(seed);
  uint8_t* px = p.mutableBytes();
  for (std::size_t i = 0; i < p.stride * std::size_t(h); ++i) px[i] = uint8_t(120 + rng() % 17);
  return p;
}

class Decoder {
 public:
  explicit Decoder(VideoCodec codec) {
    const AVCodec* c = avcodec_find_decoder(codec == VideoCodec::hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    ctx_ = avcodec_alloc_context3(c);
    avcodec_open2(ctx_, c, nullptr);
    pkt_ = av_packet_alloc();
    frame_ = av_frame_alloc();
  }
  ~Decoder() {
    av_frame_free(&frame_);
    av_packet_free(&pkt_);
    avcodec_free_context(&ctx_);
  }
  struct Out {
    int width = 0, height = 0;
    bool key = false;
    int lumaAt(int x, int y) const { return luma[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    std::vector<uint8_t> luma;
  };
  // Annex B from the frame's parameter sets and its length-prefixed units.
  std::optional<Out> decode(const EncodedVideoFrame& f) {
    std::vector<uint8_t> annexB;
    const uint8_t start[4] = {0, 0, 0, 1};
    for (const auto& ps : f.parameterSets) {
      annexB.insert(annexB.end(), start, start + 4);
      annexB.insert(annexB.end(), ps.begin(), ps.end());
    }
    std::size_t pos = 0;
    while (pos + 4 <= f.data.size()) {
      uint32_t len = (uint32_t(f.data[pos]) << 24) | (uint32_t(f.data[pos + 1]) << 16) |
                     (uint32_t(f.data[pos + 2]) << 8) | f.data[pos + 3];
      pos += 4;
      if (pos + len > f.data.size()) return std::nullopt;
      annexB.insert(annexB.end(), start, start + 4);
      annexB.insert(annexB.end(), f.data.begin() + long(pos), f.data.begin() + long(pos + len));
      pos += len;
    }
    if (pos != f.data.size()) return std::nullopt;
    av_new_packet(pkt_, int(annexB.size()));
    std::memcpy(pkt_->data, annexB.data(), annexB.size());
    int rc = avcodec_send_packet(ctx_, pkt_);
    av_packet_unref(pkt_);
    if (rc < 0) return std::nullopt;
    if (avcodec_receive_frame(ctx_, frame_) < 0) return std::nullopt;
    Out o;
    o.width = frame_->width;
    o.height = frame_->height;
    o.key = frame_->key_frame != 0;
    o.luma.resize(std::size_t(o.width) * std::size_t(o.height));
    for (int y = 0; y < o.height; ++y) {
      std::memcpy(o.luma.data() + std::size_t(y) * std::size_t(o.width), frame_->data[0] + y * frame_->linesize[0],
                  std::size_t(o.width));
    }
    av_frame_unref(frame_);
    return o;
  }
  // What the decoder read of the stream's parameter sets.
  const AVCodecContext& context() const { return *ctx_; }

 private:
  AVCodecContext* ctx_ = nullptr;
  AVPacket* pkt_ = nullptr;
  AVFrame* frame_ = nullptr;
};

class SoftwareEncoderTest : public ::testing::Test {
 protected:
  boost::asio::io_context ctx;
  // Pictures are stamped with the host clock: in virtual time they come one
  // frame interval apart whatever the machine's speed.
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<VideoEncoder> enc;
  std::vector<EncodedVideoFrame> frames;
  std::vector<VideoEncoder::SessionStart> starts;
  std::vector<std::string> errors;

  void make(int64_t bitrate, int64_t fps = 30, VideoCodec codec = VideoCodec::h264) {
    enc = VideoEncoder::create(ctx, makeSoftwareCompressionBackend(), bitrate, fps);
    enc->onFrame = [this](const EncodedVideoFrame& f) { frames.push_back(f); };
    enc->onSessionStart = [this](const VideoEncoder::SessionStart& s) { starts.push_back(s); };
    enc->onError = [this](const std::string& e) { errors.push_back(e); };
    enc->setCodec(codec);
  }
  // One picture in, its frame out (the backend finishes a picture before
  // returning), then one frame interval at 30 fps.
  void encodeOne(PixelBuffer p, std::optional<VideoEncoder::Refresh> refresh = std::nullopt) {
    auto before = frames.size();
    enc->encode(std::move(p), refresh);
    for (int i = 0; i < 1000 && frames.size() == before; ++i) driver.poll();
    ASSERT_EQ(frames.size(), before + 1) << (errors.empty() ? "" : errors.back());
    driver.runFor(std::chrono::microseconds(33'333));
  }
};

void checkStream(VideoCodec codec, const std::vector<EncodedVideoFrame>& frames,
                 const std::vector<std::pair<int, int>>& sizes, const std::vector<bool>& wantKey) {
  ASSERT_EQ(frames.size(), wantKey.size());
  Decoder dec(codec);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto& f = frames[i];
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_EQ(f.codec, codec);
    EXPECT_EQ(f.isKeyframe, wantKey[i]);
    EXPECT_EQ(f.parameterSets.size(), f.isKeyframe ? (codec == VideoCodec::hevc ? 3u : 2u) : 0u);
    EXPECT_EQ(f.width, sizes[i].first);
    EXPECT_EQ(f.height, sizes[i].second);
    // Parameter sets travel out of band, never inside the picture.
    for (std::size_t pos = 0; pos + 4 < f.data.size();) {
      uint32_t len = (uint32_t(f.data[pos]) << 24) | (uint32_t(f.data[pos + 1]) << 16) |
                     (uint32_t(f.data[pos + 2]) << 8) | f.data[pos + 3];
      int type = codec == VideoCodec::hevc ? (f.data[pos + 4] >> 1) & 0x3F : f.data[pos + 4] & 0x1F;
      if (codec == VideoCodec::hevc) {
        EXPECT_TRUE(type < 32 || type > 34) << "NAL type " << type;
      } else {
        EXPECT_TRUE(type != 7 && type != 8) << "NAL type " << type;
      }
      pos += 4 + len;
    }
    auto out = dec.decode(f);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width, sizes[i].first);
    EXPECT_EQ(out->height, sizes[i].second);
    EXPECT_EQ(out->key, wantKey[i]);
    // The white square of picture t sits at (7t, 3t) modulo the free room.
    int t = int(i % 12), side = out->height / 4;
    int cx = (t * 7) % (out->width - side) + side / 2, cy = (t * 3) % (out->height - side) + side / 2;
    EXPECT_GT(out->lumaAt(cx, cy), 200);
    EXPECT_LT(out->lumaAt(cx > out->width / 2 ? 2 : out->width - 3, cy > out->height / 2 ? 2 : out->height - 3), 90);
  }
}

TEST_F(SoftwareEncoderTest, H264AtTwoSizesDecodesWithKeyframesOnlyWhereAsked) {
  make(2'000'000);
  std::vector<std::pair<int, int>> sizes;
  std::vector<bool> wantKey;
  for (auto [w, h] : {std::pair{320, 240}, std::pair{640, 360}}) {
    for (int t = 0; t < 12; ++t) {
      if (t == 6) enc->requestKeyframe();
      if (w == 320 && t == 8) enc->prepare(640, 360);
      encodeOne(movingPicture(w, h, t));
      sizes.emplace_back(w, h);
      wantKey.push_back(t == 0 || t == 6);
    }
  }
  EXPECT_TRUE(errors.empty()) << errors.front();
  checkStream(VideoCodec::h264, frames, sizes, wantKey);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_TRUE(starts[1].wasWarm) << "the session for 640x360 was built ahead";
  // Parameter sets are SPS then PPS, with no start code.
  EXPECT_EQ(frames[0].parameterSets[0][0] & 0x1F, 7);
  EXPECT_EQ(frames[0].parameterSets[1][0] & 0x1F, 8);
}

TEST_F(SoftwareEncoderTest, HevcDecodesAndOddSizesLoseTheirLastColumn) {
  make(1'000'000);
  enc->setCodec(VideoCodec::hevc);
  std::vector<std::pair<int, int>> sizes;
  std::vector<bool> wantKey;
  for (int t = 0; t < 6; ++t) {
    if (t == 4) enc->requestKeyframe();
    encodeOne(movingPicture(321, 241, t));
    sizes.emplace_back(320, 240);
    wantKey.push_back(t == 0 || t == 4);
  }
  EXPECT_TRUE(errors.empty()) << errors.front();
  checkStream(VideoCodec::hevc, frames, sizes, wantKey);
  // VPS, SPS, PPS.
  EXPECT_EQ((frames[0].parameterSets[0][0] >> 1) & 0x3F, 32);
  EXPECT_EQ((frames[0].parameterSets[1][0] >> 1) & 0x3F, 33);
  EXPECT_EQ((frames[0].parameterSets[2][0] >> 1) & 0x3F, 34);
}

// A new bitrate reaches a live session on both codecs: within a few pictures,
// down and up, with no new session and no keyframe.
TEST_F(SoftwareEncoderTest, SessionFollowsBitrateLive) {
  auto average = [&](std::size_t from, std::size_t to) {
    std::size_t sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += frames[i].data.size();
    return double(sum) / double(to - from);
  };
  for (auto codec : {VideoCodec::h264, VideoCodec::hevc}) {
    SCOPED_TRACE(std::string(VideoCodecs::rawValue(codec)));
    frames.clear();
    starts.clear();
    errors.clear();
    make(3'000'000);
    enc->setCodec(codec);
    for (uint32_t i = 0; i < 30; ++i) encodeOne(grainPicture(320, 240, 100 + i));
    const double high = average(15, 30);
    enc->setBitrate(300'000);
    for (uint32_t i = 30; i < 60; ++i) encodeOne(grainPicture(320, 240, 100 + i));
    const double soon = average(33, 40);
    const double low = average(45, 60);
    EXPECT_LT(soon, high / 2) << "a lower bitrate spends fewer bits within a few pictures";
    EXPECT_LT(low, high / 4);
    enc->setBitrate(3'000'000);
    for (uint32_t i = 60; i < 90; ++i) encodeOne(grainPicture(320, 240, 100 + i));
    EXPECT_GT(average(63, 70), low * 2) << "a higher bitrate spends more bits within a few pictures";
    EXPECT_GT(average(75, 90), high * 0.8);
    EXPECT_EQ(starts.size(), 1u) << "on the same session";
    for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_FALSE(frames[i].isKeyframe) << i;
    EXPECT_TRUE(errors.empty()) << errors.front();
  }
}

// A session's properties as the encoder sets them, at `bitrate` and 30 fps.
CompressionProperties sessionProperties(VideoCodec codec, int64_t bitrate) {
  CompressionProperties properties;
  properties.averageBitRate = bitrate;
  properties.dataRateLimitBytes = VideoEncoder::dataRateLimits(bitrate).first;
  properties.expectedFrameRate = 30;
  properties.profileLevel = codec == VideoCodec::hevc ? ProfileLevel::hevcMainAutoLevel : ProfileLevel::h264HighAutoLevel;
  return properties;
}

// Rates and their limits set many times between pictures, and at every
// picture: each setting is taken, and each picture comes out.
TEST(SoftwareSessionTest, BurstsOfRateChangesNeverStallTheEncoder) {
  for (auto codec : {VideoCodec::h264, VideoCodec::hevc}) {
    SCOPED_TRACE(std::string(VideoCodecs::rawValue(codec)));
    auto created = makeSoftwareCompressionBackend()->create(320, 240, codec);
    ASSERT_TRUE(created.session);
    auto& session = *created.session;
    ASSERT_EQ(session.setProperties(sessionProperties(codec, 3'000'000)), CompressionStatus::ok);
    ASSERT_EQ(session.prepareToEncodeFrames(), CompressionStatus::ok);
    std::mt19937 rng(7);
    int out = 0;
    for (uint32_t i = 0; i < 40; ++i) {
      // Within a factor of six of the opening rate, which an x265 session keeps its buffer for.
      for (uint32_t k = 0; k < i % 7 * 10; ++k) {
        const int64_t bitrate = 500'000 + int64_t(rng() % 3'500'000);
        ASSERT_EQ(session.setAverageBitRate(bitrate), CompressionStatus::ok) << "picture " << i;
        ASSERT_EQ(session.setDataRateLimits(VideoEncoder::dataRateLimits(bitrate).first, 1.0), CompressionStatus::ok);
      }
      const int32_t status = session.encodeFrame(grainPicture(320, 240, i), HostClock::now(), 30, false,
                                                 [&](int32_t st, std::optional<EncodedSample> sample) {
                                                   EXPECT_EQ(st, CompressionStatus::ok);
                                                   if (sample) out += 1;
                                                 });
      ASSERT_EQ(status, CompressionStatus::ok);
    }
    EXPECT_EQ(out, 40);
    session.invalidate();
  }
}

// A window with a lively part: fresh 4-pixel cells of colour at every picture over a
// quarter of it, beside flat panels and lines of text.
PixelBuffer livelyWindow(int64_t w, int64_t h, uint32_t t) {
  auto p = PixelBuffer::make(w, h);
  uint8_t* px = p.mutableBytes();
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      uint8_t* d = px + y * int64_t(p.stride) + x * 4;
      if (x >= w / 2 && y >= h / 2) {
        uint32_t c = t * 0x9E3779B9u ^ uint32_t(x / 4) * 0x85EBCA6Bu ^ uint32_t(y / 4) * 0xC2B2AE35u;
        c ^= c >> 15, c *= 0x2C1B3C6Du, c ^= c >> 12;
        d[0] = uint8_t(c), d[1] = uint8_t(c >> 8), d[2] = uint8_t(c >> 16), d[3] = 255;
        continue;
      }
      const bool text = (y / 14) % 3 == 0 && (x / 3 + y) % 7 < 3 && x > w / 20;
      const uint8_t base = text ? 30 : uint8_t(230 - (y * 30) / h);
      d[0] = base, d[1] = base, d[2] = base, d[3] = 255;
    }
  }
  return p;
}

// An HEVC session opened at the starting rate and then told the rates a link's
// budget walks through, as the encoder tells a running session (the rate, then
// its limit): up to three times the opening rate, its halving, then a cellular
// link's. Over the last second at each rate the frames carry what was asked,
// within a tenth: a rate that outgrew the buffer the session opened with drifted
// half again over it.
TEST(SoftwareSessionTest, ALiveHevcSessionSpendsTheRateItIsAsked) {
  auto created = makeSoftwareCompressionBackend()->create(800, 560, VideoCodec::hevc);
  ASSERT_TRUE(created.session);
  auto& session = *created.session;
  ASSERT_EQ(session.setProperties(sessionProperties(VideoCodec::hevc, 2'000'000)), CompressionStatus::ok);
  ASSERT_EQ(session.prepareToEncodeFrames(), CompressionStatus::ok);
  // Distinct pictures in turn: each differs from the one before, the only one x265 refers to.
  std::vector<PixelBuffer> pictures;
  for (uint32_t i = 0; i < 8; ++i) pictures.push_back(livelyWindow(800, 560, i));
  uint32_t t = 0;
  for (int64_t bitrate : {2'000'000, 2'600'000, 3'400'000, 4'400'000, 5'700'000, 2'850'000, 900'000}) {
    ASSERT_EQ(session.setAverageBitRate(bitrate), CompressionStatus::ok) << bitrate;
    ASSERT_EQ(session.setDataRateLimits(VideoEncoder::dataRateLimits(bitrate).first, 1.0), CompressionStatus::ok);
    int64_t bytes = 0;
    for (int i = 0; i < 45; ++i, ++t) {
      session.encodeFrame(pictures[t % pictures.size()], HostClock::now(), 30, t == 0,
                          [&](int32_t, std::optional<EncodedSample> sample) {
                            if (sample && i >= 15) bytes += int64_t(sample->data.size());
                          });
    }
    const double spent = double(bytes) * 8.0;
    EXPECT_GT(spent, double(bitrate) * 0.9) << "asked " << bitrate << " bit/s";
    EXPECT_LT(spent, double(bitrate) * 1.1) << "asked " << bitrate << " bit/s";
  }
  session.invalidate();
}

std::set<pid_t> threadsOfProcess() {
  std::set<pid_t> tids;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    tids.insert(pid_t(std::stol(task.path().filename().string())));
  return tids;
}

// x265's workers lower their own priority and move onto every processor of
// their memory node as they start; the HEVC session keeps every thread it
// starts on the processors and at the priority of the thread that opened it.
TEST(SoftwareSessionTest, HevcThreadsKeepTheProcessorsAndPriorityOfTheirOpener) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "one processor: nothing to leave";
  // Two of the processors (one when there are only two), fewer than any memory node has here.
  cpu_set_t few;
  CPU_ZERO(&few);
  const int want = CPU_COUNT(&allowed) > 2 ? 2 : 1;
  for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&few) < want; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &few);
  ASSERT_EQ(sched_setaffinity(0, sizeof few, &few), 0);
  struct Restore {
    cpu_set_t cpus;
    ~Restore() { sched_setaffinity(0, sizeof cpus, &cpus); }
  } restore{allowed};
  const int nice = getpriority(PRIO_PROCESS, 0);
  rlimit limit{};
  getrlimit(RLIMIT_NICE, &limit);
  // Raising a thread back needs the right to; without it x265's own priority stays.
  const bool mayRaise = geteuid() == 0 || limit.rlim_cur == RLIM_INFINITY || 20 - int(limit.rlim_cur) <= nice;

  const auto before = threadsOfProcess();
  auto created = makeSoftwareCompressionBackend()->create(320, 240, VideoCodec::hevc);
  ASSERT_TRUE(created.session);
  auto& session = *created.session;
  ASSERT_EQ(session.setProperties(sessionProperties(VideoCodec::hevc, 1'000'000)), CompressionStatus::ok);
  ASSERT_EQ(session.prepareToEncodeFrames(), CompressionStatus::ok);
  int out = 0;
  for (uint32_t i = 0; i < 31; ++i)
    session.encodeFrame(grainPicture(320, 240, i), HostClock::now(), 30, false,
                        [&](int32_t, std::optional<EncodedSample> sample) { out += sample ? 1 : 0; });
  EXPECT_EQ(out, 31);
  std::vector<pid_t> started;
  for (pid_t tid : threadsOfProcess())
    if (!before.count(tid)) started.push_back(tid);
  EXPECT_FALSE(started.empty()) << "x265 encodes on a pool of its own threads";
  started.push_back(pid_t(gettid()));
  for (pid_t tid : started) {
    SCOPED_TRACE("thread " + std::to_string(tid));
    cpu_set_t cpus;
    ASSERT_EQ(sched_getaffinity(tid, sizeof cpus, &cpus), 0);
    EXPECT_TRUE(CPU_EQUAL(&cpus, &few)) << CPU_COUNT(&cpus) << " processors, not the opener's " << want;
    if (mayRaise) EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(tid)), nice);
  }
  session.invalidate();
}

// The session finds x265's threads by listing the process's threads; a listing that fails
// part-way leaves them where x265 put them, and the session opens and encodes as ever.
TEST(SoftwareSessionTest, AnHevcSessionOpensWhenItsThreadsCannotBeListed) {
  for (int reads : {0, 2, 4}) {  // the listing also reads "." and ".."
    SCOPED_TRACE(reads);
    auto created = makeSoftwareCompressionBackend()->create(320, 240, VideoCodec::hevc);
    ASSERT_TRUE(created.session);
    auto& session = *created.session;
    ASSERT_EQ(session.setProperties(sessionProperties(VideoCodec::hevc, 1'000'000)), CompressionStatus::ok);
    int32_t prepared = -1;
    test::failReaddirAfter(reads);
    EXPECT_NO_THROW(prepared = session.prepareToEncodeFrames());
    test::failReaddirAfter(-1);
    EXPECT_EQ(prepared, CompressionStatus::ok);
    int out = 0;
    for (uint32_t i = 0; i < 5; ++i)
      session.encodeFrame(grainPicture(320, 240, i), HostClock::now(), 30, false,
                          [&](int32_t, std::optional<EncodedSample> sample) { out += sample ? 1 : 0; });
    EXPECT_EQ(out, 5);
    session.invalidate();
  }
}

// Every tab opens its own session: a closed HEVC session leaves nothing of its
// encoder in the heap, whether its last picture was predicted or its opening
// keyframe. x265 kept about 4 KB for each row of coding units of such a window
// (75 rows here) when its last picture was predicted.
TEST(SoftwareSessionTest, ClosedHevcSessionsLeaveNoEncoderMemory) {
  constexpr int64_t w = 640, h = 2400;
  const auto picture = grainPicture(w, h, 3);
  auto oneSession = [&](uint32_t pictures) {
    auto created = makeSoftwareCompressionBackend()->create(w, h, VideoCodec::hevc);
    ASSERT_TRUE(created.session);
    auto& session = *created.session;
    ASSERT_EQ(session.setProperties(sessionProperties(VideoCodec::hevc, 2'000'000)), CompressionStatus::ok);
    ASSERT_EQ(session.prepareToEncodeFrames(), CompressionStatus::ok);
    int out = 0;
    for (uint32_t i = 0; i < pictures; ++i)
      session.encodeFrame(picture, HostClock::now(), 30, false,
                          [&](int32_t, std::optional<EncodedSample> sample) { out += sample ? 1 : 0; });
    EXPECT_EQ(out, int(pictures));
    session.invalidate();
  };
  for (uint32_t pictures : {4u, 1u}) {
    SCOPED_TRACE(std::to_string(pictures) + " pictures a session");
    // x265's tables for each quantiser it meets stay for the process: they are all made by now.
    for (int i = 0; i < 3; ++i) oneSession(pictures);
    constexpr int sessions = 6;
    const std::size_t before = mallinfo2().uordblks;
    for (int i = 0; i < sessions; ++i) oneSession(pictures);
    const std::size_t after = mallinfo2().uordblks;
    EXPECT_LT(after, before + sessions * 16'384) << "bytes still held: " << (after - before);
  }
}

// A quantiser cap is a ceiling on the quantiser, not a floor on size: on a link too narrow for
// it the pictures follow the bitrate. On a wide one the pictures come finer than the cap until
// they spend most of the bitrate: x264 walks there from the cap, x265 spends the bitrate from
// the start.
TEST_F(SoftwareEncoderTest, QuantiserCapBoundsQualityAndTheBitrateWins) {
  auto average = [&](std::size_t from, std::size_t to) {
    std::size_t sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += frames[i].data.size();
    return double(sum) / double(to - from);
  };
  auto run = [&](VideoCodec codec, int64_t bitrate, std::optional<int64_t> cap, uint32_t count, auto picture) {
    frames.clear();
    make(bitrate);
    enc->setCodec(codec);
    enc->setMaxQP(cap);
    for (uint32_t i = 0; i < count; ++i) encodeOne(picture(i));
  };
  const auto noise = [](uint32_t i) { return noisePicture(320, 240, i); };
  const auto grain = [](uint32_t i) { return grainPicture(320, 240, 300 + i); };
  for (auto codec : {VideoCodec::h264, VideoCodec::hevc}) {
    SCOPED_TRACE(std::string(VideoCodecs::rawValue(codec)));
    // Noise at 150 kbit/s, far too little for either quality.
    run(codec, 150'000, std::nullopt, 20, noise);
    const double narrowFree = average(5, 20);
    run(codec, 150'000, 12, 20, noise);
    const double narrowCapped = average(5, 20);
    EXPECT_LT(narrowCapped, narrowFree * 1.5) << "the cap does not outgrow the bitrate";
    // Grain at 4 Mbit/s (16.7 kB a picture at 30 fps): the cap of 32 alone needs a fraction.
    const double paced = 4'000'000 / 8.0 / 30;
    run(codec, 4'000'000, 32, 90, grain);
    const double atCap = average(1, 10);
    const double later = average(70, 90);
    EXPECT_GT(later, paced * 0.6) << "finer pictures spend the bitrate";
    EXPECT_LT(later, paced * 1.2) << "and stay inside it";
    if (codec == VideoCodec::h264) {
      EXPECT_LT(atCap, paced * 0.6) << "the scene at the cap leaves the link unspent";
      EXPECT_GT(later, atCap * 1.5);
    }
  }
}

// Rows of thin dark strokes from the top left on a ground of one grey, each row
// as long as `length` says.
PixelBuffer strokesPicture(int64_t w, int64_t h, uint8_t ground, int64_t lines,
                           const std::function<int64_t(int64_t)>& length) {
  auto p = PixelBuffer::make(w, h);
  uint8_t* px = p.mutableBytes();
  std::memset(px, ground, p.stride * std::size_t(h));
  for (int64_t line = 0; line < lines; ++line)
    for (int64_t y = 20 + line * 14; y < 30 + line * 14; ++y)
      for (int64_t x = 12; x < 12 + length(line); ++x)
        if ((x / 2 + y) % 5 == 0) std::memset(px + y * int64_t(p.stride) + x * 4, 20, 3);
  return p;
}

// White with a few lines of thin dark strokes at the top left, like a small note in a
// phone-shaped frame.
PixelBuffer notePicture(int64_t w, int64_t h) {
  return strokesPicture(w, h, 255, 3, [](int64_t line) { return 90 - line * 30; });
}

// The dark pixels where a note picture has its strokes.
int strokePixels(const Decoder::Out& out) {
  int dark = 0;
  for (int y = 20; y < 58; ++y)
    for (int x = 12; x < 102; ++x) dark += out.lumaAt(x, y) < 110 ? 1 : 0;
  return dark;
}

// A tab opened at the starting 2,000 kbit/s with its quantiser free, told 120 fps: the rate
// alone gives its first keyframe about one interval's 2 kB at a quantiser that smears thin
// strokes; the opening keyframe is encoded at the opening quantiser instead, as far as the
// data-rate limit lets it.
TEST_F(SoftwareEncoderTest, TheOpeningKeyframeKeepsThinStrokes) {
  const auto picture = notePicture(1206, 2450);
  int inPicture = 0;
  for (int y = 20; y < 58; ++y)
    for (int x = 12; x < 102; ++x) inPicture += picture.mutableBytes()[y * int64_t(picture.stride) + x * 4] < 110 ? 1 : 0;
  for (auto codec : {VideoCodec::h264, VideoCodec::hevc}) {
    SCOPED_TRACE(std::string(VideoCodecs::rawValue(codec)));
    frames.clear();
    make(2'000'000, 120, codec);
    encodeOne(picture);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].isKeyframe);
    Decoder dec(codec);
    auto out = dec.decode(frames[0]);
    ASSERT_TRUE(out);
    // At the rate alone about 62 % of the stroke pixels stay dark on both codecs.
    const double kept = codec == VideoCodec::h264 ? 0.9 : 0.7;
    EXPECT_GT(strokePixels(*out), int(kept * inPicture)) << "of " << inPicture << " dark stroke pixels";
  }
}

// A window's worth of text: rows of thin dark strokes down the top of a light
// grey frame, like a settings window with its labels and fields.
PixelBuffer formPicture(int64_t w, int64_t h) {
  return strokesPicture(w, h, 236, 40, [](int64_t line) { return 900 - (line % 4) * 150; });
}

// A resting tab's sharp refresh (quantiser at most 20, four times the rate) on a
// stream whose quantiser is free, at a wifi tab's 120 fps: neither x264 nor
// x265 can cap a live session's quantiser, and the refresh must not fall back
// to the rate's first guess, which smears text worse than the opening keyframe
// did. It keeps nearly every stroke of a small note and of a window full of
// text on both codecs: x265 holds a cap only as the finest quality it may
// reach, and a buffer of one picture at the limit's rate left its keyframe one
// picture's share of the second, which smeared a window's text.
TEST_F(SoftwareEncoderTest, TheSharpRefreshOfAFreeStreamKeepsThinStrokes) {
  for (auto* draw : {&notePicture, &formPicture}) {
    const auto picture = draw(1206, 2450);
    auto source = draw(1206, 2450);
    const uint8_t* px = source.mutableBytes();
    // The source's dark stroke pixels, and those a decoded picture keeps dark.
    auto kept = [&](const Decoder::Out& out) {
      std::pair<int, int> count{0, 0};
      for (int y = 20; y < 580; ++y)
        for (int x = 12; x < 912; ++x)
          if (px[y * int64_t(source.stride) + x * 4] < 110) {
            count.first += 1;
            count.second += out.lumaAt(x, y) < 110 ? 1 : 0;
          }
      return count;
    };
    for (auto codec : {VideoCodec::h264, VideoCodec::hevc}) {
      SCOPED_TRACE(std::string(VideoCodecs::rawValue(codec)) + (draw == &notePicture ? " note" : " window"));
      frames.clear();
      make(2'000'000, 120, codec);
      Decoder dec(codec);
      encodeOne(picture);
      const auto first = dec.decode(frames.back());
      ASSERT_TRUE(first);
      encodeOne(picture, VideoEncoder::Refresh(20, 4, 50'000'000));
      ASSERT_TRUE(frames.back().isKeyframe);
      auto out = dec.decode(frames.back());
      ASSERT_TRUE(out);
      const auto [strokes, sharp] = kept(*out);
      ASSERT_GT(strokes, 0);
      EXPECT_GE(sharp, kept(*first).second) << "the refresh is at least as sharp as the opening keyframe";
      // x265's threads make its picture vary a little from run to run (87-95 % of the strokes kept
      // here); a refresh that was one picture's share of the second kept 68 %.
      EXPECT_GT(sharp, int(0.85 * strokes)) << "of " << strokes << " dark stroke pixels";
    }
  }
}

// No window of one second (30 pictures at 30 fps) carries more than the data-rate
// limit: one and a half times the average bitrate; also when the tab opens on a
// picture encoded as a resting picture's refresh, once the bitrate halved on a
// live session (from a few pictures after the change; 400 kbit/s is about the
// least x264 encodes this scene's noise in), and once it rose fourfold (where an
// x265 session grows its buffer).
// A running HEVC session told new frame rates, as the encoder tells it when
// the pictures come slower or faster (the frame rate, then the rate and its
// limit): it takes each one with no keyframe, and its pictures then spend the
// rate per second at the new frame rate (within a tenth, each second after the
// first), never more than the limit in any second.
TEST(SoftwareSessionTest, ALiveHevcSessionTakesNewFrameRates) {
  auto created = makeSoftwareCompressionBackend()->create(480, 336, VideoCodec::hevc);
  ASSERT_TRUE(created.session);
  auto& session = *created.session;
  ASSERT_EQ(session.setProperties(sessionProperties(VideoCodec::hevc, 1'200'000)), CompressionStatus::ok);
  ASSERT_EQ(session.prepareToEncodeFrames(), CompressionStatus::ok);
  std::vector<PixelBuffer> pictures;
  for (uint32_t i = 0; i < 8; ++i) pictures.push_back(livelyWindow(480, 336, i));
  struct Out {
    double at;  // seconds
    int64_t bytes;
    bool key;
  };
  struct Phase {
    int64_t fps, bitrate;
    double from = 0;  // seconds
  };
  std::vector<Phase> phases{{30, 1'200'000}, {15, 1'200'000}, {24, 1'200'000}, {20, 600'000}, {10, 900'000}};
  std::vector<Out> out;
  uint32_t t = 0;
  double at = 0;
  for (auto& [fps, bitrate, startsAt] : phases) {
    SCOPED_TRACE(std::to_string(fps) + " fps at " + std::to_string(bitrate));
    startsAt = at;
    ASSERT_EQ(session.setExpectedFrameRate(fps), CompressionStatus::ok);
    ASSERT_EQ(session.setAverageBitRate(bitrate), CompressionStatus::ok);
    ASSERT_EQ(session.setDataRateLimits(VideoEncoder::dataRateLimits(bitrate).first, 1.0), CompressionStatus::ok);
    const std::size_t from = out.size();
    for (int64_t i = 0; i < 3 * fps; ++i, ++t, at += 1.0 / double(fps)) {
      session.encodeFrame(pictures[t % pictures.size()], HostClock::now(), fps, t == 0,
                          [&](int32_t, std::optional<EncodedSample> sample) {
                            if (sample) out.push_back({at, int64_t(sample->data.size()), !*sample->notSync});
                          });
    }
    ASSERT_EQ(out.size(), from + std::size_t(3 * fps));
    for (int64_t second = 1; second < 3; ++second) {
      int64_t bytes = 0;
      for (int64_t i = second * fps; i < (second + 1) * fps; ++i) bytes += out[from + std::size_t(i)].bytes;
      const double spent = double(bytes) * 8.0;
      EXPECT_GT(spent, double(bitrate) * 0.9) << "second " << second;
      EXPECT_LT(spent, double(bitrate) * 1.1) << "second " << second;
    }
  }
  for (std::size_t i = 1; i < out.size(); ++i) EXPECT_FALSE(out[i].key) << "picture " << i;
  // Every second of pictures, across the changes too: against the highest limit in force over it, the one
  // before a change for a few pictures after it (a change takes effect from x265's next window).
  auto limit = [&](double from) {
    double most = 0;
    for (std::size_t k = 0; k < phases.size(); ++k) {
      const double ends = k + 1 < phases.size() ? phases[k + 1].from + 0.3 : 1e9;
      if (phases[k].from < from + 1.0 && ends > from) {
        most = std::max(most, double(VideoEncoder::dataRateLimits(phases[k].bitrate).first));
      }
    }
    return most;
  };
  double worst = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    double bytes = 0;
    for (std::size_t j = i; j < out.size() && out[j].at < out[i].at + 1.0 - 1e-9; ++j) bytes += double(out[j].bytes);
    worst = std::max(worst, bytes / limit(out[i].at));
  }
  EXPECT_LE(worst, 1.0) << "worst second, of its limit";
  session.invalidate();
}

TEST_F(SoftwareEncoderTest, DataRateLimitHoldsOverEverySecond) {
  struct Case {
    bool opensSharp;
    int64_t bitrate;
    std::optional<uint32_t> changesAt;
    int64_t changedTo = 0;
  };
  for (auto [opensSharp, bitrate, changesAt, changedTo] :
       {Case{false, 400'000, std::nullopt}, Case{true, 400'000, std::nullopt}, Case{false, 800'000, 30u, 400'000},
        Case{false, 400'000, 30u, 1'600'000}})
  for (auto codec : {VideoCodec::h264, VideoCodec::hevc}) {
    SCOPED_TRACE(std::string(VideoCodecs::rawValue(codec)) + (opensSharp ? " · opening refresh" : "") +
                 (changesAt ? " · to " + std::to_string(changedTo) : ""));
    frames.clear();
    make(bitrate);
    enc->setCodec(codec);
    if (opensSharp) enc->openWithRefresh(VideoEncoder::Refresh(20, 4, 50'000'000));
    for (uint32_t i = 0; i < 75; ++i) {
      if (changesAt && i == *changesAt) enc->setBitrate(changedTo);
      if (i % 25 == 10) enc->requestKeyframe();
      encodeOne(i % 3 == 0 ? noisePicture(320, 240, i) : movingPicture(320, 240, int(i)));
    }
    // The limit of the rates in force over the window, the old one for a few pictures after the change.
    auto limit = [&](std::size_t from) {
      const bool old = !changesAt || from < *changesAt + 3;
      const bool changed = changesAt && from + 30 > *changesAt;
      return double(VideoEncoder::dataRateLimits(std::max(old ? bitrate : 0, changed ? changedTo : 0)).first);
    };
    double worst = 0, worstBytes = 0, total = 0;
    for (std::size_t i = 0; i + 30 <= frames.size(); ++i) {
      double window = 0;
      for (std::size_t j = i; j < i + 30; ++j) window += double(frames[j].data.size());
      worst = std::max(worst, window / limit(i));
      worstBytes = std::max(worstBytes, window);
    }
    for (const auto& f : frames) total += double(f.data.size());
    RecordProperty(std::string(VideoCodecs::rawValue(codec)) + "_worst_second_bytes", int(worstBytes));
    EXPECT_LE(worst, 1.0) << "worst second " << worst << " of its limit, average " << total / 2.5
                          << " bytes per second";
  }
}

TEST_F(SoftwareEncoderTest, RefreshPictureIsAKeyframe) {
  make(1'000'000);
  for (int t = 0; t < 6; ++t) encodeOne(movingPicture(320, 240, t));
  encodeOne(movingPicture(320, 240, 6), VideoEncoder::Refresh(20, 4, 40'000'000));
  encodeOne(movingPicture(320, 240, 7));
  ASSERT_EQ(frames.size(), 8u);
  EXPECT_TRUE(frames[6].isKeyframe);
  EXPECT_FALSE(frames[7].isKeyframe);
  EXPECT_GT(frames[6].data.size(), frames[5].data.size());
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// What a live session of each codec does with a new quantiser cap (51 lifts
// it): x264 moves between caps but cannot go between a capped and a free
// quantiser; x265 keeps the quality floor it opened with (18 steps finer than
// its cap, none when free), so it takes every cap that floor can serve, and
// only a cap that asks for a finer floor needs a new session.
TEST(SoftwareSessionTest, ALiveSessionTakesTheCapsItsEncoderCanFollow) {
  struct Case {
    VideoCodec codec;
    int64_t opened;  // the cap the session opened with
    int64_t next;
    bool takes;
  };
  const std::vector<Case> cases{
      {VideoCodec::h264, 32, 26, true},  {VideoCodec::h264, 32, 51, false}, {VideoCodec::h264, 51, 20, false},
      {VideoCodec::hevc, 32, 40, true},  {VideoCodec::hevc, 32, 51, true},  {VideoCodec::hevc, 20, 32, true},
      {VideoCodec::hevc, 20, 51, true},  {VideoCodec::hevc, 51, 20, true},  {VideoCodec::hevc, 32, 26, false},
      {VideoCodec::hevc, 26, 20, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(VideoCodecs::rawValue(c.codec)) + " " + std::to_string(c.opened) + " to " +
                 std::to_string(c.next));
    auto created = makeSoftwareCompressionBackend()->create(320, 240, c.codec);
    ASSERT_TRUE(created.session);
    auto& session = *created.session;
    ASSERT_EQ(session.setProperties(sessionProperties(c.codec, 2'000'000)), CompressionStatus::ok);
    ASSERT_EQ(session.setMaxAllowedFrameQP(c.opened), CompressionStatus::ok);
    ASSERT_EQ(session.prepareToEncodeFrames(), CompressionStatus::ok);
    int out = 0;
    auto encode = [&](uint32_t seed) {
      ASSERT_EQ(session.encodeFrame(grainPicture(320, 240, seed), HostClock::now(), 30, false,
                                    [&](int32_t st, std::optional<EncodedSample> sample) {
                                      EXPECT_EQ(st, CompressionStatus::ok);
                                      if (sample) out += 1;
                                    }),
                CompressionStatus::ok);
    };
    encode(1);
    EXPECT_EQ(session.setMaxAllowedFrameQP(c.next),
              c.takes ? CompressionStatus::ok : CompressionStatus::propertyNotSupported);
    encode(2);
    EXPECT_EQ(out, 2);
    session.invalidate();
  }
}

// A resting HEVC tab's sharp refresh on a stream whose quantiser is free: the
// refresh gets a session at its own settings (x265 would give a live encoder
// its rate only from a later picture), and the stream's own settings then
// follow on that session: no second new session and no keyframe after it.
TEST_F(SoftwareEncoderTest, AnHevcStreamComesBackFromARefreshOnTheRefreshsSession) {
  make(1'000'000, 30, VideoCodec::hevc);
  for (int t = 0; t < 3; ++t) encodeOne(movingPicture(320, 240, t));
  encodeOne(movingPicture(320, 240, 3), VideoEncoder::Refresh(20, 4, 50'000'000));
  for (int t = 4; t < 50; ++t) encodeOne(movingPicture(320, 240, t));
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_TRUE(starts[1].reopened);
  EXPECT_EQ(starts[1].maxQP, 20);
  ASSERT_EQ(frames.size(), 50u);
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].isKeyframe, i == 0 || i == 3) << "frame " << i;
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// A grey field with a white bar: both codecs' streams say the colour their
// pictures were converted with (BT.709 primaries, transfer and matrix, the
// limited range, so white is luma 235), and neither says a picture rate, since
// pictures come only when the window changes: a decoder reads no frame rate
// from either, and the H.264 SPS has no timing to mark fixed.
TEST_F(SoftwareEncoderTest, BothStreamsSayTheirColourAndNoPictureRate) {
  auto picture = PixelBuffer::make(320, 240);
  for (int64_t y = 0; y < 240; ++y)
    for (int64_t x = 0; x < 320; ++x) {
      uint8_t* d = picture.mutableBytes() + y * int64_t(picture.stride) + x * 4;
      const uint8_t v = y >= 100 && y < 140 ? 255 : 128;
      d[0] = d[1] = d[2] = v;
      d[3] = 255;
    }
  for (auto codec : {VideoCodec::h264, VideoCodec::hevc}) {
    SCOPED_TRACE(std::string(VideoCodecs::rawValue(codec)));
    frames.clear();
    make(2'000'000, 120, codec);
    encodeOne(picture);
    encodeOne(picture);
    ASSERT_EQ(frames.size(), 2u);
    Decoder dec(codec);
    std::optional<Decoder::Out> out;
    for (const auto& f : frames) {
      out = dec.decode(f);
      ASSERT_TRUE(out);
    }
    const AVCodecContext& c = dec.context();
    EXPECT_EQ(c.color_range, AVCOL_RANGE_MPEG);
    EXPECT_EQ(c.colorspace, AVCOL_SPC_BT709);
    EXPECT_EQ(c.color_primaries, AVCOL_PRI_BT709);
    EXPECT_EQ(c.color_trc, AVCOL_TRC_BT709);
    EXPECT_NEAR(out->lumaAt(160, 120), 235, 2) << "white in the limited range";
    EXPECT_NEAR(out->lumaAt(160, 40), 126, 2) << "mid grey (128) in the limited range";
    EXPECT_EQ(c.framerate.num, 0) << "a rate read from the stream: " << c.framerate.num << "/" << c.framerate.den;
    if (codec == VideoCodec::h264) {
      const auto vui = H264Vui::of(frames[0].parameterSets[0]);
      ASSERT_TRUE(vui);
      EXPECT_TRUE(vui->present);
      EXPECT_FALSE(vui->timing);
      EXPECT_FALSE(vui->fixedFrameRate);
      EXPECT_FALSE(vui->fullRange);
      EXPECT_EQ(vui->primaries, 1u);
      EXPECT_EQ(vui->transfer, 1u);
      EXPECT_EQ(vui->matrix, 1u);
    }
  }
}

}  // namespace
