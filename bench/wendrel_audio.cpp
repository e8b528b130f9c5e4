// One 512-frame IO cycle of the virtual microphone driver (the feed's write
// into the ring and the microphone's read of the same frames, through the
// driver's table as the audio server calls it) against a bare memcpy of those
// frames in and out. Target: at most 3 times the bare copies.
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstring>
#include <vector>

#include "WendrelAudio/WendrelAudio.h"

namespace {

using namespace wendrel;
constexpr UInt32 kFrames = 512;

struct Loaded {
  AudioServerPlugInDriverRef ref = nullptr;
  AudioServerPlugInDriverInterface* fn = nullptr;
  Loaded() {
    void* handle = dlopen(WENDREL_AUDIO_DRIVER, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    auto create = reinterpret_cast<decltype(&WendrelAudio_Create)>(dlsym(handle, "WendrelAudio_Create"));
    ref = static_cast<AudioServerPlugInDriverRef>(create(nullptr, kAudioServerPlugInTypeUUID));
    fn = *ref;
    fn->Initialize(ref, nullptr);
    fn->StartIO(ref, kFeedDevice, 1);
    fn->StartIO(ref, kMicDevice, 1);
  }
};

void DriverCycle(benchmark::State& state) {
  static Loaded driver;
  if (!driver.fn) {
    state.SkipWithError("driver not loaded");
    return;
  }
  std::vector<float> fed(kFrames, 0.25f), heard(kFrames);
  AudioServerPlugInIOCycleInfo cycle{};
  double sampleTime = 0;
  for (auto _ : state) {
    cycle.mOutputTime.mSampleTime = sampleTime;
    cycle.mInputTime.mSampleTime = sampleTime;
    driver.fn->DoIOOperation(driver.ref, kFeedDevice, kFeedStream, 1, kAudioServerPlugInIOOperationWriteMix, kFrames,
                             &cycle, fed.data(), nullptr);
    driver.fn->DoIOOperation(driver.ref, kMicDevice, kMicStream, 1, kAudioServerPlugInIOOperationReadInput, kFrames,
                             &cycle, heard.data(), nullptr);
    benchmark::DoNotOptimize(heard.data());
    sampleTime += kFrames;
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(DriverCycle);

void BareCopies(benchmark::State& state) {
  std::vector<float> fed(kFrames, 0.25f), ring(65536), heard(kFrames);
  std::size_t slot = 0;
  for (auto _ : state) {
    std::memcpy(ring.data() + slot, fed.data(), kFrames * sizeof(float));
    benchmark::ClobberMemory();
    std::memcpy(heard.data(), ring.data() + slot, kFrames * sizeof(float));
    benchmark::DoNotOptimize(heard.data());
    slot = (slot + kFrames) & 65535;
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BareCopies);

}  // namespace

BENCHMARK_MAIN();
