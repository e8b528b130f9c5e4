// Synthetic input: 1,000 typed characters and 100 taps through the input
// injector (its serial chain of jobs, marking, the 16 ms pauses in virtual
// time) against creating and posting the same events straight to the stand-in
// Mac in the same process. The Mac has no apps, so routing costs little and
// the difference is the injector's own work. The target is a ratio of at most 1.5.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <string>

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

void straight(InputRig& rig) {
  auto& mac = *rig.mac;
  for (char c : kInputBenchText) {
    for (bool down : {true, false}) {
      auto e = mac.createKeyboardEvent(0, down);
      e->flags = 0;
      e->unicode = std::u16string(1, char16_t(c));
      e->setIntegerField(platform::EventField::eventSourceUserData, syntheticMarker);
      mac.post(platform::TapLocation::hid, *e);
    }
  }
  for (int i = 0; i < 100; ++i) {
    const platform::Point p{double(100 + i), 200};
    mac.warpMouseCursorPosition(p);
    for (auto type : {platform::EventType::mouseMoved, platform::EventType::leftMouseDown,
                      platform::EventType::leftMouseUp}) {
      auto e = mac.createMouseEvent(type, p, platform::MouseButton::left);
      e->setIntegerField(platform::EventField::eventSourceUserData, syntheticMarker);
      mac.post(platform::TapLocation::hid, *e);
    }
  }
}

void BM_InputThroughInjector(benchmark::State& state) {
  InputRig rig;
  for (auto _ : state) {
    throughInjector(rig);
    rig.mac->clearJournal();
    rig.mac->clearPostedEvents();
  }
}
BENCHMARK(BM_InputThroughInjector)->Unit(benchmark::kMillisecond);

void BM_InputStraightToPlatform(benchmark::State& state) {
  InputRig rig;
  for (auto _ : state) {
    straight(rig);
    rig.mac->clearJournal();
    rig.mac->clearPostedEvents();
  }
}
BENCHMARK(BM_InputStraightToPlatform)->Unit(benchmark::kMillisecond);

// Both in one run, alternating, so the ratio is read from one counter.
void BM_InputInjectorRatio(benchmark::State& state) {
  InputRig rig;
  double injector = 0, direct = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    throughInjector(rig);
    auto t1 = std::chrono::steady_clock::now();
    straight(rig);
    auto t2 = std::chrono::steady_clock::now();
    injector += std::chrono::duration<double>(t1 - t0).count();
    direct += std::chrono::duration<double>(t2 - t1).count();
    rig.mac->clearJournal();
    rig.mac->clearPostedEvents();
  }
  state.counters["ratio"] = direct > 0 ? injector / direct : 0;
}
BENCHMARK(BM_InputInjectorRatio)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
