// The host's memory with watched tabs: the built host on a fresh home, devices
// on loopback each watching a tab of a noisy window, the host's resident set
// read from /proc. Printed per phase: idle, one watched tab, up to eight (links
// of one device, as the host lets one device drive the Mac), then a while after
// every link left (the tabs, parked for the device, give their encoders back).
// Run by hand: bench_host_memory (about 50 s per codec); BENCH_HOST_MEMORY_CODEC
// =hevc makes the devices offer HEVC only; BENCH_HOST_MEMORY_CYCLES=N ends with
// N cycles of a device connecting, watching a tab for a second and leaving,
// the resident set noted every ten, and how far the cycles moved it from where
// they started, then a minute after the last (BENCH_HOST_MEMORY_CLOSE=1: each
// cycle closes its tab before it leaves, so every cycle opens a new tab).
// Figures are printed, never asserted.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "HostProcess.h"
#include "ShapedLink/ShapedDevice.h"
#include "ShapedLink/ShapedHost.h"

namespace {

using namespace std::chrono_literals;

struct Phase {
  std::string name;
  double rss = 0, peak = 0;
  int64_t frames = 0;
};

void hostMemoryRun(benchmark::State& state) {
  const char* codec = std::getenv("BENCH_HOST_MEMORY_CODEC");
  const bool hevc = codec && std::string(codec) == "hevc";
  for (auto _ : state) {
    shaped::HostSettings hs;
    // BENCH_HOST_MEMORY_HOST runs another host program (a kept copy of an
    // earlier build, or a wrapper that execs it) to measure before and after.
    const char* otherHost = std::getenv("BENCH_HOST_MEMORY_HOST");
    hs.program = otherHost && *otherHost ? otherHost : VORN_HOST_PROGRAM;
    hs.width = 1206;
    hs.extraNoiseWindows = 7;
    shaped::ShapedHost host(hs);
    std::string why;
    if (!host.start(why)) {
      state.SkipWithError(("host: " + why).c_str());
      return;
    }
    std::vector<Phase> phases;
    std::vector<std::unique_ptr<shaped::ShapedDevice>> devices;
    auto frames = [&] {
      int64_t n = 0;
      for (const auto& d : devices) n += int64_t(d->arrivalCount());
      return n;
    };
    auto note = [&](const std::string& name) {
      phases.push_back(
          {name, bench_host::memoryField(host.pid(), "VmRSS"), bench_host::memoryField(host.pid(), "VmHWM"), frames()});
    };
    // Every connection but the refused one is one device to the host (one
    // device id): the Mac follows one driving device, and connections of that
    // device each watch a tab of their own.
    const std::string deviceId = "memory-bench-device";
    auto connect = [&](int64_t window, const std::string& id, const std::string& name) {
      std::unique_ptr<shaped::ShapedDevice> device;
      const int fd = bench_host::connectLoopback(host.port());
      if (fd < 0) return device;
      auto ds = shaped::DeviceSettings::of(host.token(), host.fingerprint());
      ds.fallbackWindow = window;
      ds.deviceName = name;
      ds.deviceId = id;
      ds.decodesHevc = hevc;
      ds.decodesH264 = !hevc;
      device = std::make_unique<shaped::ShapedDevice>(fd, ds);
      if (!device->start(why)) device.reset();
      return device;
    };
    std::optional<shaped::WatchedTab> lastTab;
    auto watch = [&](int64_t window) {
      auto device = connect(window, deviceId, fmt::format("memory link {}", devices.size() + 1));
      if (!device) return false;
      lastTab = device->watch(0ms);
      if (!lastTab) return false;
      devices.push_back(std::move(device));
      return true;
    };
    std::this_thread::sleep_for(3s);
    note("idle");
    if (!watch(102)) {
      std::ofstream("/tmp/host-memory-failed.log") << host.log();
      state.SkipWithError(("device: " + why + " (host log in /tmp/host-memory-failed.log)").c_str());
      return;
    }
    std::this_thread::sleep_for(10s);
    note("1 watched tab");
    // A device of its own asking for another window while the first drives is
    // told who drives (and the host logs the refusal); it opens nothing.
    std::string refused = "a second device: no answer";
    if (auto other = connect(shaped::HostSettings::firstExtraWindow, "", "memory other device")) {
      other->watch(0ms, 3s);
      const auto busy = other->texts("tab_busy");
      refused = busy.empty() ? "a second device: no tab_busy" : "a second device: " + busy.front();
      other->stop();
    }
    std::this_thread::sleep_for(2s);
    // More devices, one tab each; a device the host opens no tab for ends the phase.
    std::string more;
    for (int64_t i = 0; i < 7 && more.empty(); ++i)
      if (!watch(shaped::HostSettings::firstExtraWindow + i)) {
        std::ofstream("/tmp/host-memory-failed.log") << host.log();
        more = fmt::format("device {} got no tab{} (host log in /tmp/host-memory-failed.log)", i + 2,
                           why.empty() ? "" : ": " + why);
      }
    std::this_thread::sleep_for(10s);
    const std::size_t watched = devices.size();
    note(fmt::format("{} watched tab{}", watched, watched == 1 ? "" : "s"));
    for (auto& d : devices) d->stop();
    devices.clear();
    std::this_thread::sleep_for(10s);
    note("10 s after the links left");
    const char* cyclesText = std::getenv("BENCH_HOST_MEMORY_CYCLES");
    const int cycles = cyclesText ? std::max(0, std::atoi(cyclesText)) : 0;
    const char* closeText = std::getenv("BENCH_HOST_MEMORY_CLOSE");
    const bool closeTabs = closeText && std::string(closeText) == "1";
    int cyclesDone = 0;
    for (int i = 1; i <= cycles; ++i) {
      if (!watch(102)) break;
      std::this_thread::sleep_for(1s);
      if (closeTabs) {
        devices.back()->send(fmt::format(R"({{"type":"tab","action":"close","tabId":{}}})", lastTab->id));
        std::this_thread::sleep_for(200ms);
      }
      for (auto& d : devices) d->stop();
      devices.clear();
      ++cyclesDone;
      if (i % 10 == 0 || i == cycles) {
        std::this_thread::sleep_for(2s);
        note(fmt::format("after {} connect/tab cycles", i));
      }
    }
    if (cyclesDone > 0) {
      std::this_thread::sleep_for(60s);
      note("a minute after the cycles");
    }
    std::ofstream(fmt::format("/tmp/host-memory-{}.log", hevc ? "hevc" : "h264")) << host.log();

    fmt::print("\nhost memory · {} · tabs of 1206-pixel-wide noisy windows{}\n", hevc ? "hevc" : "h264",
               closeTabs ? " · cycles close their tab" : "");
    fmt::print("{:<30}{:>10}{:>10}{:>10}{:>14}\n", "phase", "RSS MB", "peak MB", "frames", "MB per tab");
    for (const auto& p : phases) {
      std::string perTab;
      if (&p == &phases[1]) perTab = fmt::format("{:.1f}", p.rss - phases.front().rss);
      if (&p == &phases[2]) perTab = fmt::format("{:.1f}", (p.rss - phases.front().rss) / double(watched));
      fmt::print("{:<30}{:>10.1f}{:>10.1f}{:>10}{:>14}\n", p.name, p.rss, p.peak, p.frames, perTab);
    }
    fmt::print("goal: one watched tab under 100 MB of RSS; the unwatched tabs' encoders given back\n");
    if (cyclesDone > 0 && phases.size() > 4)
      fmt::print("{} connect/tab cycles: {:+.1f} MB from where they started (goal: within 30 MB)\n", cyclesDone,
                 phases[phases.size() - 2].rss - phases[3].rss);
    fmt::print("{}\n", refused);
    if (!more.empty()) fmt::print("{}\n", more);
    if (cyclesDone < cycles) fmt::print("cycle {} got no tab\n", cyclesDone + 1);
    state.counters["rss_idle_mb"] = phases[0].rss;
    state.counters["rss_1_tab_mb"] = phases[1].rss;
    state.counters["rss_more_tabs_mb"] = phases[2].rss;
    state.counters["rss_after_mb"] = phases[3].rss;
    if (phases.size() > 4) state.counters["rss_after_cycles_mb"] = phases.back().rss;
  }
}

}  // namespace

BENCHMARK(hostMemoryRun)->Name("host_memory")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
