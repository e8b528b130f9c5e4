// A device that sends 250 MiB of upload parts in one burst, without waiting
// for an answer between parts (two files of 125 MiB in 1 MiB parts), to the
// built host on a fresh home: the host's resident set read from /proc before,
// at its peak, once every part is answered and a while after the device left.
// Run by hand: bench_upload_burst (about 30 s). Figures are printed, never asserted.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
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
    const int fd = bench_host::connectLoopback(host.port());
    auto device = fd < 0 ? nullptr
                         : std::make_unique<shaped::ShapedDevice>(fd, shaped::DeviceSettings{host.token(), host.fingerprint()});
    if (!device || !device->start(why)) {
      state.SkipWithError(("device: " + why).c_str());
      return;
    }
    std::vector<uint8_t> bytes(kBurstPart);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 2654435761u >> 13);
    const std::string data = corvane::Base64::encode(std::span<const uint8_t>(bytes));
    std::this_thread::sleep_for(2s);
    const double idle = bench_host::memoryField(host.pid(), "VmRSS");

    const auto began = std::chrono::steady_clock::now();
    for (int file = 0; file < kBurstFiles; ++file)
      for (int64_t k = 0; k < kBurstFilePart; ++k)
        device->send(fmt::format(
            R"({{"type":"file_put","id":"burst{}","folder":"~","name":"burst {}.bin","size":{},"offset":{},"takeover":true,"data":"{}"}})",
            file, file, kBurstFilePart * kBurstPart, k * kBurstPart, data));
    const auto sent = std::chrono::steady_clock::now();
    const std::size_t parts = std::size_t(kBurstFiles * kBurstFilePart);
    double peakDuring = 0;
    const auto giveUp = sent + 180s;
    while (device->texts("file_put_result").size() < parts && !device->closed() &&
           std::chrono::steady_clock::now() < giveUp) {
      peakDuring = std::max(peakDuring, bench_host::memoryField(host.pid(), "VmRSS"));
      std::this_thread::sleep_for(50ms);
    }
    const auto answered = std::chrono::steady_clock::now();
    const std::size_t answers = device->texts("file_put_result").size();
    std::size_t refused = 0;
    for (const auto& text : device->texts("file_put_result"))
      if (text.find("\"error\":\"") != std::string::npos) ++refused;
    const double afterAnswers = bench_host::memoryField(host.pid(), "VmRSS");
    device->stop();
    device.reset();
    std::this_thread::sleep_for(5s);
    const double afterLeaving = bench_host::memoryField(host.pid(), "VmRSS");
    const double peak = bench_host::memoryField(host.pid(), "VmHWM");
    std::ofstream("/tmp/upload-burst.log") << host.log();

    const auto seconds = [](auto d) { return std::chrono::duration<double>(d).count(); };
    fmt::print("\nupload burst · {} parts of 1 MiB ({} MiB) sent in {:.1f} s, {} answered ({} refused) {:.1f} s later\n",
               parts, parts, seconds(sent - began), answers, refused, seconds(answered - sent));
    fmt::print("{:<34}{:>10}\n", "host RSS", "MB");
    fmt::print("{:<34}{:>10.1f}\n", "idle, device connected", idle);
    fmt::print("{:<34}{:>10.1f}\n", "highest read during the burst", peakDuring);
    fmt::print("{:<34}{:>10.1f}\n", "every part answered", afterAnswers);
    fmt::print("{:<34}{:>10.1f}\n", "5 s after the device left", afterLeaving);
    fmt::print("{:<34}{:>10.1f}\n", "peak (VmHWM)", peak);
    state.counters["rss_idle_mb"] = idle;
    state.counters["rss_peak_mb"] = peak;
    state.counters["rss_after_mb"] = afterLeaving;
    state.counters["answered"] = double(answers);
  }
}

}  // namespace

BENCHMARK(uploadBurst)->Name("upload_burst")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
