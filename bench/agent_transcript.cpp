// The device's transcript on every assistant event: applying a reply and then
// a step to a full transcript (400 lines, 12 pictures, 12 card previews),
// against copying that transcript alone in the same run. The figure to read is
// the ratio of the two times (target: at most 2). Pictures and previews are
// shared, never copied; "allocs" is heap allocations per operation.
//
// BM_StreamedPiece: one streamed piece of the assistant's reply reaching the
// device's client, with 400 lines in the transcript against 10 in the same
// run. Pieces grow beside the transcript and never rebuild it, so the figure
// to read is the ratio of the two (target: at most 1.2).
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>

#include "AgentEvents.h"
#include "AllocationCount.h"

#include <chrono>
#include <string>

#include "TethraKit/Assistant/AgentTranscript.h"
#include "TethraKit/Client/MirrorClient.h"

namespace {

using tethra::AgentEvent;
using tethra::AgentTranscript;
using benchagent::event;
using benchagent::kAt;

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

void BM_StreamedPiece(benchmark::State& state) {
  const auto lines = static_cast<std::size_t>(state.range(0));
  AgentTranscript transcript = fullTranscript();
  transcript.lines.erase(transcript.lines.begin(), transcript.lines.end() - static_cast<std::ptrdiff_t>(lines));
  boost::asio::io_context main;
  auto client = tethra::MirrorClient::make(main, tethra::ConnectionRole::main);
  const auto start = event(AgentEvent::Kind::delta, "Here is ");
  const auto piece = event(AgentEvent::Kind::delta, "more");
  auto restart = [&] {
    client->adoptTranscript(transcript, false);
    client->receiveFromMac(start);  // the first piece starts the streamed line
  };
  restart();
  const int64_t before = gAllocations.load();
  int64_t n = 0;
  for (auto _ : state) {
    client->receiveFromMac(piece);
    if (++n % 4096 == 0) {  // keeps the streamed text short
      state.PauseTiming();
      restart();
      state.ResumeTiming();
    }
  }
  state.counters["allocs"] = static_cast<double>(gAllocations.load() - before) / static_cast<double>(state.iterations());
  state.counters["lines"] = static_cast<double>(client->agentTranscript().lines.size());
}
BENCHMARK(BM_StreamedPiece)->Arg(10)->Arg(400);

}  // namespace

BENCHMARK_MAIN();
