// Her history to a newcomer that already holds it: `sendHistory` of a full
// history (400 entries, 12 pictures of 100 KB) to a device whose held id is the
// same, which sends only that id, against one serialisation of the history in
// the same run. Telling the two apart costs the content id, so the first should
// stay near the second.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/json/serialize.hpp>

#include <string>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Agent/AgentHistory.h"
#include "CorvaneEngine/Agent/AgentRunning.h"
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/EngineSeams.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"

using namespace corvane;

namespace {

class HistoryBenchWorker final : public AgentRunning {
 public:
  bool isRunning() const override { return false; }
  std::optional<std::string> currentTurn() const override { return std::nullopt; }
  void run(std::string, OnEvent) override {}
  void stop() override {}
  void reset() override {}
  void resume(OnEvent) override {}
};

AgentHistory fullHistory() {
  AgentHistory history;
  const auto start = HostClock::wallNow();
  const std::string picture(100 * 1024, 'A');  // base64 text of a picture
  for (int i = 0; i < static_cast<int>(AgentHistory::maxEntries); ++i) {
    const auto at = start + std::chrono::seconds(i);
    if (i % 33 == 0)
      history = history.recording(AgentEventKind::image, "the window " + std::to_string(i), picture, std::nullopt, {}, at);
    else
      history = history.recording(AgentEventKind::step, "vorn_click · Save " + std::to_string(i), std::nullopt,
                                  std::nullopt, {}, at);
  }
  return history;
}

struct HistoryBench {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<Engine> engine;
  AgentIntegration* agent = nullptr;
  AgentHistory history = fullHistory();
  static constexpr ViewerId device = 1;

  HistoryBench() {
    Engine::Collaborators c;
    c.assistant.agentWorker = std::make_shared<HistoryBenchWorker>();
    std::string error;
    DaemonConfig config("0123456789abcdef0123", "127.0.0.1", 4820, 60, 1000, 0.6, 8'000'000, std::nullopt, 180, 10);
    engine = Engine::make(ctx, config, Engine::ServerSetup{std::nullopt, nullptr, false}, std::move(c), error);
    if (!engine) throw std::runtime_error(error);
    engine->callbacks().onLog = [](const std::string&) {};
    engine->core().withViewer(device, [](Viewer& v) { v.deviceId = "device-1"; });
    agent = engine->component<AgentIntegration>();
    // The device receives it once; from then on it holds it.
    agent->sendHistory(history, AgentMode::normal(), device);
  }
};

void BM_SendHistoryToADeviceThatHoldsIt(benchmark::State& state) {
  HistoryBench bench;
  for (auto _ : state) bench.agent->sendHistory(bench.history, AgentMode::normal(), HistoryBench::device);
  state.counters["entries"] = static_cast<double>(bench.history.entries.size());
}
BENCHMARK(BM_SendHistoryToADeviceThatHoldsIt)->Unit(benchmark::kMillisecond);

void BM_SerializeTheHistoryOnce(benchmark::State& state) {
  HistoryBench bench;
  for (auto _ : state) benchmark::DoNotOptimize(boost::json::serialize(bench.history.json()));
}
BENCHMARK(BM_SerializeTheHistoryOnce)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
