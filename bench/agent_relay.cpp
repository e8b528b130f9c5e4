// The relay's cost for one streamed piece of a reply: `broadcastAgentEvent` of
// a "delta" to 8 authenticated viewers within a turn (no island event, since
// the lock screen shows no piece of a reply; recording skipped, since the
// history keeps no deltas; then the send) against the viewer server's `broadcastText`
// of the same message, in the same run. The viewers have no open links, so
// both measure the work before the socket writes.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <unistd.h>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneEngine/Agent/AgentRunning.h"
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/EngineSeams.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Server/WebSocketServer.h"

using namespace corvane;

namespace {

constexpr int kViewers = 8;
const std::string kPiece = "the reply grows by about twenty bytes";

class IdleWorker final : public AgentRunning {
 public:
  bool isRunning() const override { return true; }
  std::optional<std::string> currentTurn() const override { return "turn"; }
  void run(std::string, OnEvent) override {}
  void stop() override {}
  void reset() override {}
  void resume(OnEvent) override {}
};

struct RelayBench {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("vorn-bench-relay-" + std::to_string(::getpid()));
  std::shared_ptr<Engine> engine;
  AgentIntegration* agent = nullptr;

  RelayBench() {
    std::filesystem::create_directories(folder);
    Engine::Collaborators c;
    c.assistant.agentWorker = std::make_shared<IdleWorker>();
    // With a history file, so that an unkept kind is seen to touch no file.
    c.agentHistoryFile = folder / "agent-history.json";
    std::string error;
    DaemonConfig config("0123456789abcdef0123", "127.0.0.1", 4820, 60, 1000, 0.6, 8'000'000, std::nullopt, 180, 10);
    engine = Engine::make(ctx, config, Engine::ServerSetup{std::nullopt, nullptr, false}, std::move(c), error);
    if (!engine) throw std::runtime_error(error);
    engine->callbacks().onLog = [](const std::string&) {};
    for (ViewerId id = 1; id <= kViewers; ++id) {
      engine->core().channel->markAuthed(id, 4);
      engine->core().withViewer(id, [&](Viewer& v) { v.deviceId = "device-" + std::to_string(id); });
    }
    agent = engine->component<AgentIntegration>();
  }
  ~RelayBench() {
    engine.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

void BM_BroadcastAgentEventDelta(benchmark::State& state) {
  RelayBench bench;
  // Inside a turn, as the pieces of a reply come.
  bench.agent->broadcastAgentEvent(AgentEventKind::accepted, std::nullopt);
  for (auto _ : state) bench.agent->broadcastAgentEvent(AgentEventKind::delta, kPiece);
  if (std::filesystem::exists(bench.folder / "agent-history.json")) state.SkipWithError("a delta wrote the history");
}
BENCHMARK(BM_BroadcastAgentEventDelta);

void BM_BroadcastTextDelta(benchmark::State& state) {
  RelayBench bench;
  sm::AgentEvent event;
  event.kind = AgentEventKind::delta;
  event.text = kPiece;
  const ServerMessage message = event;
  for (auto _ : state) bench.engine->core().channel->broadcastText(message, {});
}
BENCHMARK(BM_BroadcastTextDelta);

}  // namespace

BENCHMARK_MAIN();
