// The conversation view on a streamed piece of the assistant's reply: the
// client takes the piece, the view model finds the one row it grows and that
// row is made again with its new text, with 400 lines in the transcript
// against 10 in the same run. Nothing else is worked out again, so the figure
// to read is the ratio of the two (target: at most 1.2). "rebuilt" counts the
// whole-view changes per piece (0: no other row is made again), "redrawn" the
// rows redrawn per piece (1).
//
// BM_AllRows: working out every row of the same transcripts, as a change of
// the transcript itself does; what each piece would cost if it did the same.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <string>

#include "AgentEvents.h"
#include "CorvaneCore/HostClock.h"
#include "TethraKit/Assistant/AgentTranscript.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Conversation/MarkdownCache.h"
#include "TethraKit/Conversation/RodaziViewModel.h"
#include "TethraKit/Video/FrameHitches.h"
#include "TethraKit/Voice/OwnerVoice.h"
#include "TethraKit/Voice/VoiceEmbedding.h"
#include "TethraKit/Voice/Voiceprint.h"

namespace {

using tethra::AgentEvent;
using tethra::AgentTranscript;
using benchagent::event;
using benchagent::kAt;

// The owner's requests, her steps and replies, in turns of five lines.
AgentTranscript transcriptOf(int lines) {
  AgentTranscript t;
  for (int i = 0; t.lines.size() < std::size_t(lines); ++i) {
    switch (i % 5) {
      case 0:
        t = std::move(t).saying("Find last week's mail from the bank, number " + std::to_string(i), kAt);
        break;
      case 1:
        t = std::move(t).applying(event(AgentEvent::Kind::step, "vorn_look · the Mail window"), kAt);
        break;
      case 2:
        t = std::move(t).applying(event(AgentEvent::Kind::step, "vorn_type · bank"), kAt);
        break;
      default:
        t = std::move(t).applying(
            event(AgentEvent::Kind::reply, "Here is what I found in your **mail**, line " + std::to_string(i)), kAt);
    }
  }
  t = std::move(t).saying("And the one before?", kAt);
  return t;
}

class NoEmbedder : public tethra::VoiceEmbedding {
 public:
  void prepare() override {}
  void vector(std::vector<int16_t>, bool, VectorDone done) override {
    done(VectorResult(tethra::VoiceprintError::modelMissing()));
  }
};

struct View {
  boost::asio::io_context main;
  std::shared_ptr<tethra::MirrorClient> client = tethra::MirrorClient::make(main, tethra::ConnectionRole::main);
  tethra::FrameHitches hitches{[](std::string_view) {}, [] { return 0.0; }};
  std::shared_ptr<tethra::MarkdownCache> markdown = tethra::MarkdownCache::make();
  std::shared_ptr<tethra::RodaziViewModel> model;
  int64_t rebuilt = 0;
  int64_t redrawn = 0;
  std::size_t shown = 0;

  explicit View(const AgentTranscript& transcript) {
    client->adoptTranscript(transcript, false);
    tethra::RodaziViewModel::Setup s;
    s.client = client;
    s.isOpen = true;
    s.biometry = [] { return std::optional<tethra::Biometry>(); };
    s.warmUp = [](const std::vector<tethra::AgentLine>&) {};
    s.hitches = &hitches;
    s.ownerVoice = std::make_shared<tethra::OwnerVoice>(std::make_shared<tethra::MemoryVoiceprintStore>(),
                                                        std::make_shared<NoEmbedder>());
    s.locale = "en_US";
    model = tethra::RodaziViewModel::make(std::move(s));
    model->onChange = [this] { ++rebuilt; };
    // The row's redraw: its line view made again and its text read from the stream.
    model->onStreamed = [this](int64_t id) {
      ++redrawn;
      const auto* row = model->rowOfLine(id);
      if (!row) return;
      auto view = model->lineView(*row);
      shown += view.reply(*markdown).text.size();
    };
  }
};

void BM_StreamedDelta(benchmark::State& state) {
  const auto transcript = transcriptOf(int(state.range(0)));
  View view(transcript);
  const auto start = event(AgentEvent::Kind::delta, "Here is ");
  const auto piece = event(AgentEvent::Kind::delta, "more");
  auto restart = [&] {
    view.client->adoptTranscript(transcript, false);
    view.client->receiveFromMac(start);  // the first piece starts the streamed line
  };
  restart();
  int64_t n = 0;
  int64_t rebuilt = 0, redrawn = 0;
  for (auto _ : state) {
    const auto r0 = view.rebuilt, d0 = view.redrawn;
    view.client->receiveFromMac(piece);
    rebuilt += view.rebuilt - r0;
    redrawn += view.redrawn - d0;
    if (++n % 4096 == 0) {  // keeps the streamed text short
      state.PauseTiming();
      restart();
      state.ResumeTiming();
    }
  }
  benchmark::DoNotOptimize(view.shown);
  const auto its = static_cast<double>(state.iterations());
  state.counters["rebuilt"] = static_cast<double>(rebuilt) / its;
  state.counters["redrawn"] = static_cast<double>(redrawn) / its;
  state.counters["lines"] = static_cast<double>(view.client->agentTranscript().lines.size());
}
BENCHMARK(BM_StreamedDelta)->Arg(10)->Arg(400);

void BM_AllRows(benchmark::State& state) {
  auto transcript = transcriptOf(int(state.range(0)));
  transcript.isBusy = true;
  for (auto _ : state) {
    auto rows = tethra::TranscriptRows::make(transcript, {}, {}, true, kAt);
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_AllRows)->Arg(10)->Arg(400);

}  // namespace

BENCHMARK_MAIN();
