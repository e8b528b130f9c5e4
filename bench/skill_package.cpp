// Reading a downloaded skill package at its limits: a 1,000,000-byte document of
// 200 files, decoded and hashed, against a bare Boost.JSON parse of the same bytes
// plus one SHA-256 of them. The "ratio" counter is ours over the baseline, both
// measured in the same run (target: at most 1.5).
#include <benchmark/benchmark.h>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <chrono>
#include <cstdlib>
#include <string>

#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Support/SkillPackage.h"

namespace {

// 200 markdown files of 2,400 bytes each (480,000 content bytes, within the package limit);
// each entry also carries registry metadata that the reader ignores, padded so the whole
// document is exactly the largest one read.
const std::string& document() {
  static const std::string doc = [] {
    std::string line = "Use the tool with care: see \"notes\" and the table below.\n";
    std::string contents;
    while (contents.size() + line.size() <= 2'400) contents += line;
    contents.resize(2'400, '-');
    boost::json::array files;
    for (int i = 0; i < 200; ++i)
      files.push_back(boost::json::object{{"path", "references/topic-" + std::to_string(i) + ".md"},
                                          {"contents", contents},
                                          {"meta", ""}});
    std::string text = boost::json::serialize(boost::json::object{{"files", files}});
    const auto pad = (corvane::SkillPackage::largestDocument - text.size()) / 200;
    for (auto& f : files) f.as_object()["meta"] = std::string(pad, 'm');
    text = boost::json::serialize(boost::json::object{{"files", files}});
    text.insert(text.size() - 1, std::string(corvane::SkillPackage::largestDocument - text.size(), ' '));
    return text;
  }();
  return doc;
}

void BM_Baseline_ParseAndSha256(benchmark::State& state) {
  const auto& doc = document();
  for (auto _ : state) {
    benchmark::DoNotOptimize(boost::json::parse(doc));
    benchmark::DoNotOptimize(corvane::Crypto::sha256(corvane::Crypto::view(doc)));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_Baseline_ParseAndSha256)->Unit(benchmark::kMillisecond);

void BM_DecodeAndDigest(benchmark::State& state) {
  const auto& doc = document();
  for (auto _ : state) benchmark::DoNotOptimize(corvane::SkillPackage::decode(doc));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_DecodeAndDigest)->Unit(benchmark::kMillisecond);

// Both in one run, alternating, so the ratio is measured under the same conditions.
void BM_DecodeOverBaseline(benchmark::State& state) {
  const auto& doc = document();
  if (doc.size() != corvane::SkillPackage::largestDocument) std::abort();
  auto probe = corvane::SkillPackage::decode(doc);
  if (!probe || probe->files.size() != 200) std::abort();
  using Clock = std::chrono::steady_clock;
  Clock::duration baseline{}, ours{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(boost::json::parse(doc));
    benchmark::DoNotOptimize(corvane::Crypto::sha256(corvane::Crypto::view(doc)));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(corvane::SkillPackage::decode(doc));
    auto t2 = Clock::now();
    baseline += t1 - t0;
    ours += t2 - t1;
  }
  const double n = double(state.iterations());
  state.counters["baseline_ms"] = std::chrono::duration<double, std::milli>(baseline).count() / n;
  state.counters["ours_ms"] = std::chrono::duration<double, std::milli>(ours).count() / n;
  state.counters["ratio"] = double(ours.count()) / double(baseline.count());
}
BENCHMARK(BM_DecodeOverBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
