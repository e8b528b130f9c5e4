// One pass of the watch over the assistant's window that finds nothing
// changed (her in-place tab driving, the window where its capture is, her
// arrow shown on the Mac) on the stand-in Mac with 40 windows on screen,
// against one read of that window list in the same run. The passes run 250 ms
// apart in the host, past the window list's 100 ms cache, so each side's read
// here is a fresh one: virtual time moves 150 ms, untimed, before each. The
// target is a ratio of at most 1.5; the program first checks that the pass
// restarts no capture and shows her arrow.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "../mac-daemon/Tests/CorvaneEngineTests/Engine/RecordingChannel.h"
#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/EngineSeams.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Windows/WindowInput.h"
#include "platform/sim/SimMac.h"

using namespace corvane;

namespace {

constexpr ViewerId kHer = 7;
constexpr int kWindows = 40;

struct WatchRig {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  std::shared_ptr<test::RecordingChannel> channel = std::make_shared<test::RecordingChannel>();
  std::shared_ptr<Engine> engine;
  std::shared_ptr<WindowInputDelivering> windowInput;
  int64_t shown = 0;

  WatchRig() {
    (void)mac->loadScene(boost::json::parse(platform::sim::SimMac::defaultSceneText()));
    Engine::Collaborators c;
    c.server = channel;
    c.platform = mac->platform();
    engine = Engine::make(
        ctx, DaemonConfig("0123456789abcdef0123", "127.0.0.1", 4820, 60, 1000, 0.6, 8'000'000, std::nullopt, 180, 10),
        std::move(c));
    engine->callbacks().onLog = [](const std::string& line) { benchmark::DoNotOptimize(line.data()); };
    engine->callbacks().onAgentPointer = [this](const std::optional<AgentPointerSighting>& s) { shown += s ? 1 : 0; };
    windowInput = engine->collaborators().windowInput;
    channel->authenticate(kHer);
    engine->core().withViewer(kHer, [](Viewer& v) {
      v.protocolVersion = 4;
      v.role = std::string(Viewer::agentRole);
    });
    client::TabOpen open;
    open.windowId = 101;
    open.adapt = false;
    open.areaWidth = 1024;
    open.areaHeight = 768;
    open.requestId = "a1";
    engine->core().handler(ClientKind::tabOpen)(kHer, ClientMessage{open});
    driver.runFor(std::chrono::seconds(3));
    // The rest of the 40 windows: Settings' own, scattered under hers.
    const int onScreen = static_cast<int>(windowInput->freshWindows().size());
    for (int i = onScreen; i < kWindows; ++i)
      if (auto n = mac->openWindow(403, "Pane " + std::to_string(i)))
        mac->setWindowBounds(*n, {double(20 * i), double(15 * i), 300, 200});
    driver.runFor(std::chrono::seconds(1));
  }
  AgentIntegration& agent() { return *engine->component<AgentIntegration>(); }
  void pass() {
    boost::asio::co_spawn(ctx, agent().watchAgentWindow(), boost::asio::detached);
    driver.poll();
  }
  void read() {
    boost::asio::co_spawn(
        ctx,
        [input = windowInput]() -> boost::asio::awaitable<void> {
          benchmark::DoNotOptimize(input->windows());
          co_return;
        },
        boost::asio::detached);
    driver.poll();
  }
};

bool passFindsNothingChanged(WatchRig& rig) {
  const auto listed = rig.windowInput->freshWindows().size();
  const auto starts = rig.mac->journal("capture.start").size();
  const auto shown = rig.shown;
  rig.driver.runFor(std::chrono::milliseconds(150));
  rig.pass();
  const bool quiet = rig.mac->journal("capture.start").size() == starts;
  const bool driving = rig.agent().activeAgentInPlaceTab() != nullptr;
  if (static_cast<int>(listed) >= kWindows && quiet && driving && rig.shown == shown + 1) return true;
  std::fprintf(stderr, "windows %zu, capture restarted %d, her tab driving %d, arrow shown %lld times\n", listed,
               int(!quiet), int(driving), static_cast<long long>(rig.shown - shown));
  return false;
}

template <void (WatchRig::*Side)()>
void BM_WatchSide(benchmark::State& state) {
  WatchRig rig;
  if (!passFindsNothingChanged(rig)) return state.SkipWithError("the pass is not a quiet one over 40 windows");
  for (auto _ : state) {
    state.PauseTiming();
    rig.driver.runFor(std::chrono::milliseconds(150));
    state.ResumeTiming();
    (rig.*Side)();
  }
}
BENCHMARK(BM_WatchSide<&WatchRig::pass>)->Name("BM_WatchPassNothingChanged")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WatchSide<&WatchRig::read>)->Name("BM_WindowListRead")->Unit(benchmark::kMicrosecond);

// Both in one run, alternating, so the ratio is read from one counter.
void BM_WatchPassRatio(benchmark::State& state) {
  WatchRig rig;
  if (!passFindsNothingChanged(rig)) return state.SkipWithError("the pass is not a quiet one over 40 windows");
  double pass = 0, read = 0;
  for (auto _ : state) {
    state.PauseTiming();
    rig.driver.runFor(std::chrono::milliseconds(150));
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    rig.pass();
    auto t1 = std::chrono::steady_clock::now();
    state.PauseTiming();
    rig.driver.runFor(std::chrono::milliseconds(150));
    state.ResumeTiming();
    auto t2 = std::chrono::steady_clock::now();
    rig.read();
    auto t3 = std::chrono::steady_clock::now();
    pass += std::chrono::duration<double>(t1 - t0).count();
    read += std::chrono::duration<double>(t3 - t2).count();
  }
  state.counters["ratio"] = read > 0 ? pass / read : 0;
}
BENCHMARK(BM_WatchPassRatio)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
