// The video encoder's whole path (pending slot, queue, BGRA conversion, x264
// session, frame hand-over) against plain x264 calls with the same settings on
// the same 1080p and 720p pictures. The ratio ours/direct is printed at the end
// (target at most 1.03), from separate runs and from runs that alternate the two
// paths picture by picture, with the submit-to-output latency of our path.
// Each path opens its encoder and encodes its opening keyframe before the timed
// pictures, so both are timed on the same steady pictures; plain x264 runs at
// our encoder queue's priority; the caller sleeps until our frame comes back,
// rather than spinning a core the encoders' threads then lack.
// BM_Session times one picture of each codec's session alone, at a window's size
// and a wifi link's budget: bench_encoder --benchmark_filter=Session.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
#include <x264.h>
}

#include "CorvaneCore/ThreadPriority.h"
#include "CorvaneEngine/Video/CompressionBackend.h"
#include "CorvaneEngine/Video/VideoEncoder.h"

using namespace corvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFrames = 16;        // distinct pictures, cycled
constexpr int64_t kBitrate = 8'000'000;
constexpr int kFps = 60;

// A picture whose every pixel `paint(d, x, y)` colours, d its 4 BGRA bytes.
template <class Paint>
PixelBuffer painted(int w, int h, Paint paint) {
  auto p = PixelBuffer::make(w, h);
  uint8_t* px = p.mutableBytes();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) paint(px + std::size_t(y) * p.stride + std::size_t(x) * 4, x, y);
  return p;
}

// Screen-like content: flat panels, fine stripes like text, a moving window.
const std::vector<PixelBuffer>& pictures(int w, int h) {
  static std::map<std::pair<int, int>, std::vector<PixelBuffer>> cache;
  auto& v = cache[{w, h}];
  if (!v.empty()) return v;
  for (int t = 0; t < kFrames; ++t) {
    auto p = painted(w, h, [&](uint8_t* d, int x, int y) {
      bool text = (y / 14) % 3 == 0 && (x / 3 + y) % 7 < 3 && x > w / 10 && x < w * 6 / 10;
      uint8_t base = text ? 30 : uint8_t(220 - (y * 40) / h);
      d[0] = base, d[1] = base, d[2] = uint8_t(base + (x * 20) / w), d[3] = 255;
    });
    uint8_t* px = p.mutableBytes();
    int side = h / 3, x0 = (t * w / 40) % (w - side), y0 = (t * h / 60) % (h - side);
    for (int y = y0; y < y0 + side; ++y) {
      for (int x = x0; x < x0 + side; ++x) {
        uint8_t* d = px + std::size_t(y) * p.stride + std::size_t(x) * 4;
        d[0] = uint8_t(x + t * 9), d[1] = uint8_t(y * 2), d[2] = 160, d[3] = 255;
      }
    }
    v.push_back(std::move(p));
  }
  return v;
}

std::map<std::string, double> gRealTimeNs;

void record(benchmark::State& st, const std::string& name, Clock::duration total) {
  if (st.iterations() > 0) gRealTimeNs[name] = double(std::chrono::duration_cast<std::chrono::nanoseconds>(total).count()) / double(st.iterations());
}

// Our encoder as the benchmarks drive it: one picture in, then the caller
// sleeps until its frame comes back. onFrame runs on the encoder's queue; the
// path's time ends there, when the frame is handed over: the caller's own
// wake-up after it (some 35 µs on an idle virtual machine) is the harness's,
// since in the host nobody waits for the frame.
struct OurEncoder {
  boost::asio::io_context ctx;
  std::shared_ptr<VideoEncoder> enc = VideoEncoder::create(ctx, makeSoftwareCompressionBackend(), kBitrate, kFps);
  std::atomic<int64_t> frames{0};
  Clock::time_point handedOver;                           // written before `frames` moves
  std::function<void(const EncodedVideoFrame&)> onFrame;  // on the encoder's queue, before the caller wakes

