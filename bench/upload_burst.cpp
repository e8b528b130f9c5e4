// A device that sends 250 MiB of upload parts in one burst, without waiting
// for an answer between parts (two files of 125 MiB in 1 MiB parts), to the
// built host on a fresh home, twice from a fresh device: the host's resident
// set read from /proc before, during, once every part is answered and a while
// after the device left. Run by hand: bench_upload_burst (about 40 s). Figures
// are printed, never asserted.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "CorvaneCore/Base64.h"
#include "HostProcess.h"
#include "ShapedLink/ShapedDevice.h"
#include "ShapedLink/ShapedHost.h"

namespace {

using namespace std::chrono_literals;

constexpr int64_t kBurstPart = 1'048'576;
constexpr int64_t kBurstFilePart = 125;  // parts per file
constexpr int kBurstFiles = 2;

// What one burst from a fresh device did to the host.
struct BurstRound {
  double idle = 0, peakDuring = 0, afterAnswers = 0, afterLeaving = 0;
  double sendSeconds = 0, answerSeconds = 0;
  std::size_t answers = 0, refused = 0;
};

std::optional<BurstRound> burstRound(shaped::ShapedHost& host, const std::string& data, std::string& why) {
  const int fd = bench_host::connectLoopback(host.port());
  auto device = fd < 0 ? nullptr
                       : std::make_unique<shaped::ShapedDevice>(fd, shaped::DeviceSettings::of(host.token(), host.fingerprint()));
  if (!device || !device->start(why)) return std::nullopt;
  std::this_thread::sleep_for(2s);
  BurstRound r;
  r.idle = bench_host::memoryField(host.pid(), "VmRSS");
  const auto began = std::chrono::steady_clock::now();
  for (int file = 0; file < kBurstFiles; ++file)
    for (int64_t k = 0; k < kBurstFilePart; ++k)
      device->send(fmt::format(
          R"({{"type":"file_put","id":"burst{}","folder":"~","name":"burst {}.bin","size":{},"offset":{},"takeover":true,"data":"{}"}})",
          file, file, kBurstFilePart * kBurstPart, k * kBurstPart, data));
  const auto sent = std::chrono::steady_clock::now();
  const std::size_t parts = std::size_t(kBurstFiles * kBurstFilePart);
  const auto giveUp = sent + 180s;
  while (device->texts("file_put_result").size() < parts && !device->closed() &&
         std::chrono::steady_clock::now() < giveUp) {
    r.peakDuring = std::max(r.peakDuring, bench_host::memoryField(host.pid(), "VmRSS"));
    std::this_thread::sleep_for(50ms);
  }
  const auto answered = std::chrono::steady_clock::now();
  const auto seconds = [](auto d) { return std::chrono::duration<double>(d).count(); };
  r.sendSeconds = seconds(sent - began);
  r.answerSeconds = seconds(answered - sent);
  r.answers = device->texts("file_put_result").size();
  for (const auto& text : device->texts("file_put_result"))
    if (text.find("\"error\":\"") != std::string::npos) ++r.refused;
  r.afterAnswers = bench_host::memoryField(host.pid(), "VmRSS");
  device->stop();
  device.reset();
  std::this_thread::sleep_for(5s);
  r.afterLeaving = bench_host::memoryField(host.pid(), "VmRSS");
  return r;
}

// Two bursts, each from a fresh device, on one host: memory the first kept
// that the second does not add to is the allocator's, not a leak.
void uploadBurst(benchmark::State& state) {
  for (auto _ : state) {
    shaped::HostSettings hs;
    hs.program = VORN_HOST_PROGRAM;
    shaped::ShapedHost host(hs);
    std::string why;
    if (!host.start(why)) {
      state.SkipWithError(("host: " + why).c_str());
      return;
    }
    std::vector<uint8_t> bytes(kBurstPart);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 2654435761u >> 13);
    const std::string data = corvane::Base64::encode(std::span<const uint8_t>(bytes));
    std::vector<BurstRound> rounds;
    for (int round = 0; round < 2; ++round) {
      auto r = burstRound(host, data, why);
      if (!r) {
        state.SkipWithError(("device: " + why).c_str());
        return;
      }
      rounds.push_back(*r);
    }
    const double peak = bench_host::memoryField(host.pid(), "VmHWM");
    std::ofstream("/tmp/upload-burst.log") << host.log();

    const std::size_t parts = std::size_t(kBurstFiles * kBurstFilePart);
    fmt::print("\nupload burst · {} parts of 1 MiB ({} MiB) from a fresh device, twice; host RSS in MB\n", parts, parts);
    fmt::print("{:<8}{:>8}{:>9}{:>10}{:>8}{:>10}{:>12}{:>14}{:>12}\n", "burst", "sent s", "answered", "refused",
               "s more", "idle", "most during", "all answered", "5 s after");
    for (std::size_t i = 0; i < rounds.size(); ++i) {
      const auto& r = rounds[i];
      fmt::print("{:<8}{:>8.1f}{:>9}{:>10}{:>8.1f}{:>10.1f}{:>12.1f}{:>14.1f}{:>12.1f}\n", i + 1, r.sendSeconds,
                 r.answers, r.refused, r.answerSeconds, r.idle, r.peakDuring, r.afterAnswers, r.afterLeaving);
    }
    fmt::print("peak (VmHWM) {:.1f} MB\n", peak);
    state.counters["rss_idle_mb"] = rounds.front().idle;
    state.counters["rss_peak_mb"] = peak;
    state.counters["rss_after_first_mb"] = rounds.front().afterLeaving;
    state.counters["rss_after_second_mb"] = rounds.back().afterLeaving;
  }
}

}  // namespace

BENCHMARK(uploadBurst)->Name("upload_burst")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
