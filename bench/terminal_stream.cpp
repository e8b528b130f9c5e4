// 64 MiB of terminal output in 16 KiB frames through the device's terminal
// store (placing by generation and offset, feeding the view, deciding the
// acknowledgements) into a view that only counts, against copying the same
// bytes frame by frame. Targets: the store takes at most 1.5x the copy's
// time, and sends at most one acknowledgement per 32 KiB plus ten a second.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <cstring>

#include "TethraKit/Terminal/TerminalStore.h"

namespace {

using namespace tethra;
constexpr std::size_t kFrame = 16 * 1024;
constexpr std::size_t kTotal = 64u << 20;

class QuietClient : public TerminalClient {
 public:
  TerminalHostState state = TerminalHostState::on;
  int64_t acks = 0;
  TerminalFrameCallback frames;
  const TerminalHostState& terminalState() const override { return state; }
  bool offersTerminalEnable() const override { return false; }
  void terminalFrames(TerminalFrameCallback c) override { frames = std::move(c); }
  void terminalEvents(TerminalEventCallback) override {}
  void terminalLifecycle(TerminalLifecycleCallback) override {}
  Asked<TerminalListing> terminalList() override { co_return TerminalListing{"bench", {}}; }
  Asked<std::string> terminalOpen(std::string, int64_t, int64_t, std::optional<std::string>) override {
    co_return std::string("vorn-1");
  }
  void terminalAttach(const std::string&, int64_t, int64_t, bool) override {}
  void terminalDetach(const std::string&) override {}
  void terminalInput(const std::string&, const std::vector<uint8_t>&) override {}
  void terminalResize(const std::string&, int64_t, int64_t) override {}
  void terminalAck(const std::map<std::string, TerminalAck>&) override { ++acks; }
  void terminalClose(const std::string&) override {}
  void terminalShow(const std::string&) override {}
  Asked<std::monostate> terminalEnable() override { co_return std::monostate{}; }
};

class CountingView : public TerminalSinking {
 public:
  std::size_t bytes = 0;
  bool applicationCursor() const override { return false; }
  bool bracketedPaste() const override { return false; }
  void feed(std::span<const uint8_t> b) override {
    bytes += b.size();
    benchmark::DoNotOptimize(b.data());
  }
  void resize(int64_t, int64_t) override {}
  void apply(const TerminalAppearance&) override {}
};

void TerminalStoreReceived(benchmark::State& state) {
  boost::asio::io_context main;
  auto client = std::make_shared<QuietClient>();
  auto store = TerminalStore::make(client, main.get_executor());
  // Each run's tab is the session a start opens over an empty listing.
  const std::vector<uint8_t> frame(kFrame, 'x');
  auto view = std::make_shared<CountingView>();
  int64_t acks = 0;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    main.restart();
    boost::asio::co_spawn(main, store->start(80, 24), [](std::exception_ptr) {});
    main.poll();
    store->registerSink(view, "vorn-1");
    client->acks = 0;
    const auto started = std::chrono::steady_clock::now();
    state.ResumeTiming();
    uint64_t offset = 0;
    for (std::size_t sent = 0; sent < kTotal; sent += kFrame, offset += kFrame) {
      store->received(corvane::TerminalFramePrefix{1, 1, offset}, offset == 0 ? corvane::TerminalFrameFlags::snapshot : 0,
                      frame);
      if ((sent / kFrame) % 64 == 0) main.poll();
    }
    state.PauseTiming();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    acks += client->acks;
    store->closeWindow("vorn-1");
    main.poll();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kTotal));
  state.counters["acks_per_run"] = double(acks) / double(state.iterations());
  state.counters["ack_budget_per_run"] =
      double(kTotal / 0x8000) + 10.0 * seconds / double(state.iterations());
}

void CopyTheSameBytes(benchmark::State& state) {
  const std::vector<uint8_t> frame(kFrame, 'x');
  std::vector<uint8_t> into(kFrame);
  std::size_t counted = 0;
  for (auto _ : state) {
    for (std::size_t sent = 0; sent < kTotal; sent += kFrame) {
      std::vector<uint8_t> copy(frame.begin(), frame.end());
      std::memcpy(into.data(), copy.data(), copy.size());
      counted += copy.size();
      benchmark::DoNotOptimize(into.data());
    }
  }
  benchmark::DoNotOptimize(counted);
  state.SetBytesProcessed(int64_t(state.iterations() * kTotal));
}

}  // namespace

BENCHMARK(TerminalStoreReceived)->Unit(benchmark::kMillisecond);
BENCHMARK(CopyTheSameBytes)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
