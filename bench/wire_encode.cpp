// Encoding of the hot host messages (tab list, picture size, request answers):
// our encoder (object building plus the validating writer) against the same
// object written by Boost.JSON's own serializer, which checks neither UTF-8 nor
// finiteness. The *_BuildOnly rows show how much of the time is object building.
#include <benchmark/benchmark.h>
#include <boost/json/serialize.hpp>

#include <string>
#include <vector>

#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Records/WireJson.h"

using namespace corvane;

namespace {

ServerMessage tabsMessage(int count) {
  sm::Tabs t;
  t.active = 1;
  for (int i = 0; i < count; ++i) {
    TabInfo tab;
    tab.id = i;
    tab.app = "Safari";
    tab.title = "Relat\xC3\xB3rio trimestral \xE2\x80\x94 Q4 2026 \xC2\xB7 Docs";
    tab.width = 1512;
    tab.height = 982;
    tab.windowId = 4000 + i;
    tab.adapted = i % 2 == 0;
    tab.bundleId = "com.example.safari";
    tab.pid = 700 + i;
    if (i % 2 == 0) tab.scaleWidths = std::vector<int64_t>{756, 1008, 1260, 1512, 1764};
    t.items.push_back(tab);
    t.mirrored.push_back(4000 + i);
  }
  return t;
}

const ServerMessage& meta() {
  static const ServerMessage m = sm::Meta{3, 1512, 982, 41, 1512};
  return m;
}

const ServerMessage& controlAnswer() {
  static const ServerMessage m = sm::ControlResult{"req-8f3a2c", std::nullopt};
  return m;
}

const ServerMessage& putAnswer() {
  static const ServerMessage m = sm::FilePutResult{"put-19", 1048576, std::nullopt, std::nullopt};
  return m;
}

void encodeOurs(benchmark::State& st, const ServerMessage& m) {
  std::size_t bytes = 0;
  for (auto _ : st) {
    auto out = m.encode();
    bytes += out->size();
    benchmark::DoNotOptimize(out);
  }
  st.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void encodeBoost(benchmark::State& st, const ServerMessage& m) {
  std::size_t bytes = 0;
  for (auto _ : st) {
    auto out = boost::json::serialize(m.json());
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  st.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void buildOnly(benchmark::State& st, const ServerMessage& m) {
  for (auto _ : st) {
    auto o = m.json();
    benchmark::DoNotOptimize(o);
  }
}

}  // namespace

static void BM_Tabs8_Ours(benchmark::State& st) { encodeOurs(st, tabsMessage(8)); }
static void BM_Tabs8_BoostSerialize(benchmark::State& st) { encodeBoost(st, tabsMessage(8)); }
static void BM_Tabs8_BuildOnly(benchmark::State& st) { buildOnly(st, tabsMessage(8)); }
static void BM_Tabs32_Ours(benchmark::State& st) { encodeOurs(st, tabsMessage(32)); }
static void BM_Tabs32_BoostSerialize(benchmark::State& st) { encodeBoost(st, tabsMessage(32)); }
static void BM_Meta_Ours(benchmark::State& st) { encodeOurs(st, meta()); }
static void BM_Meta_BoostSerialize(benchmark::State& st) { encodeBoost(st, meta()); }
static void BM_ControlAnswer_Ours(benchmark::State& st) { encodeOurs(st, controlAnswer()); }
static void BM_ControlAnswer_BoostSerialize(benchmark::State& st) { encodeBoost(st, controlAnswer()); }
static void BM_FilePutAnswer_Ours(benchmark::State& st) { encodeOurs(st, putAnswer()); }
static void BM_FilePutAnswer_BoostSerialize(benchmark::State& st) { encodeBoost(st, putAnswer()); }
BENCHMARK(BM_Tabs8_Ours);
BENCHMARK(BM_Tabs8_BoostSerialize);
BENCHMARK(BM_Tabs8_BuildOnly);
BENCHMARK(BM_Tabs32_Ours);
BENCHMARK(BM_Tabs32_BoostSerialize);
BENCHMARK(BM_Meta_Ours);
BENCHMARK(BM_Meta_BoostSerialize);
BENCHMARK(BM_ControlAnswer_Ours);
BENCHMARK(BM_ControlAnswer_BoostSerialize);
BENCHMARK(BM_FilePutAnswer_Ours);
BENCHMARK(BM_FilePutAnswer_BoostSerialize);

// The writer alone on a built object, mostly non-ASCII text (window titles).
static void BM_WriteTextHeavy_Ours(benchmark::State& st) {
  auto o = tabsMessage(32).json();
  for (auto _ : st) benchmark::DoNotOptimize(WireJson::write(o));
}
static void BM_WriteTextHeavy_BoostSerialize(benchmark::State& st) {
  auto o = tabsMessage(32).json();
  for (auto _ : st) benchmark::DoNotOptimize(boost::json::serialize(o));
}
BENCHMARK(BM_WriteTextHeavy_Ours);
BENCHMARK(BM_WriteTextHeavy_BoostSerialize);
BENCHMARK_MAIN();
