// The device's transcript on every assistant event: applying a reply and then
// a step to a full transcript (400 lines, 12 pictures, 12 card previews),
// against copying that transcript alone in the same run. The figure to read is
// the ratio of the two times (target: at most 2). Pictures and previews are
// shared, never copied; "allocs" is heap allocations per operation.
#include <benchmark/benchmark.h>

#include "AllocationCount.h"

#include <chrono>
#include <string>

#include "TethraKit/Assistant/AgentTranscript.h"

namespace {

using tethra::AgentEvent;
using tethra::AgentTranscript;

const corvane::HostClock::WallTime kAt(std::chrono::hours(500'000));

AgentEvent event(AgentEvent::Kind kind, std::string text) {
  AgentEvent e;
  e.kind = kind;
  e.text = std::move(text);
  return e;
}

const AgentTranscript& fullTranscript() {
  static const AgentTranscript full = [] {
    AgentTranscript t;
    std::vector<uint8_t> picture(64 * 1024, 0x5a);
    for (int i = 0; i < 400; ++i) {
      if (i % 20 == 0) {
        auto e = event(AgentEvent::Kind::image, "A picture of the screen " + std::to_string(i));
        e.image = tethra::SharedBytes(picture);
        t = std::move(t).applying(e, kAt);
      } else if (i % 20 == 1) {
        auto e = event(AgentEvent::Kind::card, "");
        tethra::AgentCard card;
        card.kind = tethra::AgentCard::Kind::photo;
        card.caption = "Holiday photo " + std::to_string(i);
        card.name = "IMG_" + std::to_string(i) + ".HEIC";
        card.size = 2'400'000;
        card.preview = tethra::SharedBytes(picture);
        e.card = card;
        t = std::move(t).applying(e, kAt);
      } else if (i % 3 == 0) {
        t = std::move(t).applying(event(AgentEvent::Kind::step, "vorn_look · the Finder window, sidebar open"), kAt);
      } else {
        t = std::move(t).applying(
            event(AgentEvent::Kind::reply, "Here is what I found in your mail from last week, line " + std::to_string(i)),
            kAt);
      }
    }
    return t;
  }();
  return full;
}

void BM_CopyTranscript(benchmark::State& state) {
  const auto& full = fullTranscript();
  const int64_t before = gAllocations.load();
  for (auto _ : state) {
    AgentTranscript copy = full;
    benchmark::DoNotOptimize(copy);
  }
  state.counters["allocs"] = static_cast<double>(gAllocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CopyTranscript);

void BM_ApplyReplyThenStep(benchmark::State& state) {
  const auto& full = fullTranscript();
  const auto reply = event(AgentEvent::Kind::reply, "The file is on your desktop.");
  const auto step = event(AgentEvent::Kind::step, "vorn_open · Preview");
  const int64_t before = gAllocations.load();
  for (auto _ : state) {
    AgentTranscript next = full.applying(reply, kAt).applying(step, kAt);
    benchmark::DoNotOptimize(next);
  }
  state.counters["allocs"] = static_cast<double>(gAllocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ApplyReplyThenStep);

}  // namespace

BENCHMARK_MAIN();
