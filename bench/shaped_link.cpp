// The host as a device sees it, on a shaped link: real TLS over TCP, the real
// encoder, governor and goodput cap. Run by hand (about 80 s per profile and
// mode): bench_shaped_link [--benchmark_filter=wifi]. Per profile: the idle
// round trip (WebSocket pings), a 10-s bulk TCP flow on the same path with an
// echo beside it, then 60 s of video of the desktop tab (steady window
// 10-30 s, rate halved at 30 s, after-window 35-60 s), with fixed and with
// automatic quality. The figures are printed, never asserted. The video is
// the desktop tab's; a host that serves no desktop tab yet is measured on the
// scene's noise window instead, and the output says which.
// SHAPED_LINK_FORM=relay runs the loopback relay form even where namespaces work.
// SHAPED_LINK_CODEC=hevc makes the device offer HEVC only, otherwise it offers H.264 only (a
// device that offers both gets HEVC). SHAPED_LINK_PRIORITY=smooth (or sharp) sends that stream
// priority with the device's limits (the host's default is balanced); only with smooth does a
// device asking for automatic quality get the automatic mode.
// SHAPED_LINK_LOG_DIR puts the host's logs there (default /tmp), so parallel runs keep theirs.
// SHAPED_LINK_HOST runs that host program instead of the one built beside the bench (a kept copy
// of an earlier build, to measure before and after a change with the same bench).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "../mac-daemon/Tests/CorvaneCoreTests/Measure/GoodputLinkSim.h"
#include "CorvaneCore/Adapt/VideoBudget.h"
#include "ShapedLink/Figures.h"
#include "ShapedLink/ShapedDevice.h"
#include "ShapedLink/ShapedHost.h"
#include "ShapedLink/ShapedLink.h"

namespace {

using namespace shaped;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr int64_t benchWidth = 1000;
constexpr int64_t benchReference = 64'000'000;
constexpr double steadyFrom = 10, steadyTo = 30, halveAt = 30, afterFrom = 35, videoEnd = 60;
constexpr double frameIntervalMs = 1000.0 / 30;

struct Row {
  std::string profile, mode, form, watched;
  double idleRttMs = NAN, bulkUtil = NAN, echoP50 = NAN, echoP95 = NAN;
  double util = NAN, addedP95 = NAN, recovery = NAN, peak = NAN, utilHalved = NAN;
  double fpsReceived = NAN, fpsDecoded = NAN;
  int64_t keyframes = 0, decodeErrors = 0, dropped = 0;
  // The link simulators' prediction for the same profile and mode, frames sized like x264's.
  double simUtil = NAN, simAddedP95 = NAN, simRecovery = NAN;
  int64_t simWithheld = 0;  // pictures the simulated admission gate held back
  double simFps = NAN;      // pictures the simulated link delivered a second
  std::string note;
};
std::vector<Row> benchRows;

// A server on every interface of the host's side, serving one connection on its own thread.
class BenchServer {
 public:
  explicit BenchServer(bool echo) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    socklen_t len = sizeof addr;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 4);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, echo] {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      conn_ = fd;
      std::vector<char> buf(64 * 1024, 'x');
      if (echo) {
        int noDelay = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        ssize_t n;
        while (!stop_ && (n = ::recv(fd, buf.data(), buf.size(), 0)) > 0) ::send(fd, buf.data(), size_t(n), MSG_NOSIGNAL);
      } else {
        while (!stop_ && ::send(fd, buf.data(), buf.size(), MSG_NOSIGNAL) > 0) {
        }
      }
    });
  }
  ~BenchServer() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    if (conn_ >= 0) ::shutdown(conn_, SHUT_RDWR);
    thread_.join();
    if (conn_ >= 0) ::close(conn_);
    ::close(listener_);
  }
  uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  std::atomic<int> conn_{-1};
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(std::max(0.0, std::ceil(p * double(v.size())) - 1)))];
}

