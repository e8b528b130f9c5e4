// The delivery-thread cost of a person's tap: the input component's handler
// (noting the input and the context-menu touch, the focused tab, mapping and
// the title-bar guard, the selection read, the cover test over 40 on-screen
// windows, the focus probe's start and queueing the click on the injector)
// against queueing the same click on the injector alone, in the same run.
// Only the handler's own call is timed: the queued clicks, the probe's waits
// and the posting run untimed between batches. The readers are instant fakes,
// so the figure is the engine's own work. The target is a ratio of at most 3;
// the program first checks that both sides post the same clicks.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../mac-daemon/Tests/CorvaneEngineTests/Engine/RecordingChannel.h"
#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Bridge/InputInjector.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Input/ViewerInput.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Windows/WindowAdapter.h"
#include "CorvaneEngine/Windows/WindowInput.h"
#include "platform/sim/SimMac.h"
#include "../mac-daemon/Tests/CorvaneEngineTests/Capture/NoStreamCapturer.h"
#include "AllocationCount.h"

using namespace corvane;

namespace {

constexpr int kTapBatch = 200;
constexpr int kTapWindows = 40;

class TapBenchCapturer final : public test::NoStreamCapturer {
 public:
  platform::Rect displayBounds() const override { return {100, 50, 800, 600}; }
};

// 40 on-screen windows: the tab's own on top at the touched point, the rest
// scattered over the screen, some of them on layers a click never aims at.
class TapBenchWindows final : public WindowInputDelivering {
 public:
  std::vector<WindowTarget> list;
  TapBenchWindows() {
    list.push_back(WindowTarget{101, 401, {100, 50, 800, 600}, 0});
    for (int i = 1; i < kTapWindows; ++i)
      list.push_back(WindowTarget{1000 + i, 600 + i % 7, {double(30 * i), double(20 * i), 400, 300}, i % 3 ? 0 : 20});
  }
  bool isAvailable() const override { return true; }
  std::vector<WindowTarget> windows() override { return list; }
  void readFreshWindows(const WindowsReader& read) override { read(list); }
  void move(const WindowTarget&, platform::Point) override {}
  void tap(const WindowTarget&, platform::Point, int64_t, uint64_t, HostClock::duration, Then, Then) override {}
  void rightClick(const WindowTarget&, platform::Point, HostClock::duration, Then) override {}
  void drag(const WindowTarget&, WindowDragPhase, platform::Point, uint64_t) override {}
  void scroll(const WindowTarget&, platform::Point, double, double) override {}
  void key(uint16_t, std::optional<std::u16string>, uint64_t, int64_t) override {}
  void text(const std::string&, int64_t) override {}
  void makeActive(int64_t, int64_t, Checked then) override {
    if (then) then(ActiveWindowCheck::alreadyActive());
  }
};

struct TapRig {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  std::shared_ptr<InputInjector> injector = InputInjector::make(ctx, mac);
  std::shared_ptr<test::RecordingChannel> channel = std::make_shared<test::RecordingChannel>();
  EngineCore core{ctx, DaemonConfig("0123456789abcdef0123", "127.0.0.1", 4820, 60, 1000, 0.6, 8'000'000,
                                    std::nullopt, 180, 10),
                  HostTrials{}, channel};
  std::shared_ptr<WindowTabs> tabs = WindowTabs::make(core, nullptr);
  std::shared_ptr<ViewerInput> input;
  static constexpr ViewerId person = 7;

