// The character's frame computation, once per display tick: the built-in
// character, and a gliding ghost with a texture and a coloured slab topper.
// Reports the time and the heap allocations of one frame.
#include <benchmark/benchmark.h>

#include "../ios/TethraKit/Tests/KestrinCharacter/CharacterFrameFixture.h"
#include "AllocationCount.h"

namespace {

using namespace kestrin;
using namespace kestrin::frametest;

void runFrames(benchmark::State& state, const CharacterSpec& spec, const MotionSpec& motion, const RenderInput& in) {
  auto a = createAvatar(spec, motion, true, 4.3, 3);
  double now = 0;
  for (int i = 0; i < 120; ++i) computeFrame(*a, now += 1000.0 / 60, in);  // caches warm, motion under way
  const int64_t before = gAllocations.load();
  for (auto _ : state) {
    Frame f = computeFrame(*a, now += 1000.0 / 60, in);
    benchmark::DoNotOptimize(f);
  }
  state.counters["allocs/frame"] =
      benchmark::Counter(static_cast<double>(gAllocations.load() - before) / static_cast<double>(state.iterations()));
}

void BM_BuiltinCharacterFrame(benchmark::State& state) {
  runFrames(state, builtinSpec(), motion("curious"), builtinInput());
}
BENCHMARK(BM_BuiltinCharacterFrame);

void BM_TexturedGhostWithTopperFrame(benchmark::State& state) {
  runFrames(state, ghostSpec(), motion("shy"), ghostInput());
}
BENCHMARK(BM_TexturedGhostWithTopperFrame);

}  // namespace

BENCHMARK_MAIN();
