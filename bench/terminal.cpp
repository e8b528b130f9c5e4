// Terminal sessions: reading tmux's control-mode stream against a plain split of the same bytes
// into lines, and starting a program through the process runner against posix_spawn plus
// waitpid.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <string_view>

#include "CorvaneCore/Terminal/TmuxControl.h"
#include "platform/linux/ProcessRunner.h"

extern char** environ;

namespace {

// A control-mode stream as tmux writes it while a shell prints coloured output: mostly
// "%output" lines with octal escapes, some command replies and notifications between them.
std::string terminalStream() {
  std::string out;
  unsigned seed = 7;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; i < 4000; ++i) {
    out += "%output %1 ";
    int n = 20 + static_cast<int>(next() % 100);
    for (int k = 0; k < n; ++k) {
      unsigned r = next() % 40;
      if (r == 0) {
        out += "\\033[3";
        out += static_cast<char>('0' + next() % 8);
        out += 'm';
      } else if (r == 1) {
        out += "\\015\\012";
      } else {
        out += static_cast<char>('a' + next() % 26);
      }
    }
    out += '\n';
    if (i % 100 == 0) {
      out += "%begin 1700000000 " + std::to_string(i) + " 1\n";
      for (int l = 0; l < 24; ++l) out += "line " + std::to_string(l) + " \033[0m text of the screen\n";
      out += "%end 1700000000 " + std::to_string(i) + " 1\n";
    }
    if (i % 250 == 0) out += "%layout-change @1 b25d,120x40,0,0,1 b25d,120x40,0,0,1 *\n";
  }
  return out;
}

const std::string& terminalRecorded() {
  static const std::string s = terminalStream();
  return s;
}

void BM_TmuxControlReaderFeed(benchmark::State& state) {
  const auto& bytes = terminalRecorded();
  const std::size_t piece = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    corvane::TmuxControlReader reader;
    std::size_t events = 0;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
      events += reader.feed(std::string_view(bytes).substr(at, piece)).size();
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_TmuxControlReaderFeed)->Arg(4096)->Arg(65536);

// The baseline: the same pieces cut into lines and copied, nothing read.
void BM_PlainLineSplit(benchmark::State& state) {
  const auto& bytes = terminalRecorded();
  const std::size_t piece = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    std::string pending;
    std::size_t lines = 0;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      pending.append(std::string_view(bytes).substr(at, piece));
      std::size_t start = 0, nl;
      while ((nl = pending.find('\n', start)) != std::string::npos) {
        std::string line = pending.substr(start, nl - start);
        benchmark::DoNotOptimize(line);
        ++lines;
        start = nl + 1;
      }
      pending.erase(0, start);
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_PlainLineSplit)->Arg(4096)->Arg(65536);

void BM_ProcessRunnerTrue(benchmark::State& state) {
  platform::ProcessRunner runner;
  platform::ProcessRequest req;
  req.executable = "/bin/true";
  req.limit = std::chrono::seconds(10);
  for (auto _ : state) {
    auto r = runner.run(req);
    if (!r.succeeded()) state.SkipWithError("/bin/true failed");
  }
}
BENCHMARK(BM_ProcessRunnerTrue)->Unit(benchmark::kMicrosecond);

void BM_PosixSpawnTrue(benchmark::State& state) {
  char path[] = "/bin/true";
  char* argv[] = {path, nullptr};
  for (auto _ : state) {
    pid_t pid = -1;
    if (posix_spawn(&pid, path, nullptr, nullptr, argv, environ) != 0) state.SkipWithError("spawn failed");
    int status = 0;
    waitpid(pid, &status, 0);
  }
}
BENCHMARK(BM_PosixSpawnTrue)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
