// Decoding viewer messages against a bare Boost.JSON parse of the same bytes. The mix is the
// traffic a viewer sends most: frame acknowledgements, taps, scroll steps, and now and then a
// hello. The "ratio" counter is decode time over bare-parse time for the same messages
// (target: at most 1.5).
#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "CorvaneCore/Wire/ClientMessage.h"

namespace {

const std::vector<std::string>& traffic() {
  static const std::vector<std::string> messages = [] {
    std::vector<std::string> m;
    for (int i = 0; i < 60; ++i) {
      m.push_back(R"({"type":"ack","seq":)" + std::to_string(4000 + i) + R"(,"sent":)" + std::to_string(1'723'456 + i * 16) +
                  R"(,"held":3})");
      if (i % 3 == 0)
        m.push_back(R"({"type":"input","kind":"scroll","x":412.5,"y":233.25,"dx":0,"dy":-)" + std::to_string(i % 17) +
                    R"(.5,"phase":"changed","momentum":"none"})");
      if (i % 10 == 0)
        m.push_back(R"({"type":"input","kind":"tap","x":128.5,"y":640.25,"clicks":1,"modifiers":["cmd"]})");
    }
    m.push_back(
        R"({"type":"hello","token":"0123456789abcdef0123456789abcdef","screenWidth":1179,"screenHeight":2556,)"
        R"("protocol":4,"device":"Ana's iPhone","deviceId":"6F0E2C1A-9B7D-4E11-8C55-0A1B2C3D4E5F","paused":false,)"
        R"("have":{"wallpaper":"w-8a7f","history":"h-11c2"},"clientId":"c-77","contextMenus":true})");
    return m;
  }();
  return messages;
}

void BM_BareParse(benchmark::State& state) {
  const auto& msgs = traffic();
  for (auto _ : state) {
    for (const auto& m : msgs) benchmark::DoNotOptimize(boost::json::parse(m));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(msgs.size()));
}
BENCHMARK(BM_BareParse);

void BM_Decode(benchmark::State& state) {
  const auto& msgs = traffic();
  for (auto _ : state) {
    for (const auto& m : msgs) benchmark::DoNotOptimize(corvane::ClientMessage::decode(std::string_view(m)));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(msgs.size()));
}
BENCHMARK(BM_Decode);

// Both in one run, alternating, so the ratio is measured under the same conditions.
void BM_DecodeOverParse(benchmark::State& state) {
  const auto& msgs = traffic();
  using Clock = std::chrono::steady_clock;
  Clock::duration parse{}, decode{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (const auto& m : msgs) benchmark::DoNotOptimize(boost::json::parse(m));
    auto t1 = Clock::now();
    for (const auto& m : msgs) benchmark::DoNotOptimize(corvane::ClientMessage::decode(std::string_view(m)));
    auto t2 = Clock::now();
    parse += t1 - t0;
    decode += t2 - t1;
  }
  double n = double(state.iterations()) * double(msgs.size());
  state.counters["parse_ns"] = std::chrono::duration<double, std::nano>(parse).count() / n;
  state.counters["decode_ns"] = std::chrono::duration<double, std::nano>(decode).count() / n;
  state.counters["ratio"] = double(decode.count()) / double(parse.count());
}
BENCHMARK(BM_DecodeOverParse);

// Per message kind, to see which one costs what.
void BM_DecodeOne(benchmark::State& state, const char* text) {
  std::string m(text);
  for (auto _ : state) benchmark::DoNotOptimize(corvane::ClientMessage::decode(std::string_view(m)));
}
void BM_ParseOne(benchmark::State& state, const char* text) {
  std::string m(text);
  for (auto _ : state) benchmark::DoNotOptimize(boost::json::parse(m));
}
constexpr const char* kAck = R"({"type":"ack","seq":4711,"sent":1723456,"held":3})";
constexpr const char* kTap = R"({"type":"input","kind":"tap","x":128.5,"y":640.25,"clicks":1,"modifiers":["cmd"]})";
BENCHMARK_CAPTURE(BM_ParseOne, ack, kAck);
BENCHMARK_CAPTURE(BM_DecodeOne, ack, kAck);
BENCHMARK_CAPTURE(BM_ParseOne, tap, kTap);
BENCHMARK_CAPTURE(BM_DecodeOne, tap, kTap);

}  // namespace

BENCHMARK_MAIN();
