// A flooding command's output through one terminal attachment to a viewer that acknowledges at
// once, against the raw output rate of a tmux control client on the same command; and the memory
// one attachment takes. Real tmux (/usr/bin/tmux) in real time.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Link/Frames.h"
#include "CorvaneCore/Terminal/TmuxControl.h"
#include "CorvaneEngine/Terminal/TerminalService.h"
#include "CorvaneEngine/Terminal/TmuxServer.h"

using namespace corvane;

namespace {

// Some 1.9 MB of numbered lines, then a marker that only the output holds (the typed line reads
// "zz-$((6*7))").
const std::string floodCommand = "seq 1 300000; echo zz-$((6*7))\r";
const std::string marker = "zz-42";

struct Received {
  std::mutex m;
  std::condition_variable changed;
  std::string tail;  // the last bytes, enough to find the marker across chunks
  int64_t bytes = 0;
  bool seen = false;

  void add(std::string_view chunk) {
    std::lock_guard l(m);
    bytes += static_cast<int64_t>(chunk.size());
    tail.append(chunk);
    if (tail.find(marker) != std::string::npos) seen = true;
    if (tail.size() > 64) tail.erase(0, tail.size() - 64);
    changed.notify_all();
  }
  bool wait(std::chrono::seconds limit) {
    std::unique_lock l(m);
    return changed.wait_for(l, limit, [&] { return seen; });
  }
  void reset() {
    std::lock_guard l(m);
    tail.clear();
    bytes = 0;
    seen = false;
  }
};

struct Home {
  std::filesystem::path root;
  Runtime runtime{2};
  std::shared_ptr<TmuxServer> server;
  Home() {
    char pattern[] = "/tmp/vb-XXXXXX";
    root = ::mkdtemp(pattern);
    ::setenv("HOME", root.c_str(), 1);
    runtime.start();
    server = TmuxServer::forHost("/usr/bin/tmux", root / "t", runtime.context());
  }
  ~Home() {
    if (server) server->killServer();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    runtime.stop();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

int64_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

TerminalSessionName benchName(uint32_t n) { return *TerminalSessionName::make(n); }

void BM_ControlClientRaw(benchmark::State& state) {
  Home home;
  if (!home.server) return state.SkipWithError("no tmux");
  const auto name = benchName(1);
  home.server->newSession(name, {80, 24}, home.root.string(), "t", "d");
  auto control = home.server->control(name);
  Received received;
  control->start(
      [&](TmuxControlEvent e) {
        if (auto* o = std::get_if<TmuxControlEvent::Output>(&e.value)) received.add(o->bytes);
      },
      [] {});
  int64_t total = 0;
  for (auto _ : state) {
    received.reset();
    for (const auto& line : TmuxCommand::sendKeys(TmuxTarget::sessionPane(name), floodCommand)) control->send(line);
    if (!received.wait(std::chrono::seconds(60))) return state.SkipWithError("no marker");
    total += received.bytes;
  }
  state.SetBytesProcessed(total);
  control->close();
}
BENCHMARK(BM_ControlClientRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ServiceAttachment(benchmark::State& state) {
  Home home;
  if (!home.server) return state.SkipWithError("no tmux");
  Received received;
  std::shared_ptr<TerminalService> service;
  TerminalService::Hooks hooks;
  hooks.send = [](uint64_t, const TerminalEvent&) {};
  hooks.isAuthed = [](uint64_t) { return true; };
  // A viewer that acknowledges every frame as it arrives.
  hooks.sendFrame = [&](uint64_t viewer, std::vector<uint8_t> frame) {
    auto parsed = FrameHeader::parse(frame);
    auto body = TerminalFramePrefix::parse(parsed->payload);
    received.add(std::string_view(reinterpret_cast<const char*>(body->second.data()), body->second.size()));
    const auto& p = body->first;
    service->handle(viewer, std::nullopt,
                    {TerminalRequest::Ack{{{benchName(p.session), {p.generation, p.offset + body->second.size()}}}}},
                    {});
  };
  service = TerminalService::make(home.runtime.context(), home.server, nullptr, home.root.string(), std::move(hooks));
  const auto name = benchName(1);
  home.server->newSession(name, {80, 24}, home.root.string(), "t", "d");
  service->handle(1, std::nullopt, {TerminalRequest::Attach{name, {80, 24}, false}}, {"dev", "Bench", {}});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the snapshot
  int64_t total = 0;
  for (auto _ : state) {
    received.reset();
    service->handle(1, std::nullopt,
                    {TerminalRequest::Input{name, std::vector<uint8_t>(floodCommand.begin(), floodCommand.end())}}, {});
    if (!received.wait(std::chrono::seconds(60))) return state.SkipWithError("no marker");
    total += received.bytes;
  }
  state.SetBytesProcessed(total);
  service->shutDown();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}
BENCHMARK(BM_ServiceAttachment)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Resident memory added by attachments, each with its own control client, once their snapshots
// were sent (the tmux processes are not counted: they are other processes).
void BM_MemoryPerAttachment(benchmark::State& state) {
  Home home;
  if (!home.server) return state.SkipWithError("no tmux");
  std::atomic<int64_t> frames{0};
  TerminalService::Hooks hooks;
  hooks.send = [](uint64_t, const TerminalEvent&) {};
  hooks.isAuthed = [](uint64_t) { return true; };
  hooks.sendFrame = [&](uint64_t, std::vector<uint8_t>) { ++frames; };
  auto service =
      TerminalService::make(home.runtime.context(), home.server, nullptr, home.root.string(), std::move(hooks));
  constexpr int count = 16;
  for (uint32_t n = 1; n <= 8; ++n) home.server->newSession(benchName(n), {80, 24}, home.root.string(), "t", "d");
  int64_t perAttachment = 0;
  for (auto _ : state) {
    const auto before = residentBytes();
    for (int v = 0; v < count; ++v)
      service->handle(static_cast<uint64_t>(v + 1), std::nullopt,
                      {TerminalRequest::Attach{benchName(static_cast<uint32_t>(v % 8 + 1)), {80, 24}, false}},
                      {"dev-" + std::to_string(v), "Bench", {}});
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (frames.load() < count && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    perAttachment = (residentBytes() - before) / count;
  }
  state.counters["bytes_per_attachment"] = static_cast<double>(perAttachment);
  service->shutDown();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}
BENCHMARK(BM_MemoryPerAttachment)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