  TapRig() {
    Tab::Fixed f;
    f.id = 1;
    WindowInfo w;
    w.id = 101;
    w.app = "TextPad";
    w.pid = 401;
    f.info = w;
    f.adapter = std::make_shared<WindowAdapter>(WindowAdapter::Shape{});
    f.capturer = std::make_shared<TapBenchCapturer>();
    Tab::State s;
    s.isActive = s.started = true;
    tabs->appendTab(std::make_shared<Tab>(std::move(f), s));
    channel->authenticate(person);
    core.withViewer(person, [](Viewer& v) { v.focusedTab = 1; });
    core.activeViewer.set(person);
    // The host always listens to the engine's log: its lines are built and handed over as in the app.
    core.callbacks.onLog = [](const std::string& line) { benchmark::DoNotOptimize(line.data()); };

    ViewerInput::Services services;
    services.windowTabs = [this] { return tabs.get(); };
    services.input = injector;
    services.windowInput = std::make_shared<TapBenchWindows>();
    services.focusReader = [](std::optional<int64_t>) { return std::optional<FocusProbe::Reading>{}; };
    services.selectionReader = [](std::optional<int64_t>, platform::Point) {
      return std::optional<SelectionProbe::Reading>(
          SelectionProbe::Reading{{true, "AXTextArea", std::nullopt, platform::Rect{0, 0, 10, 10}}, false, "fora"});
    };
    services.frontmostApp = [] { return std::optional<FrontmostApp>(FrontmostApp{401, std::nullopt}); };
    services.appLabel = [](int64_t, std::optional<std::string>) { return std::string("'TextPad'"); };
    services.hostPid = [] { return std::optional<int64_t>(500); };
    input = ViewerInput::make(core, std::move(services));
  }
  client::Tap tapAt(int i) const {
    client::Tap t;
    t.x = 0.3 + 0.001 * (i % 100);
    t.y = 0.5;
    t.menuSeq = i;
    return t;
  }
  platform::Point pointOf(const client::Tap& t) const { return {100 + t.x * 800, 50 + t.y * 600}; }
  void settle() {
    driver.runUntilIdle();
    mac->clearPostedEvents();
    mac->clearJournal();
  }
};

void tapsThroughHandler(TapRig& rig) {
  for (int i = 0; i < kTapBatch; ++i) rig.input->tap(TapRig::person, rig.tapAt(i));
}

void tapsOnInjector(TapRig& rig) {
  for (int i = 0; i < kTapBatch; ++i)
    rig.injector->tap(rig.pointOf(rig.tapAt(i)), 1, 0, HostClock::duration::zero());
}

std::vector<platform::Point> pressesOf(void (*side)(TapRig&)) {
  TapRig rig;
  side(rig);
  rig.driver.runUntilIdle();
  std::vector<platform::Point> out;
  for (const auto& e : rig.mac->postedEvents())
    if (e.event.type == platform::EventType::leftMouseDown) out.push_back(e.event.location);
  return out;
}

bool bothSidesClickTheSame() {
  const auto handled = pressesOf(tapsThroughHandler);
  const auto queued = pressesOf(tapsOnInjector);
  if (handled.size() != std::size_t(kTapBatch) || handled.size() != queued.size()) return false;
  for (std::size_t i = 0; i < handled.size(); ++i)
    if (std::abs(handled[i].x - queued[i].x) > 1e-9 || std::abs(handled[i].y - queued[i].y) > 1e-9) return false;
  return true;
}

template <void (*Side)(TapRig&)>
void BM_TapSide(benchmark::State& state) {
  if (!bothSidesClickTheSame()) return state.SkipWithError("the two sides post different clicks");
  TapRig rig;
  int64_t allocations = 0;
  for (auto _ : state) {
    const int64_t before = gAllocations.load(std::memory_order_relaxed);
    Side(rig);
    allocations += gAllocations.load(std::memory_order_relaxed) - before;
    state.PauseTiming();
    rig.settle();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kTapBatch);
  state.counters["allocs_per_tap"] = double(allocations) / double(state.iterations() * kTapBatch);
}
BENCHMARK(BM_TapSide<tapsThroughHandler>)->Name("BM_PersonsTapHandler")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TapSide<tapsOnInjector>)->Name("BM_ClickQueuedOnInjector")->Unit(benchmark::kMicrosecond);

// Both in one run, alternating batches, so the ratio is read from one counter.
void BM_PersonsTapRatio(benchmark::State& state) {
  if (!bothSidesClickTheSame()) return state.SkipWithError("the two sides post different clicks");
  TapRig rig;
  double handler = 0, injector = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    tapsThroughHandler(rig);
    auto t1 = std::chrono::steady_clock::now();
    state.PauseTiming();
    rig.settle();
    state.ResumeTiming();
    auto t2 = std::chrono::steady_clock::now();
    tapsOnInjector(rig);
    auto t3 = std::chrono::steady_clock::now();
    handler += std::chrono::duration<double>(t1 - t0).count();
    injector += std::chrono::duration<double>(t3 - t2).count();
    state.PauseTiming();
    rig.settle();
    state.ResumeTiming();
  }
  state.counters["ratio"] = injector > 0 ? handler / injector : 0;
}
BENCHMARK(BM_PersonsTapRatio)->Unit(benchmark::kMicrosecond);

}  // namespace


// Where a tap's time goes: each step of the handler alone, on the same rig,
// with the queued work drained untimed every 200 calls.
namespace {
#define PIECE(NAME, BODY)                                         \
  void NAME(benchmark::State& state) {                            \
    TapRig rig;                                                   \
    int i = 0;                                                    \
    for (auto _ : state) {                                        \
      ++i;                                                        \
      BODY;                                                       \
      if (i % 200 == 0) {                                         \
        state.PauseTiming();                                      \
        rig.settle();                                             \
        state.ResumeTiming();                                     \
      }                                                           \
    }                                                             \
  }                                                               \
  BENCHMARK(NAME);
PIECE(BM_TapStep_FocusedTab, benchmark::DoNotOptimize(rig.input->focusedTab(7)))
PIECE(BM_TapStep_IsAgent, benchmark::DoNotOptimize(rig.input->isAgent(7)))
PIECE(BM_TapStep_PointerPoint, benchmark::DoNotOptimize(rig.input->pointerPoint(7, 0.4, 0.5)))
PIECE(BM_TapStep_SelectionRead, benchmark::DoNotOptimize(rig.input->opensMenuOnSelection({400, 350}, 3, 7, 0.4, 0.5)))
PIECE(BM_TapStep_ClearPathOver40Windows, rig.input->clearClickPath(7, {400, 350}))
PIECE(BM_TapStep_FocusProbeStart, rig.input->probeFocus(7, platform::Point{400, 350}, false))
PIECE(BM_TapStep_NoteInput, rig.input->noteInput(7))
PIECE(BM_TapStep_MenuTouch, rig.input->noteContextMenuTouch(7, ContextMenuGesture::click(0), 0.4, 0.5))
PIECE(BM_TapStep_InjectorQueue, rig.injector->tap({400, 350}, 1, 0, HostClock::duration::zero()))
}
BENCHMARK_MAIN();
