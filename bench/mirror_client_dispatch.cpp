// Host messages reaching a device's client: the parse, the hand-over to the
// main strand and the dispatcher writing the state, over recorded typical
// traffic (meta, tabs, text_caret, lock_state, cursor_shape), against a bare
// Boost.JSON parse of the same bytes. The figure to read is the ratio of the
// two times per message (target: at most 1.5). In the per-message form each
// message also pays one turn of the main loop, whose floor EmptyMainTurn
// measures. The counter "allocs" is the number of heap allocations per
// message; repeated messages write equal values, which store nothing new.
#include <benchmark/benchmark.h>

#include "AllocationCount.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/json/parse.hpp>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "TethraKit/Client/MirrorClient.h"

namespace {

std::vector<std::string> typicalTraffic() {
  const std::string tabs =
      R"({"type":"tabs","active":3,"items":[{"id":0,"app":"Desktop","title":"","scale":2},)"
      R"({"id":3,"app":"Safari","title":"Start","windowId":812,"scale":2,"width":1280,"height":800},)"
      R"({"id":4,"app":"Mail","title":"Inbox","windowId":813,"scale":2,"width":1100,"height":760}],)"
      R"("mirrored":[812,813],"rodazi":[]})";
  return {
      R"({"type":"meta","tab":3,"width":1280,"height":800,"viewport":12,"macWidth":2560})",
      tabs,
      R"({"type":"text_caret","tab":3,"seq":40,"location":12,"length":0,"start":{"x":0.31,"y":0.22,"h":0.02},)"
      R"("end":{"x":0.31,"y":0.22,"h":0.02},"field":{"x":0.1,"y":0.2,"w":0.6,"h":0.05}})",
      R"({"type":"lock_state","locked":false,"unlock":true})",
      R"({"type":"cursor_shape","shape":"text"})",
      R"({"type":"cursor_shape","shape":"arrow"})",
      R"({"type":"meta","tab":3,"width":1280,"height":800,"viewport":13,"macWidth":2560})",
  };
}

// A client that has seen its first tab list, as every later message finds it.
std::shared_ptr<tethra::MirrorClient> readyClient(boost::asio::io_context& main) {
  auto client = tethra::MirrorClient::make(main, tethra::ConnectionRole::main);
  // The meta lines go to the viewer log; send them nowhere so the disk does not count.
  ::setenv("VORN_VIEWER_LOG", "/dev/null", 1);
  client->handleControl(R"({"type":"tabs","active":3,"items":[]})");
  main.poll();
  return client;
}

void ClientHandlesHostMessages(benchmark::State& state) {
  boost::asio::io_context main;
  auto client = readyClient(main);
  auto traffic = typicalTraffic();
  int64_t messages = 0;
  int64_t allocsBefore = gAllocations.load();
  for (auto _ : state) {
    for (const auto& text : traffic) {
      client->handleControl(text);
      main.restart();
      main.poll();
    }
    messages += int64_t(traffic.size());
  }
  state.SetItemsProcessed(messages);
  state.counters["allocs"] = double(gAllocations.load() - allocsBefore) / double(messages ? messages : 1);
}
BENCHMARK(ClientHandlesHostMessages);

// The same traffic arriving as one burst: the client hands the seven messages
// to the main strand as one batch, which it runs in one turn, so the figure is
// the parse and the dispatch without a wake-up (and its reactor poll, a
// system call) per message.
void ClientHandlesABurst(benchmark::State& state) {
  boost::asio::io_context main;
  auto client = readyClient(main);
  auto traffic = typicalTraffic();
  int64_t messages = 0;
  int64_t allocsBefore = gAllocations.load();
  for (auto _ : state) {
    for (const auto& text : traffic) client->handleControl(text);
    main.restart();
    main.poll();
    messages += int64_t(traffic.size());
  }
  state.SetItemsProcessed(messages);
  state.counters["allocs"] = double(gAllocations.load() - allocsBefore) / double(messages ? messages : 1);
}
BENCHMARK(ClientHandlesABurst);

// The floor under the per-message form that is not the client's: one post and
// one poll of a main context that has a reactor (the client's timers give it
// one, as an app's run loop has), which costs an epoll_wait per poll.
void EmptyMainTurn(benchmark::State& state) {
  boost::asio::io_context main;
  boost::asio::steady_timer armed(main, std::chrono::hours(1));
  armed.async_wait([](const boost::system::error_code&) {});
  main.poll();
  int64_t turns = 0;
  for (auto _ : state) {
    boost::asio::post(main, [] {});
    main.restart();
    main.poll();
    ++turns;
  }
  state.SetItemsProcessed(turns);
}
BENCHMARK(EmptyMainTurn);

void BareJsonParse(benchmark::State& state) {
  auto traffic = typicalTraffic();
  int64_t messages = 0;
  int64_t allocsBefore = gAllocations.load();
  for (auto _ : state) {
    for (const auto& text : traffic) {
      boost::system::error_code ec;
      auto v = boost::json::parse(text, ec);
      benchmark::DoNotOptimize(v);
    }
    messages += int64_t(traffic.size());
  }
  state.SetItemsProcessed(messages);
  state.counters["allocs"] = double(gAllocations.load() - allocsBefore) / double(messages ? messages : 1);
}
BENCHMARK(BareJsonParse);

}  // namespace

BENCHMARK_MAIN();