// 10 s of bulk TCP through the link, with an echo beside it every 100 ms.
void bulkFlow(ShapedLink& link, Row& row) {
  BenchServer bulk(false), echo(true);
  const int bulkFd = link.connect(bulk.port());
  const int echoFd = link.connect(echo.port());
  if (bulkFd < 0 || echoFd < 0) {
    row.note += "bulk flow did not connect; ";
    for (int fd : {bulkFd, echoFd})
      if (fd >= 0) ::close(fd);
    return;
  }
  const auto start = SteadyClock::now();
  std::atomic<bool> done{false};
  std::atomic<int64_t> counted{0};
  std::thread reader([&] {
    std::vector<char> buf(256 * 1024);
    timeval tv{0, 200'000};
    ::setsockopt(bulkFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    while (!done) {
      const ssize_t n = ::recv(bulkFd, buf.data(), buf.size(), 0);
      if (n == 0) break;
      if (n > 0 && SteadyClock::now() - start >= 2s) counted += n;
    }
  });
  std::vector<double> rtts;
  timeval tv{1, 0};
  ::setsockopt(echoFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  while (SteadyClock::now() - start < 10s) {
    const auto sent = SteadyClock::now();
    char b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ::send(echoFd, b, sizeof b, MSG_NOSIGNAL);
    std::size_t got = 0;
    while (got < sizeof b) {
      const ssize_t n = ::recv(echoFd, b + got, sizeof b - got, 0);
      if (n <= 0) break;
      got += std::size_t(n);
    }
    if (got == sizeof b && SteadyClock::now() - start >= 2s)
      rtts.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - sent).count());
    std::this_thread::sleep_for(100ms);
  }
  const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count() - 2;
  done = true;
  ::shutdown(bulkFd, SHUT_RDWR);
  ::shutdown(echoFd, SHUT_RDWR);
  reader.join();
  ::close(bulkFd);
  ::close(echoFd);
  row.bulkUtil = double(counted.load()) * 8 / (double(link.profile().rateBitsPerSecond) * seconds);
  row.echoP50 = percentile(rtts, 0.5);
  row.echoP95 = percentile(rtts, 0.95);
}

// What the simulator predicts: the goodput estimator's link model with the host's rules (the
// cap that follows the acknowledgements, the frame rate fitted to the budget, the admission
// gate; the automatic mode asks the encoder for 0.8 of a known cap and leaves its quantiser
// free), the encoder sized from x264's measured frames, the capacity halved at the same moment,
// read by the same figures.
void simulate(const LinkProfile& profile, bool autoQuality, int64_t budget, Row& row) {
  const double rtt = double(profile.roundTrip.count()) / 1000;
  std::vector<FrameSeen> frames;
  corvane::goodput_sim::Config cfg;
  cfg.oneWay = rtt / 2;
  cfg.duration = videoEnd;
  cfg.budget = budget;
  cfg.capacity = {{0, double(profile.rateBitsPerSecond)}, {halveAt, double(profile.rateBitsPerSecond) / 2}};
  cfg.frames = corvane::EncoderFrameModel::measuredX264(!autoQuality);
  cfg.gate = {true, rtt};
  cfg.fitsFrameRate = true;
  cfg.knownShare = autoQuality ? 0.8 : 1.0;
  const auto result = corvane::goodput_sim::run(cfg);
  row.simWithheld = result.withheld;
  for (const auto& d : result.deliveries) {
    const double arrival = d.deliveredAt + rtt / 2;
    frames.push_back({arrival, (arrival - d.sentAt) * 1000, d.bytes, false});
  }
  row.simUtil = Figures::utilisation(frames, steadyFrom, steadyTo, profile.rateBitsPerSecond);
  row.simAddedP95 = Figures::addedPercentile(frames, steadyFrom, steadyTo, 0.95).value_or(NAN);
  row.simRecovery = Figures::recovery(frames, halveAt).value_or(NAN);
  row.simFps = double(Figures::count(frames, 0, videoEnd)) / videoEnd;
}

void shapedLinkRun(benchmark::State& state, LinkProfile profile, bool autoQuality) {
  for (auto _ : state) {
    Row row;
    row.profile = profile.name;
    row.mode = autoQuality ? "auto" : "fixed";
    HostSettings hs;
    const char* hostProgram = std::getenv("SHAPED_LINK_HOST");
    hs.program = hostProgram && *hostProgram ? hostProgram : VORN_HOST_PROGRAM;
    hs.width = benchWidth;
    hs.referenceBitrate = benchReference;
    ShapedHost host(hs);
    std::string why;
    if (!host.start(why)) {
      state.SkipWithError(("host: " + why).c_str());
      return;
    }
    const char* only = std::getenv("SHAPED_LINK_FORM");
    std::string refused;
    auto link = ShapedLink::open(profile, refused, only ? only : "");
    if (!link) {
      state.SkipWithError(("link: " + refused).c_str());
      return;
    }
    row.form = link->form();
    if (!link->losesPackets() && profile.loss > 0) {
      fmt::print("{}: the relay form cannot lose bytes; the profile is skipped there\n", profile.name);
      state.SkipWithError("loss profile skipped on the relay form");
      return;
    }
    const int fd = link->connect(host.port());
    if (fd < 0) {
      state.SkipWithError("no connection through the link");
      return;
    }
    auto ds = DeviceSettings::of(host.token(), host.fingerprint());
    ds.autoQuality = autoQuality;
    const char* codec = std::getenv("SHAPED_LINK_CODEC");
    ds.decodesHevc = codec && std::string(codec) == "hevc";
    ds.decodesH264 = !ds.decodesHevc;
    if (const char* priority = std::getenv("SHAPED_LINK_PRIORITY")) ds.priority = priority;
    ShapedDevice device(fd, ds);
    if (!device.start(why)) {
      state.SkipWithError(("device: " + why).c_str());
      return;
    }
    // The idle round trip: pings with nothing else on the link.
    std::vector<double> pings;
    for (int i = 0; i < 10; ++i) {
      if (auto rtt = device.ping(2000ms)) pings.push_back(std::chrono::duration<double, std::milli>(*rtt).count());
      std::this_thread::sleep_for(100ms);
    }
    row.idleRttMs = percentile(pings, 0.5);
    bulkFlow(*link, row);

    // The video: 60 s, rate halved at 30 s.
    const auto watched = device.watch(std::chrono::milliseconds(0));  // the noise window: the stand-in desktop tab rests
    const auto t0 = SteadyClock::now();
    if (!watched) {
      state.SkipWithError("the host opened no tab to watch");
      return;
    }
    row.watched = fmt::format("{} ({}x{})", watched->what, watched->width, watched->height);
    // What the tab may ask at full quality: it must stay above the shaped rate,
    // or the run measures the encoder rather than the adaptation.
    const int64_t nominal = corvane::VideoBudget::bitrate(watched->width, watched->height, 30, benchReference, 1.0,
                                                          250'000, 50'000'000);
    row.note += fmt::format("nominal budget {:.1f} Mbit/s = {:.2f} × the shaped rate; ", nominal / 1e6,
                            double(nominal) / double(profile.rateBitsPerSecond));
    simulate(profile, autoQuality, nominal, row);
    std::this_thread::sleep_until(t0 + std::chrono::duration<double>(halveAt));
    if (!link->setRate(profile.rateBitsPerSecond / 2)) row.note += "rate change failed; ";
    std::this_thread::sleep_until(t0 + std::chrono::duration<double>(videoEnd));
    device.stop();
    const auto decoded = device.decoded();
    std::vector<FrameSeen> frames;
    for (const auto& a : device.arrivals()) {
      const double atMs = std::chrono::duration<double, std::milli>(a.at.time_since_epoch()).count();
      frames.push_back({std::chrono::duration<double>(a.at - t0).count(), atMs - double(a.sentAtMs), a.bytes,
                        a.keyframe});
    }
    row.util = Figures::utilisation(frames, steadyFrom, steadyTo, profile.rateBitsPerSecond);
    row.addedP95 = Figures::addedPercentile(frames, steadyFrom, steadyTo, 0.95).value_or(NAN);
    row.recovery = Figures::recovery(frames, halveAt).value_or(NAN);
    row.peak = Figures::addedPeak(frames, halveAt, videoEnd).value_or(NAN);
    row.utilHalved = Figures::utilisation(frames, afterFrom, videoEnd, profile.rateBitsPerSecond / 2);
    row.fpsReceived = double(Figures::count(frames, 0, videoEnd)) / videoEnd;
    row.fpsDecoded = double(decoded.pictures) / videoEnd;
    row.keyframes = Figures::count(frames, 0, videoEnd, true);
    row.decodeErrors = decoded.errors;
    row.dropped = link->dropped();
    // The host's log beside the figures.
    const char* logDir = std::getenv("SHAPED_LINK_LOG_DIR");
    const std::string logFile = fmt::format("{}/shaped-link-{}-{}.log", logDir && *logDir ? logDir : "/tmp",
                                            row.profile, row.mode);
    const std::string log = host.log();
    std::ofstream(logFile) << log;
    // The host's steering lines beside the figures: the budgets it applied and the ceilings it measured.
    int budgets = 0, ceilings = 0;
    std::string lastBudget, lastCeiling;
    for (std::size_t at = 0, end; at < log.size(); at = end + 1) {
      end = log.find('\n', at);
      if (end == std::string::npos) end = log.size();
      const std::string line = log.substr(at, end - at);
      if (line.find("orçamento") != std::string::npos) ++budgets, lastBudget = line;
      if (line.find("teto →") != std::string::npos) ++ceilings, lastCeiling = line;
    }
    row.note += fmt::format("host: {} budget lines, last \"{}\"; {} ceiling lines, last \"{}\"; log {}", budgets,
                            lastBudget, ceilings, lastCeiling, logFile);
    state.counters["util"] = row.util;
    state.counters["added_p95_ms"] = row.addedP95;
    state.counters["recovery_s"] = row.recovery;
    benchRows.push_back(row);
  }
}

void printTable() {
  if (benchRows.empty()) return;
  const char* codec = std::getenv("SHAPED_LINK_CODEC");
  fmt::print("\nshaped link · form: {} · device offers {} · capture width {} · reference bitrate {:.0f} Mbit/s\n",
             benchRows.front().form, codec && std::string(codec) == "hevc" ? "hevc" : "h264", benchWidth,
             benchReference / 1e6);
  fmt::print("{:<9}{:<6}{:>8}{:>8}{:>13}{:>8}{:>14}{:>10}{:>9}{:>8}{:>8}{:>8}{:>5}{:>5}{:>6}   {:>7}{:>14}{:>9}{:>8}\n",
             "profile", "mode", "idleRTT", "bulk%", "echo50/95", "video%", "addP95ms(fi)", "recov(s)", "peakms",
             "half%", "fpsRx", "fpsDec", "key", "err", "lost", "sim%", "simP95ms(fi)", "simRec", "simFps");
  for (const auto& r : benchRows) {
    fmt::print(
        "{:<9}{:<6}{:>8.1f}{:>8.1f}{:>13}{:>8.1f}{:>14}{:>10.2f}{:>9.0f}{:>8.1f}{:>8.1f}{:>8.1f}{:>5}{:>5}{:>6}   "
        "{:>7.1f}{:>14}{:>9.2f}{:>8.1f}\n",
        r.profile, r.mode, r.idleRttMs, r.bulkUtil * 100, fmt::format("{:.0f}/{:.0f}", r.echoP50, r.echoP95),
        r.util * 100, fmt::format("{:.0f} ({:.1f})", r.addedP95, r.addedP95 / frameIntervalMs), r.recovery, r.peak,
        r.utilHalved * 100, r.fpsReceived, r.fpsDecoded, r.keyframes, r.decodeErrors, r.dropped, r.simUtil * 100,
        fmt::format("{:.0f} ({:.1f})", r.simAddedP95, r.simAddedP95 / frameIntervalMs), r.simRecovery,
        r.simFps);
  }
  fmt::print("sim: the goodput estimator's link simulator with the host's rules (the frame rate fitted to the budget, the\n"
             "admission gate, 0.8 of a known cap asked in auto) on the same rate, round trip and halving, frames sized from x264's\n"
             "measured frames (simFps: the pictures it delivered a second); no loss\n");
  fmt::print("goals: video% >= 93 (beside bulk%), added delay p95 <= 2 frame intervals, recovery < 1 s\n");
  for (const auto& r : benchRows) fmt::print("{} {}: watched {}; {}\n", r.profile, r.mode, r.watched, r.note);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (const auto& profile : LinkProfile::all())
    for (bool autoQuality : {false, true})
      benchmark::RegisterBenchmark(
          fmt::format("shaped_link/{}/{}", profile.name, autoQuality ? "auto" : "fixed").c_str(),
          [profile, autoQuality](benchmark::State& s) { shapedLinkRun(s, profile, autoQuality); })
          ->Iterations(1)
          ->Unit(benchmark::kSecond)
          ->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  printTable();
  benchmark::Shutdown();
  return 0;
}