  OurEncoder() {
    enc->onFrame = [this](const EncodedVideoFrame& f) {
      handedOver = Clock::now();
      if (onFrame) onFrame(f);
      frames.fetch_add(1);
      frames.notify_all();
    };
  }
  OurEncoder(const OurEncoder&) = delete;
  OurEncoder& operator=(const OurEncoder&) = delete;

  // Encodes one picture and returns, once its frame is out, how long the path
  // took from this call to the frame's hand-over.
  Clock::duration encode(const PixelBuffer& pic) {
    const int64_t before = frames.load();
    const auto submitted = Clock::now();
    enc->encode(pic);
    for (int64_t now = before; now == before; now = frames.load()) frames.wait(now);
    return handedOver - submitted;
  }
  ~OurEncoder() {
    enc.reset();
    ctx.restart();
    ctx.poll();
  }
};

// Plain x264: the settings our H.264 session uses, BGRA converted with libswscale.
struct DirectX264 {
  int w, h;
  x264_t* enc = nullptr;
  SwsContext* sws = nullptr;
  std::vector<uint8_t> planes;
  x264_picture_t in, out;
  int64_t index = 0;

  DirectX264(int w_, int h_) : w(w_), h(h_), planes(std::size_t(w_) * h_ * 3 / 2) {
    x264_param_t p;
    x264_param_default_preset(&p, "veryfast", "zerolatency");
    p.i_log_level = X264_LOG_NONE;
    p.i_csp = X264_CSP_I420;
    p.i_width = w;
    p.i_height = h;
    p.b_repeat_headers = 0;
    p.b_annexb = 0;
    p.i_scenecut_threshold = 0;
    p.i_bframe = 0;
    p.rc.i_lookahead = 0;
    p.i_sync_lookahead = 0;
    p.rc.b_mb_tree = 0;
    // The backend's threading, so that the ratio is of what the path adds.
    p.i_threads = 4;
    p.b_sliced_threads = 1;
    p.b_vfr_input = 0;
    p.i_keyint_max = X264_KEYINT_MAX_INFINITE;
    p.i_fps_num = kFps;
    p.i_fps_den = 1;
    p.rc.i_rc_method = X264_RC_ABR;
    p.rc.i_bitrate = int(kBitrate / 1000);
    p.rc.i_vbv_max_bitrate = int(kBitrate / 1000);
    p.rc.i_vbv_buffer_size = int(kBitrate / 2000);
    x264_param_apply_profile(&p, "high");
    enc = x264_encoder_open(&p);
    sws = sws_getContext(w, h, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
    x264_picture_init(&in);
    in.img.i_csp = X264_CSP_I420;
    in.img.i_plane = 3;
    in.img.plane[0] = planes.data();
    in.img.plane[1] = planes.data() + std::size_t(w) * h;
    in.img.plane[2] = in.img.plane[1] + std::size_t(w) * h / 4;
    in.img.i_stride[0] = w;
    in.img.i_stride[1] = in.img.i_stride[2] = w / 2;
  }
  ~DirectX264() {
    sws_freeContext(sws);
    x264_encoder_close(enc);
  }
  int encode(const PixelBuffer& pic) {
    const uint8_t* src[1] = {pic.pixels.get()};
    const int srcStride[1] = {int(pic.stride)};
    uint8_t* dst[3] = {in.img.plane[0], in.img.plane[1], in.img.plane[2]};
    const int dstStride[3] = {w, w / 2, w / 2};
    sws_scale(sws, src, srcStride, 0, h, dst, dstStride);
    in.i_type = index == 0 ? X264_TYPE_IDR : X264_TYPE_AUTO;
    in.i_pts = index++;
    x264_nal_t* nals = nullptr;
    int n = 0;
    int size = x264_encoder_encode(enc, &nals, &n, &in, &out);
    benchmark::DoNotOptimize(nals);
    return size;
  }
};

void BM_Direct(benchmark::State& st) {
  const int w = int(st.range(0)), h = int(st.range(1));
  const auto& pics = pictures(w, h);
  DirectX264 direct(w, h);
  direct.encode(pics[0]);  // the opening keyframe
  int64_t i = 1, bytes = 0;
  auto start = Clock::now();
  for (auto _ : st) bytes += direct.encode(pics[std::size_t(i++ % kFrames)]);
  record(st, "direct/" + std::to_string(h), Clock::now() - start);
  st.counters["kB/frame"] = double(bytes) / 1000.0 / double(std::max<int64_t>(i - 1, 1));
}

// Our path: encode() from the capture side, the frame arrives through onFrame.
void BM_Ours(benchmark::State& st) {
  const int w = int(st.range(0)), h = int(st.range(1));
  const auto& pics = pictures(w, h);
  OurEncoder ours;
  int64_t bytes = 0, counted = 0;
  Clock::time_point submitted;
  std::vector<double> latencyMs;
  ours.onFrame = [&](const EncodedVideoFrame& f) {
    latencyMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - submitted).count());
    bytes += int64_t(f.data.size());
    ++counted;
  };
  ours.encode(pics[0]);  // the session opens on its opening keyframe
  latencyMs.clear();
  bytes = counted = 0;
  int64_t i = 1;
  Clock::duration path{};
  for (auto _ : st) {
    submitted = Clock::now();
    path += ours.encode(pics[std::size_t(i++ % kFrames)]);
  }
  record(st, "ours/" + std::to_string(h), path);
  std::sort(latencyMs.begin(), latencyMs.end());
  if (!latencyMs.empty()) {
    double sum = 0;
    for (double v : latencyMs) sum += v;
    st.counters["latency_ms_mean"] = sum / double(latencyMs.size());
    st.counters["latency_ms_p99"] = latencyMs[std::min(latencyMs.size() - 1, latencyMs.size() * 99 / 100)];
  }
  st.counters["kB/frame"] = double(bytes) / 1000.0 / double(std::max<int64_t>(counted, 1));
}

