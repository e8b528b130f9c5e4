// One scan of the system-prompt watch over a Mac with 60 windows (an alert
// among them, a held tab with its app's other windows around it) once every
// cache is warm and nothing changed, against one bare read of the window list
// in the same run. The ratio (scan / list read) is printed; the goal is at
// most 3.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <cstdio>
#include <string>

#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneEngine/Access/SystemPromptWatch.h"
#include "CorvaneEngine/Access/WindowVerdicts.h"
#include "platform/sim/SimMac.h"

namespace {

using namespace corvane;

constexpr int kWindows = 60;
constexpr uint32_t kListOptions =
    platform::kCGWindowListOptionOnScreenOnly | platform::kCGWindowListExcludeDesktopElements;

// Six apps of nine windows each, plus a document window held as a tab; the alert makes 60 in all.
std::string benchScene() {
  std::string apps;
  int number = 1;
  for (int app = 0; app < 6; ++app) {
    std::string windows;
    for (int w = 0; w < 9; ++w, ++number) {
      if (w) windows += ", ";
      windows += R"({"number": )" + std::to_string(number) + R"(, "title": "W)" + std::to_string(number) +
                 R"(", "bounds": [)" + std::to_string(20 * w) + ", " + std::to_string(30 + 15 * app) +
                 R"(, 500, 400]})";
    }
    if (app) apps += ", ";
    apps += R"({"bundleId": "com.bench.App)" + std::to_string(app) + R"(", "name": "App)" + std::to_string(app) +
            R"(", "path": "/Applications/App)" + std::to_string(app) + R"(.app", "running": {"pid": )" +
            std::to_string(800 + app) + R"(}, "windows": [)" + windows + "]}";
  }
  return R"({"hostPid": 500, "displays": [{"id": 1, "name": "Monitor", "main": true, "origin": [0, 0],
    "modes": [{"points": [1920, 1080], "pixels": [1920, 1080], "refresh": 60, "current": true}]}],
    "apps": [)" + apps + R"(, {"bundleId": "com.bench.Doc", "name": "Doc", "path": "/Applications/Doc.app",
      "running": {"pid": 900, "frontmost": true}, "windows": [
        {"number": 100, "title": "Held", "bounds": [600, 300, 800, 600]},
        {"number": 101, "title": "Other", "bounds": [700, 350, 300, 200]},
        {"number": 102, "title": "Third", "bounds": [50, 700, 300, 200]},
        {"number": 103, "title": "Fourth", "bounds": [1500, 100, 300, 200]},
        {"number": 104, "title": "Fifth", "bounds": [1500, 500, 300, 200]}]}]})";
}

struct BenchMac {
  boost::asio::io_context ctx;
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  std::shared_ptr<SystemPromptWatch> watch;
  int64_t sends = 0;

  BenchMac() {
    if (auto err = mac->loadScene(boost::json::parse(benchScene()))) std::fprintf(stderr, "scene: %s\n", err->c_str());
    platform::sim::PromptSpec spec;
    spec.message = "Allow?";
    spec.bounds = platform::Rect{700, 400, 420, 200};
    spec.buttons = {platform::sim::PromptButton{.title = "OK"}};
    mac->raisePrompt(spec);
    SystemPromptWatch::Operations ops;
    SystemPromptWatch::Person person;
    person.id = 1;
    person.device = "phone";
    person.pids = {900};
    ops.people = [person] { return std::vector<SystemPromptWatch::Person>{person}; };
    ops.tabs = [] {
      return std::vector<SystemPromptWatch::TabWindow>{{.windowId = 100, .pid = 900, .adapted = true, .viewers = {1}}};
    };
    ops.send = [this](SystemPromptWatch::ViewerKey, const ServerMessage&) { ++sends; };
    watch = SystemPromptWatch::make(ctx, mac->platform(), WindowVerdicts::make(ctx, mac, mac), std::move(ops));
    // Warm: the alert sent with its picture, every verdict and cache filled.
    for (int i = 0; i < 3; ++i) scan();
  }
  void scan() {
    boost::asio::co_spawn(ctx, watch->scan(), boost::asio::detached);
    ctx.restart();
    ctx.run();
  }
};

BenchMac& benchMac() {
  static BenchMac m;
  return m;
}

void BM_WindowListRead(benchmark::State& st) {
  auto& m = benchMac();
  for (auto _ : st) {
    auto list = m.mac->copyWindowInfo(kListOptions, platform::kCGNullWindowID);
    benchmark::DoNotOptimize(list);
    if (!list || list->size() < std::size_t(kWindows)) st.SkipWithError("short window list");
  }
}
BENCHMARK(BM_WindowListRead);

void BM_ScanWarmNoChange(benchmark::State& st) {
  auto& m = benchMac();
  const auto before = m.sends;
  for (auto _ : st) m.scan();
  if (m.sends != before) st.SkipWithError("an unchanged scan sent something");
}
BENCHMARK(BM_ScanWarmNoChange);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_name.function_name == "BM_WindowListRead") list_ = r.GetAdjustedRealTime();
      if (r.run_name.function_name == "BM_ScanWarmNoChange") scan_ = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (list_ > 0) std::printf("scan / window-list read: %.2f (goal: at most 3)\n", scan_ / list_);
  }

 private:
  double list_ = 0, scan_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
