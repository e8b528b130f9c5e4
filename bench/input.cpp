// Synthetic input: 1,000 typed characters and 100 taps through the input
// injector (its serial chain of jobs, marking, the 16 ms pauses in virtual
// time) against creating and posting the same events straight to the stand-in
// Mac in the same process. Both sides post the same events at the same virtual
// times: the direct side also waits 16 ms between each tap's move and press,
// with the same timer wait driven by the same virtual-time driver, so the
// difference is the injector's own work (its jobs, coroutines and copies), not
// the cost of waiting itself. The Mac has no apps, so routing costs little. The
// target is a ratio of at most 1.5; every program first checks that both sides
// post the same events.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Bridge/InputInjector.h"
#include "platform/sim/SimMac.h"

using namespace corvane;

namespace {

const std::string kInputBenchText = [] {
  std::string s;
  for (int i = 0; i < 1000; ++i) s.push_back(char('a' + i % 26));
  return s;
}();

struct InputRig {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  std::shared_ptr<InputInjector> input = InputInjector::make(ctx, mac);
};

void throughInjector(InputRig& rig) {
  rig.input->typeText(kInputBenchText);
  for (int i = 0; i < 100; ++i) rig.input->tap({double(100 + i), 200}, 1, 0, HostClock::duration::zero());
  rig.driver.runUntilIdle();
}

void straightPost(platform::sim::SimMac& mac, platform::Event& e) {
  e.setIntegerField(platform::EventField::eventSourceUserData, syntheticMarker);
  mac.post(platform::TapLocation::hid, e);
}

void straightPointer(platform::sim::SimMac& mac, platform::EventType type, platform::Point p) {
  auto e = mac.createMouseEvent(type, p, platform::MouseButton::left);
  straightPost(mac, *e);
}

// The taps as one plain coroutine: move, the same 16 ms timer wait, press and release.
boost::asio::awaitable<void> straightTaps(std::shared_ptr<platform::sim::SimMac> mac) {
  for (int i = 0; i < 100; ++i) {
    const platform::Point p{double(100 + i), 200};
    mac->warpMouseCursorPosition(p);
    straightPointer(*mac, platform::EventType::mouseMoved, p);
    (void)co_await after(InputInjector::settle);
    straightPointer(*mac, platform::EventType::leftMouseDown, p);
    straightPointer(*mac, platform::EventType::leftMouseUp, p);
  }
}

void straight(InputRig& rig) {
  auto& mac = *rig.mac;
  for (char c : kInputBenchText) {
    for (bool down : {true, false}) {
      auto e = mac.createKeyboardEvent(0, down);
      e->flags = 0;
      e->unicode = std::u16string(1, char16_t(c));
      straightPost(mac, *e);
    }
  }
  boost::asio::co_spawn(rig.ctx, straightTaps(rig.mac), boost::asio::detached);
  rig.driver.runUntilIdle();
}

void clearRig(InputRig& rig) {
  rig.mac->clearJournal();
  rig.mac->clearPostedEvents();
}

// What one side posted, with times taken from its first event.
struct BenchPosted {
  HostClock::duration at;
  platform::Event event;
};

std::vector<BenchPosted> postedBy(void (*side)(InputRig&)) {
  InputRig rig;
  side(rig);
  std::vector<BenchPosted> out;
  const auto all = rig.mac->postedEvents();
  if (all.empty()) return out;
  for (const auto& p : all) out.push_back({p.at - all.front().at, p.event});
  return out;
}

bool sameEvent(const BenchPosted& a, const BenchPosted& b) {
  const auto& x = a.event;
  const auto& y = b.event;
  return a.at == b.at && x.type == y.type && x.location.x == y.location.x && x.location.y == y.location.y &&
         x.flags == y.flags && x.integerFields == y.integerFields && x.realFields == y.realFields &&
         x.unicode == y.unicode;
}

// Both sides must post the same events, in the same order, at the same virtual times.
bool bothSidesPostTheSame() {
  const auto injected = postedBy(throughInjector);
  const auto direct = postedBy(straight);
  if (injected.size() != direct.size() || injected.size() != 2 * kInputBenchText.size() + 300) return false;
  for (std::size_t i = 0; i < injected.size(); ++i)
    if (!sameEvent(injected[i], direct[i])) return false;
  return true;
}

void BM_InputThroughInjector(benchmark::State& state) {
  if (!bothSidesPostTheSame()) return state.SkipWithError("the two sides post different events");
  InputRig rig;
  for (auto _ : state) {
    throughInjector(rig);
    clearRig(rig);
  }
}
BENCHMARK(BM_InputThroughInjector)->Unit(benchmark::kMillisecond);

void BM_InputStraightToPlatform(benchmark::State& state) {
  if (!bothSidesPostTheSame()) return state.SkipWithError("the two sides post different events");
  InputRig rig;
  for (auto _ : state) {
    straight(rig);
    clearRig(rig);
  }
}
BENCHMARK(BM_InputStraightToPlatform)->Unit(benchmark::kMillisecond);

// Both in one run, alternating, so the ratio is read from one counter. Each
// side starts from an emptied journal; the clearing is not timed.
void BM_InputInjectorRatio(benchmark::State& state) {
  if (!bothSidesPostTheSame()) return state.SkipWithError("the two sides post different events");
  InputRig rig;
  double injector = 0, direct = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    throughInjector(rig);
    auto t1 = std::chrono::steady_clock::now();
    state.PauseTiming();
    clearRig(rig);
    state.ResumeTiming();
    auto t2 = std::chrono::steady_clock::now();
    straight(rig);
    auto t3 = std::chrono::steady_clock::now();
    injector += std::chrono::duration<double>(t1 - t0).count();
    direct += std::chrono::duration<double>(t3 - t2).count();
    state.PauseTiming();
    clearRig(rig);
    state.ResumeTiming();
  }
  state.counters["ratio"] = direct > 0 ? injector / direct : 0;
}
BENCHMARK(BM_InputInjectorRatio)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
