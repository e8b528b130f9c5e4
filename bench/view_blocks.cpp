// A structured answer's page on the device: decoding a 50-block page (every
// kind of block, with lists, tables and suggestions, as the assistant writes
// them) against a bare Boost.JSON parse of the same text in the same run. The
// reader walks the parsed tree once and copies only the texts it keeps, so
// the figure to read is the ratio of the two times (target: at most 2).
#include <benchmark/benchmark.h>

#include <boost/json/parse.hpp>

#include <string>

#include "TethraKit/ViewBlock.h"

namespace {

const std::string& page() {
  static const std::string text = [] {
    std::string p = "[";
    auto add = [&](const std::string& block) { p += (p.size() > 1 ? "," : "") + block; };
    for (int i = 0; i < 5; ++i) {
      const auto n = std::to_string(i);
      add(R"({"type":"lead","text":"  Three ways to cut the power bill, round )" + n + R"(  "})");
      add(R"({"type":"section","title":"Where the power goes )" + n + R"(","icon":"bolt"})");
      add(R"({"type":"stats","items":[{"value":"412","unit":"kWh","label":"Last month","tone":"caution"},
          {"value":"38","unit":"%","label":"Heating","tone":"neutral"},{"value":"12","unit":"%","label":"Standby"}]})");
      add(R"({"type":"list","items":[{"title":"Heat pump","subtitle":"Set back 2 degrees at night","value":"-9%",
          "icon":"thermometer","tone":"positive","badge":"best"},{"title":"Standby","subtitle":"Smart strips",
          "value":"-4%","icon":"powerplug"},{"title":"Lights","subtitle":"LEDs everywhere","value":"-2%"}]})");
      add(R"({"type":"compare","columns":[{"title":"Fixed"},{"title":"Variable","subtitle":"spot"},{"title":"Green"}],
          "rows":[{"label":"Price","cells":[{"text":"31 ct","score":3},{"text":"27 ct","score":4,"tone":"positive"},
          {"text":"34 ct","score":2}]},{"label":"Risk","cells":[{"text":"none","score":5},{"text":"high","score":1,
          "tone":"caution"},{"text":"none","score":5}]},{"label":"CO2","cells":[{"text":"mixed"},{"text":"mixed"},
          {"text":"low","tone":"positive","score":5}]}]})");
      add(R"({"type":"steps","items":[{"title":"Read the meter","done":true},{"title":"Compare tariffs",
          "detail":"Use last year's use"},{"title":"Switch","detail":"Takes 3 weeks"}]})");
      add(R"({"type":"tiles","items":[{"title":"Heating","subtitle":"38%","icon":"flame"},{"title":"Water",
          "subtitle":"14%","icon":"drop"},{"title":"Kitchen","subtitle":"11%","icon":"fork.knife"}]})");
      add(R"({"type":"note","title":"Heads up","text":"Variable tariffs follow the market hour by hour.","tone":"caution"})");
      add(R"({"type":"suggestions","items":[{"text":"Compare the green tariffs"},{"text":"Show last year's bills"}]})");
      add(R"({"type":"unknown","text":"skipped"})");
    }
    return p + "]";
  }();
  return text;
}

void BM_DecodePage(benchmark::State& state) {
  std::size_t blocks = 0;
  for (auto _ : state) {
    auto decoded = tethra::ViewBlocks::decode(page());
    blocks = decoded.size();
    benchmark::DoNotOptimize(decoded);
  }
  state.counters["blocks"] = double(blocks);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page().size()));
}
BENCHMARK(BM_DecodePage);

void BM_BareParse(benchmark::State& state) {
  for (auto _ : state) {
    auto parsed = boost::json::parse(page());
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page().size()));
}
BENCHMARK(BM_BareParse);

}  // namespace

BENCHMARK_MAIN();