// Both paths in turn on each picture, so that load from elsewhere on the
// machine falls on both alike; the ratio is of their summed times.
void BM_Paired(benchmark::State& st) {
  const int w = int(st.range(0)), h = int(st.range(1));
  const auto& pics = pictures(w, h);
  DirectX264 direct(w, h);
  OurEncoder ours;
  direct.encode(pics[0]);
  ours.encode(pics[0]);
  Clock::duration oursTime{}, plain{};
  int64_t i = 1;
  for (auto _ : st) {
    const auto& pic = pics[std::size_t(i++ % kFrames)];
    auto t0 = Clock::now();
    direct.encode(pic);
    auto t1 = Clock::now();
    oursTime += ours.encode(pic);
    plain += t1 - t0;
  }
  const double n = double(std::max<int64_t>(i - 1, 1));
  double ratio = double(oursTime.count()) / double(std::max<Clock::rep>(plain.count(), 1));
  st.counters["ratio"] = ratio;
  st.counters["ours_ms"] = std::chrono::duration<double, std::milli>(oursTime).count() / n;
  st.counters["direct_ms"] = std::chrono::duration<double, std::milli>(plain).count() / n;
  gRealTimeNs["paired-ratio/" + std::to_string(h)] = ratio;
}
// A window with a lively half: fresh 4-pixel cells every picture beside flat
// panels and lines of text, so that a picture at a wifi budget costs what the
// shaped link's does (frames of about 90 kB at 27.5 Mbit/s).
const std::vector<PixelBuffer>& windowPictures(int w, int h) {
  static std::map<std::pair<int, int>, std::vector<PixelBuffer>> cache;
  auto& v = cache[{w, h}];
  if (!v.empty()) return v;
  for (int t = 0; t < kFrames; ++t) {
    v.push_back(painted(w, h, [&](uint8_t* d, int x, int y) {
      if (x >= w / 2 && y >= h / 8) {
        uint32_t c = uint32_t(t) * 0x9E3779B9u ^ uint32_t(x / 4) * 0x85EBCA6Bu ^ uint32_t(y / 4) * 0xC2B2AE35u;
        c ^= c >> 15, c *= 0x2C1B3C6Du, c ^= c >> 12;
        d[0] = uint8_t(c), d[1] = uint8_t(c >> 8), d[2] = uint8_t(c >> 16), d[3] = 255;
        return;
      }
      const bool text = (y / 14) % 3 == 0 && (x / 3 + y) % 7 < 3 && x > w / 20;
      const uint8_t base = text ? 30 : uint8_t(230 - (y * 30) / h);
      d[0] = base, d[1] = base, d[2] = base, d[3] = 255;
    }));
  }
  return v;
}

