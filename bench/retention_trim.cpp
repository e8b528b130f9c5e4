// Trimming a 100,000-line JSON-lines log of which 1 % of the lines are old
// (spread through the file), against reading and atomically writing the same
// bytes once. The figure to read is the ratio of the two times per operation
// (target: at most 2): a trim reads the log, judges every line by its own time
// and rewrites what is kept, so beyond the plain copy it costs one JSON parse
// per line. Each trim starts from the full log again, restored outside the
// timed part.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "CorvaneCore/Files.h"
#include "CorvaneEngine/Rodazi/RetentionSweep.h"

namespace {

using namespace corvane;
namespace fs = std::filesystem;

const HostClock::WallTime kTrimNow = HostClock::WallTime(std::chrono::seconds(1'769'850'900));

struct TrimFolder {
  fs::path path;
  TrimFolder() {
    char pattern[] = "/tmp/bench-retention-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~TrimFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// A tool log as the runtime writes it: one object a line, "ts" in seconds.
std::string toolLog(int lines, int oldEvery) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(kTrimNow.time_since_epoch()).count();
  std::string out;
  out.reserve(static_cast<std::size_t>(lines) * 110);
  for (int i = 0; i < lines; ++i) {
    const auto ts = i % oldEvery == 0 ? now - 3 * 86'400 - i : now - 3'600 + i % 3'600;
    out += "{\"ts\":" + std::to_string(ts) + ".25,\"tool\":\"vorn_click\",\"args\":{\"x\":" + std::to_string(i % 1200) +
           ",\"y\":44},\"ok\":true,\"ms\":" + std::to_string(i % 97) + "}\n";
  }
  return out;
}

void restore(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

void BM_TrimLog(benchmark::State& state) {
  TrimFolder folder;
  const auto file = folder.path / "vorn-tools.jsonl";
  const std::string bytes = toolLog(100'000, 100);
  const auto cut = RetentionSweep::cutoff(kTrimNow, RetentionSweep::days);
  int64_t dropped = 0;
  for (auto _ : state) {
    state.PauseTiming();
    restore(file, bytes);
    state.ResumeTiming();
    auto r = RetentionSweep::trimJSONL(file, cut, "ts");
    if (!r) state.SkipWithError(r.error().description.c_str());
    dropped = r ? r.value() : 0;
  }
  state.counters["dropped"] = static_cast<double>(dropped);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_TrimLog)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadAndWriteSameBytes(benchmark::State& state) {
  TrimFolder folder;
  const auto file = folder.path / "vorn-tools.jsonl";
  const std::string bytes = toolLog(100'000, 100);
  for (auto _ : state) {
    state.PauseTiming();
    restore(file, bytes);
    state.ResumeTiming();
    auto read = Files::read(file, bytes.size() + 1);
    if (!read || Files::writeAtomically(file, *read)) state.SkipWithError("copy failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ReadAndWriteSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
