// The caller's cost of the kit's viewer log against a bare syslog(3) call, both
// from 4 threads in the same run: the log's own share (stamp, join, queueing)
// should stay within half again the system logger's cost. The file writes run
// on the log's worker and are not timed; each run drains them after its loop.
#include <benchmark/benchmark.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TethraKit/Log/ViewerLog.h"

namespace {

const std::string kViewerLogBenchLine = "[a1b2] vídeo · paused=false · motivo app à frente, aba ativa e vídeo desejado";

void BM_ViewerLogLog(benchmark::State& state) {
  for (auto _ : state) tethra::ViewerLog::log(kViewerLogBenchLine);
  // The timer stops with the loop: draining the queue is not counted.
  if (state.thread_index() == 0) tethra::ViewerLog::flush();
}
BENCHMARK(BM_ViewerLogLog)->Threads(4)->UseRealTime();

void BM_BareSyslog(benchmark::State& state) {
  for (auto _ : state)
    ::syslog(LOG_NOTICE, "%.*s: %.*s", 4, "flow", static_cast<int>(kViewerLogBenchLine.size()),
             kViewerLogBenchLine.data());
}
BENCHMARK(BM_BareSyslog)->Threads(4)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The log goes to a scratch file, never to the user's Library.
  auto dir = std::filesystem::temp_directory_path() / ("viewer-log-bench-" + std::to_string(::getpid()));
  ::setenv("VORN_VIEWER_LOG", (dir / "VornViewer.log").c_str(), 1);
  tethra::ViewerLog::log("bench start");  // opens the system log for both runs
  tethra::ViewerLog::flush();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  tethra::ViewerLog::flush();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
