// The apps watcher's cost every 1.5 s: one unchanged running-apps push (list
// the windows, read the window stack, group, sort, sign; no icon drawn and
// nothing sent) with 40 apps and 200 windows, against listing the windows alone.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Desk/AppsFeed.h"
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/EngineSeams.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "platform/sim/SimMac.h"

using namespace corvane;

namespace {

constexpr int kApps = 40;
constexpr int kWindowsEach = 5;

boost::json::value scene() {
  boost::json::array apps;
  int number = 1000;
  for (int a = 0; a < kApps; ++a) {
    boost::json::array windows;
    for (int w = 0; w < kWindowsEach; ++w, ++number)
      windows.push_back({{"number", number},
                         {"title", "Window " + std::to_string(w)},
                         {"bounds", {40 + 3 * w, 40 + 3 * a, 400, 300}},
                         {"minimized", w == kWindowsEach - 1}});
    apps.push_back({{"bundleId", "com.bench.app" + std::to_string(a)},
                    {"name", "App " + std::to_string(a)},
                    {"path", "/Applications/App" + std::to_string(a) + ".app"},
                    {"policy", "regular"},
                    {"running", {{"pid", 1000 + a}}},
                    {"windows", std::move(windows)}});
  }
  return {{"hostPid", 500},
          {"displays",
           {{{"id", 1}, {"main", true}, {"origin", {0, 0}},
             {"modes", {{{"points", {1512, 982}}, {"pixels", {3024, 1964}}, {"refresh", 60}, {"current", true}}}}}}},
          {"apps", std::move(apps)}};
}

struct Bench {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  std::shared_ptr<Engine> engine;
  AppsFeed* feed = nullptr;
  WindowTabs* tabs = nullptr;

  Bench() {
    if (auto failure = mac->loadScene(scene())) throw std::runtime_error(*failure);
    AppIconRenderer::setHeicEncoder([](const AppIconRenderer::Bitmap&) { return std::optional<std::string>("H"); });
    Engine::Collaborators c;
    c.platform = mac->platform();
    c.access.textReader = [](const platform::PixelBuffer&, std::optional<AXFrame>) {
      return std::optional<std::vector<AXTextItem>>();
    };
    std::string error;
    DaemonConfig config("0123456789abcdef0123", "127.0.0.1", 4820, 60, 1000, 0.6, 8'000'000, std::nullopt, 180, 10);
    engine = Engine::make(ctx, config, Engine::ServerSetup{std::nullopt, nullptr, false}, std::move(c), error);
    if (!engine) throw std::runtime_error(error);
    feed = engine->component<AppsFeed>();
    tabs = engine->component<WindowTabs>();
    run([this]() -> boost::asio::awaitable<void> { co_await feed->pushAppsIfChanged(); });  // icons drawn once
  }
  ~Bench() { AppIconRenderer::setHeicEncoder({}); }
  void run(std::function<boost::asio::awaitable<void>()> task) {
    boost::asio::co_spawn(ctx, std::move(task), boost::asio::detached);
    driver.runFor(std::chrono::milliseconds(1));
  }
};

}  // namespace

static void BM_AppsWatch_UnchangedPush_40Apps200Windows(benchmark::State& st) {
  Bench b;
  std::size_t apps = 0;
  for (auto _ : st) {
    b.run([&]() -> boost::asio::awaitable<void> {
      co_await b.feed->pushAppsIfChanged();
      apps = b.feed->sentIcons.get().size();
    });
    benchmark::DoNotOptimize(apps);
  }
  st.counters["apps"] = double(apps);
}

static void BM_AppsWatch_ListWindowsAlone_200Windows(benchmark::State& st) {
  Bench b;
  std::size_t windows = 0;
  auto lister = b.tabs->lister();
  for (auto _ : st) {
    b.run([&]() -> boost::asio::awaitable<void> {
      auto listed = co_await lister->listWindows();
      windows = listed ? listed.value().size() : 0;
    });
    benchmark::DoNotOptimize(windows);
  }
  st.counters["windows"] = double(windows);
}

BENCHMARK(BM_AppsWatch_ListWindowsAlone_200Windows);
BENCHMARK(BM_AppsWatch_UnchangedPush_40Apps200Windows);
BENCHMARK_MAIN();