// One session of the software backend as the encoder drives it (its data-rate
// limit, 30 pictures a second, no reordering), a picture at a time: the time
// each picture takes from the call to its frame.
void BM_Session(benchmark::State& st) {
  const auto codec = st.range(0) ? VideoCodec::hevc : VideoCodec::h264;
  const int w = int(st.range(1)), h = int(st.range(2));
  const int64_t bitrate = st.range(3);
  const auto& pics = windowPictures(w, h);
  auto created = makeSoftwareCompressionBackend()->create(w, h, codec);
  if (!created.session) {
    st.SkipWithError("no session");
    return;
  }
  auto& session = *created.session;
  CompressionProperties properties;
  properties.averageBitRate = bitrate;
  properties.dataRateLimitBytes = VideoEncoder::dataRateLimits(bitrate).first;
  properties.expectedFrameRate = 30;
  properties.profileLevel = codec == VideoCodec::hevc ? ProfileLevel::hevcMainAutoLevel : ProfileLevel::h264HighAutoLevel;
  if (session.setProperties(properties) != CompressionStatus::ok ||
      session.prepareToEncodeFrames() != CompressionStatus::ok) {
    st.SkipWithError("the session refused its properties");
    return;
  }
  // The processor time of all the process's threads: what the session's threads spent.
  auto processMs = [] {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
  };
  std::vector<double> ms;
  int64_t i = 0, bytes = 0;
  const double cpuStart = processMs();
  for (auto _ : st) {
    const bool first = i == 0;
    const auto t0 = Clock::now();
    session.encodeFrame(pics[std::size_t(i++ % kFrames)], HostClock::now(), 30, first,
                        [&](int32_t, std::optional<EncodedSample> sample) {
                          if (sample) bytes += int64_t(sample->data.size());
                        });
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  st.counters["cpu_ms"] = (processMs() - cpuStart) / double(std::max<int64_t>(i, 1));
  session.invalidate();
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) {
    st.counters["ms_p50"] = ms[ms.size() / 2];
    st.counters["ms_p95"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  }
  st.counters["kB/frame"] = double(bytes) / 1000.0 / double(std::max<int64_t>(i, 1));
}
}  // namespace

BENCHMARK(BM_Session)
    ->ArgNames({"hevc", "w", "h", "bps"})
    ->Args({0, 1180, 826, 27'500'000})
    ->Args({1, 1180, 826, 27'500'000})
    ->Args({1, 1180, 826, 13'750'000})
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Direct)->Args({1920, 1080})->Args({1280, 720})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ours)->Args({1920, 1080})->Args({1280, 720})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Paired)->Args({1920, 1080})->Args({1280, 720})->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  // Plain x264 runs at the priority of our encoder's queue, its threads taking
  // it from this one, so that on a busy machine neither path is favoured.
  ThreadPriority::applyToThisThread(VideoEncoder::queuePriority);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const char* h : {"1080", "720"}) {
    auto d = gRealTimeNs.find(std::string("direct/") + h), o = gRealTimeNs.find(std::string("ours/") + h);
    if (d == gRealTimeNs.end() || o == gRealTimeNs.end()) continue;
    std::printf("ratio ours/direct %sp: %.3f (%.2f ms vs %.2f ms per frame)\n", h, o->second / d->second,
                o->second / 1e6, d->second / 1e6);
  }
  for (const char* h : {"1080", "720"}) {
    auto p = gRealTimeNs.find(std::string("paired-ratio/") + h);
    if (p != gRealTimeNs.end()) std::printf("paired ratio ours/direct %sp: %.3f\n", h, p->second);
  }
  return 0;
}
